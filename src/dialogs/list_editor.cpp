// The list editor window: a dialog whose upper part is a scrolled list of item lines (with the
// branches of a tree) and whose lower part is a row of buttons; cursor, marks, folders, searching,
// moving marked items, and the add, edit and delete flows through the owner's callbacks. It writes
// nothing to disk; an owner learns of changes through list_editor_spec::modified.
#include "dialogs/list_editor.h"

#include <cstring>

#include "core/codepages.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/strings.h"
#include "core/texts.h"
#include "dialogs/dialog_layout.h"
#include "dialogs/menu.h"
#include "dialogs/message_box.h"

namespace norvo {

// An open dialog's hold on an item: the item an "Edit" copies back into, the place an "Add" inserts
// at, or the item a "Delete" question asks about. While a ticket holds an item, deleting it only
// takes it out of the list; the last ticket to end frees it.
struct list_edit_ticket {
    // Tickets form a chain starting at spec->tickets, the newest first.
    list_edit_ticket *next;
    list_editor_spec *spec;
    // This can be the list's head, when an "Add" starts with the cursor there. Several tickets may
    // hold the same item.
    list_item *target;
    int gone; // the target was deleted while held
};

namespace {

constexpr unsigned char cursor_attribute = 7;
constexpr unsigned char line_attribute = 0x38;
// Four cells hold the branch or the folder box and the fifth holds the mark.
constexpr int branch_cells = 5;
constexpr int key_find_previous = -320, key_find_next = -321, key_search = -322, key_select = -334;

list_editor_spec *spec_of(dialog_state *dialog) {
    return static_cast<list_editor_spec *>(dialog->spec->udata);
}

bool is_tree(const list_editor_spec *spec) {
    return spec->kind == list_tree;
}

bool is_folder(const list_item *item) {
    return item->flags & list_item_folder;
}

bool is_open_folder(const list_item *item) {
    return (item->flags & (list_item_folder | list_item_open)) == (list_item_folder | list_item_open);
}

// The item after the item's descendants (the head at the end).
list_item *after_subtree(list_editor_spec *spec, list_item *item) {
    // The tree is kept as one flat ring in depth-first order, so the descendants of an item are
    // the run of deeper items right after it. With depths 0 1 2 1 0, the walk from the first item
    // ends at the last. In a flat list all depths are equal and this is simply the next item.
    list_item *p = item->next;
    while (p != spec->head && p->depth > item->depth) p = p->next;
    return p;
}

bool has_children(list_editor_spec *spec, list_item *item) {
    return item->next != spec->head && item->next->depth > item->depth;
}

bool is_inside(const list_item *item, const list_item *folder) {
    // An item counts as being inside itself, which callers rely on to catch the folder too. The
    // walk up the parents ends at null or at an entry with a negative depth.
    for (const list_item *p = item; p && p->depth >= 0; p = p->parent)
        if (p == folder) return true;
    return false;
}

bool is_visible(list_editor_spec *spec, const list_item *item) {
    if (!is_tree(spec)) return true;
    // An item shows when all the folders above it are open. The head is not tested, since it
    // cannot be closed.
    for (const list_item *p = item->parent; p && p != spec->head; p = p->parent)
        if (!(p->flags & list_item_open)) return false;
    return true;
}

list_item *last_visible_item(list_editor_spec *spec) {
    // The list is a ring, so the item before the head is the last one. An empty list gives the
    // head itself.
    return previous_visible_item(spec, spec->head);
}

bool list_is_empty(const list_editor_spec *spec) {
    return spec->head->next == spec->head;
}

// The number of visible steps from the first to the second, or -1 when the second is not at or after
// the first.
int visible_distance(list_editor_spec *spec, list_item *from, list_item *to) {
    // The head is a line of its own above the items, so it is found only when the walk starts
    // there; from anywhere else it lies behind.
    if (to == spec->head) return from == to ? 0 : -1;
    int n = 0;
    for (list_item *p = from;; p = next_visible_item(spec->kind, p), ++n) {
        if (p == to) return n;
        // Coming back to the head after at least one step means the whole rest of the list was
        // passed. The step count lets a walk begin at the head without stopping at once.
        if (n > 0 && p == spec->head) return -1;
    }
}

int lines_shown(const list_editor_spec *spec) {
    return spec->lines_shown > 0 ? spec->lines_shown : 1;
}

// Puts the first shown item where the cursor line is inside the window, scrolling as little as
// possible; cursor_line follows.
void keep_cursor_in_view(list_editor_spec *spec) {
    if (!spec->cursor || !spec->first_shown) spec->cursor = spec->first_shown = spec->head;
    int distance = visible_distance(spec, spec->first_shown, spec->cursor);
    // A cursor above the window, or a first shown item that no longer leads to it, makes the
    // cursor the top line.
    if (distance < 0) {
        spec->first_shown = spec->cursor;
        distance = 0;
    }
    while (distance >= lines_shown(spec)) {
        spec->first_shown = next_visible_item(spec->kind, spec->first_shown);
        --distance;
    }
    spec->cursor_line = distance;
}

void unlink_item(list_item *item) {
    item->prev->next = item->next;
    item->next->prev = item->prev;
    // The links are cleared because an item held by a ticket lives on outside the list, and its
    // old neighbours may be freed before it.
    item->next = item->prev = nullptr;
}

void link_after(list_item *anchor, list_item *item) {
    item->next = anchor->next;
    item->prev = anchor;
    // The old neighbour is reached through anchor->next, so it has to be updated before that link
    // is overwritten.
    anchor->next->prev = item;
    anchor->next = item;
}

list_edit_ticket *hold_item(list_editor_spec *spec, list_item *target) {
    // The zeroed memory makes gone start at 0. Each ticket has to be given to end_list_edit once,
    // which unchains and frees it; until then its target stays in memory even if it is deleted.
    auto *ticket = static_cast<list_edit_ticket *>(mem_calloc(sizeof(list_edit_ticket)));
    ticket->spec = spec;
    ticket->target = target;
    ticket->next = spec->tickets;
    spec->tickets = ticket;
    return ticket;
}

bool is_held(list_editor_spec *spec, const list_item *item) {
    // Tickets already marked gone are passed over: their item has left the list and waits for
    // end_list_edit.
    for (list_edit_ticket *t = spec->tickets; t; t = t->next)
        if (t->target == item && !t->gone) return true;
    return false;
}

// Frees one item, or only unlinks it when a dialog still holds it.
void delete_one_item(list_editor_spec *spec, list_item *item) {
    // delete_item must unlink the item as well as free it, because delete_list_subtree repeats
    // this call until the last descendant is out of the list.
    if (!is_held(spec, item)) {
        spec->delete_item(item);
        return;
    }
    unlink_item(item);
    // All tickets on the item are marked, so that each open dialog learns of it, whichever of them
    // finishes first.
    for (list_edit_ticket *t = spec->tickets; t; t = t->next)
        if (t->target == item) t->gone = 1;
}

// The depth and parent an item inserted after the anchor gets, as "Add" gives them.
void place_as_added(list_editor_spec *spec, list_item *anchor, int *depth, list_item **parent) {
    // The head or an open folder takes the new item as its first child; after anything else it
    // becomes a sibling. Behind a closed folder of depth 2 it gets depth 2 and that folder's
    // parent.
    if (anchor == spec->head || (is_tree(spec) && is_open_folder(anchor))) {
        *depth = anchor->depth + 1;
        *parent = anchor;
    } else {
        *depth = anchor->depth;
        *parent = anchor->parent;
    }
}

// Where an item inserted after the anchor goes: after the anchor's hidden descendants.
list_item *insertion_point(list_editor_spec *spec, list_item *anchor) {
    if (anchor == spec->head || !is_tree(spec) || is_open_folder(anchor)) return anchor;
    // A closed folder's children still follow it in the list. Linking a sibling directly after the
    // folder would part it from them, since a subtree is recognised by order and depth alone.
    return after_subtree(spec, anchor)->prev;
}

void redraw_list_window(list_editor_spec *spec) {
    if (spec->dialog && spec->dialog->window) redraw_one_window(spec->dialog->window);
}

// Null means that the list window is closed, which callers test before they open a dialog on it.
terminal *list_terminal(list_editor_spec *spec) {
    return spec->dialog && spec->dialog->window ? spec->dialog->window->term : nullptr;
}

// The completions of "Add" and "Edit". The list window may have closed since the dialog opened;
// the list_editor_spec, not the dialog passed in, says whether there is one to redraw.
void insert_new_item(dialog_state *, void *data, list_item *item, list_editor_spec *spec) {
    auto *ticket = static_cast<list_edit_ticket *>(data);
    // If the place to insert at was deleted meanwhile, the item goes to the present cursor, or to
    // the head if there is no cursor.
    list_item *anchor = ticket->gone ? spec->cursor : ticket->target;
    insert_list_item(spec, anchor ? anchor : spec->head, item);
    redraw_list_window(spec);
}

void finish_list_edit(dialog_state *, void *data, list_item *item, list_editor_spec *spec) {
    auto *ticket = static_cast<list_edit_ticket *>(data);
    // When the edited item was deleted meanwhile, the edit is dropped. The working copy is freed
    // in both cases, as nothing else keeps it; the ticket itself is left for end_list_edit.
    if (!ticket->gone) {
        spec->copy_item(item, ticket->target);
        mark_list_modified(spec);
    }
    spec->delete_item(item);
    redraw_list_window(spec);
}

void clear_item_head(list_item *item) {
    // Null links mark the item as being in no list, so that delete_item can free it without
    // touching neighbours when the dialog is cancelled.
    item->next = item->prev = nullptr;
    item->flags = 0;
    item->depth = 0;
    item->parent = nullptr;
}

// Drawing.

unsigned char frame(unsigned char attribute) {
    return attribute | attribute_frame;
}

bool has_later_sibling(list_editor_spec *spec, list_item *item) {
    // The first item after the descendants is a sibling if it has the same depth; a smaller depth
    // means that the parent's children end here.
    list_item *p = after_subtree(spec, item);
    return p != spec->head && p->depth == item->depth;
}

// The ancestor of the item at that depth.
list_item *ancestor_at(list_item *item, int depth) {
    list_item *p = item;
    while (p && p->depth > depth) p = p->parent;
    return p;
}

void draw_tree_branch(terminal *term, list_editor_spec *spec, list_item *item, int x, int y,
                      unsigned char attribute) {
    const unsigned char vertical = box_characters[box_vertical][0];
    const unsigned char horizontal = box_characters[box_horizontal][0];
    const unsigned char tee = 0xC3, corner = box_characters[box_bottom_left][0];
    int levels = is_tree(spec) ? item->depth : 0;
    // Each level above the item takes one column. A vertical line is drawn in it when the ancestor
    // of that level has a later sibling further down, so that the line joins the two.
    for (int level = 0; level < levels; ++level, x += branch_cells) {
        list_item *a = ancestor_at(item, level);
        fill_cells(term, x, y, branch_cells, 1, ' ', attribute);
        if (a && has_later_sibling(spec, a)) put_cell(term, x, y, vertical, frame(attribute));
    }
    // A folder shows [-] when open and [+] when closed in place of the tee or corner. Other items
    // get a tee if a sibling follows and a corner if they are the last.
    if (is_tree(spec) && is_folder(item)) {
        put_cell(term, x, y, '[', attribute);
        put_cell(term, x + 1, y, is_open_folder(item) ? '-' : '+', attribute);
        put_cell(term, x + 2, y, ']', attribute);
        put_cell(term, x + 3, y, horizontal, frame(attribute));
    } else {
        put_cell(term, x, y, has_later_sibling(spec, item) ? tee : corner, frame(attribute));
        put_cell(term, x + 1, y, horizontal, frame(attribute));
        put_cell(term, x + 2, y, horizontal, frame(attribute));
        put_cell(term, x + 3, y, ' ', attribute);
    }
    put_cell(term, x + 4, y, (item->flags & list_item_marked) ? '*' : ' ', attribute);
}

int content_width(const dialog_state *dialog) {
    // Takes off the 12 cells that frame_dialog_content added, so the two numbers belong together.
    return dialog->width - 12;
}

void draw_text_line(terminal *term, list_editor_spec *spec, list_item *item, int x, int y, int width,
                    unsigned char attribute) {
    int used = 0;
    if (item != spec->head) {
        draw_tree_branch(term, spec, item, x, y, attribute);
        // An item at depth 2 starts its text after 5 * 3 = 15 cells. A flat list uses 5 for each
        // item, and the head has no branch and starts at 0.
        used = branch_cells * ((is_tree(spec) ? item->depth : 0) + 1);
    }
    // The text belongs to this function and is freed at its end. A null result is drawn as an
    // empty line.
    char *text = spec->item_text(term, item, item != spec->head);
    int length = text ? static_cast<int>(std::strlen(text)) : 0;
    int room = width - used;
    if (room > 0) {
        if (length > room) length = room;
        if (length > 0) put_text_cells(term, x + used, y, length, text, attribute);
        // The rest of the line is filled so that a longer text drawn there before is erased and
        // the cursor bar reaches the full width.
        if (room > length) fill_cells(term, x + used + length, y, room - length, 1, ' ', attribute);
    }
    if (text) mem_free(text);
}

// The item on a list line of the window, or null below the last item.
list_item *item_on_line(list_editor_spec *spec, int line) {
    list_item *p = spec->first_shown;
    for (int i = 0; i < line; ++i) {
        p = next_visible_item(spec->kind, p);
        if (p == spec->head) return nullptr;
    }
    return p;
}

// Messages.

void show_info(terminal *term, const char *title, const char *text) {
    message_box(term, nullptr, title, 1, text, nullptr, nullptr, 1, text_cancel, nullptr, 3);
}

void run_search(list_editor_spec *spec, int direction) {
    terminal *term = list_terminal(spec);
    // Result 1 means that there is no earlier search text and 2 that nothing matched; with 0 the
    // cursor is already on the item found.
    int result = find_in_list(spec, direction);
    if (term && result == 1) show_info(term, text_search, text_no_previous_search);
    if (term && result == 2) show_info(term, text_search, text_search_string_not_found);
    redraw_list_window(spec);
}

// The direction is stored only with an entered text, so a cancelled question changes nothing.
void store_search(void *data, const char *text, int direction) {
    auto *spec = static_cast<list_editor_spec *>(data);
    // The window can close while the question is still open, and its last_search is then gone. An
    // empty text keeps the earlier search.
    if (!spec->open || !*text) return;
    if (spec->last_search) mem_free(spec->last_search);
    // The text is stored in upper case in the form find_item gets it, so a repeated search uses it
    // without converting again.
    spec->last_search = utf8_upcased_copy(text, terminal_code_page(list_terminal(spec)));
    spec->search_direction = direction;
    run_search(spec, direction);
}

// The input dialog calls back with the data and the text but no direction, so each direction has a
// function of its own.
void search_forward_entered(void *data, char *text) {
    store_search(data, text, 1);
}

void search_backward_entered(void *data, char *text) {
    store_search(data, text, -1);
}

void ask_search(list_editor_spec *spec, int direction) {
    terminal *term = list_terminal(spec);
    if (!term) return;
    open_input_dialog(term, nullptr, direction > 0 ? text_search : text_search_backward, text_search_for_text,
                      spec, spec->search_history, 65536, nullptr, 0, 0, nullptr, 2, text_ok,
                      direction > 0 ? search_forward_entered : search_backward_entered, text_cancel,
                      ignore_input);
}

void answer_delete(void *data) {
    auto *ticket = static_cast<list_edit_ticket *>(data);
    list_editor_spec *spec = ticket->spec;
    // The ticket still holds the item here, so delete_list_subtree just takes it out and marks the
    // ticket gone; end_list_edit then frees it. If another dialog deleted the item first, all that
    // remains is to end the ticket.
    if (!ticket->gone) {
        delete_list_subtree(spec, ticket->target);
        mark_list_modified(spec);
        redraw_list_window(spec);
    }
    end_list_edit(ticket);
}

void keep_item(void *data) {
    // The ticket must end on this answer too, or the item would stay held and a later delete could
    // not free it.
    end_list_edit(data);
}

void ask_delete(list_editor_spec *spec) {
    list_item *item = spec->cursor;
    terminal *term = list_terminal(spec);
    // The head is not an item of the list and cannot be deleted.
    if (!term || item == spec->head || list_is_empty(spec)) return;
    char *text = spec->item_text(term, item, 1);
    if (!text) text = mem_strdup("");
    // The list stays usable while the question is open, so the answer works on the held item and
    // not on wherever the cursor is by then.
    list_edit_ticket *ticket = hold_item(spec, item);
    pointer_list *owned = collect_pointer_list(text);
    message_button_function yes = answer_delete, no = keep_item;
    // A folder with children is asked about in words of its own, with No placed before Yes, since
    // Yes deletes everything below it as well.
    if (is_tree(spec) && is_folder(item) && has_children(spec, item))
        message_box(term, owned, text_delete_folder, 1, text_folder_button, " \"", text, "\" ",
                    text_is_not_empty_do_you_really_want, nullptr, ticket, 2, text_no, no, 2, text_yes, yes,
                    1);
    else if (is_tree(spec) && is_folder(item))
        message_box(term, owned, text_delete_folder, 1, text_are_you_sure_to_delete, " ", text_folder, " \"",
                    text, "\"?", nullptr, ticket, 2, text_yes, yes, 1, text_no, no, 2);
    else
        message_box(term, owned, spec->delete_title, 1, text_are_you_sure_to_delete, " ", spec->item_noun,
                    " \"", text, "\"?", nullptr, ticket, 2, text_yes, yes, 1, text_no, no, 2);
}

// Buttons. Each may open a dialog over the list window; none uses the list dialog afterwards.

int press_extra(dialog_state *dialog, dialog_item_state *) {
    list_editor_spec *spec = spec_of(dialog);
    list_item *item = spec->cursor;
    if (item == spec->head || list_is_empty(spec)) return 0;
    // A folder has nothing for the owner's action to work on; the button opens or closes it and
    // leaves the window in place.
    if (is_tree(spec) && is_folder(item)) {
        toggle_list_folder(spec, item, -1);
        redraw_list_window(spec);
        return 0;
    }
    // The session is read before the window is removed, because list_close_hook clears
    // owner_session.
    session *ses = spec->owner_session;
    remove_window(dialog->window);
    if (spec->extra_action) spec->extra_action(ses, item);
    return 0;
}

int press_folder(dialog_state *dialog, dialog_item_state *) {
    add_list_item(spec_of(dialog), 1);
    return 0;
}

int press_add(dialog_state *dialog, dialog_item_state *) {
    add_list_item(spec_of(dialog), 0);
    return 0;
}

int press_delete(dialog_state *dialog, dialog_item_state *) {
    ask_delete(spec_of(dialog));
    return 0;
}

int press_edit(dialog_state *dialog, dialog_item_state *) {
    edit_list_item(spec_of(dialog));
    return 0;
}

int press_select(dialog_state *dialog, dialog_item_state *) {
    list_editor_spec *spec = spec_of(dialog);
    toggle_list_mark(spec);
    redraw_list_window(spec);
    return 0;
}

int press_move(dialog_state *dialog, dialog_item_state *) {
    list_editor_spec *spec = spec_of(dialog);
    // A result of 0 means that no item was marked, so the owner is not told of a change.
    if (!move_marked_items(spec)) {
        show_info(dialog->window->term, text_move, text_no_items_selected);
        return 0;
    }
    mark_list_modified(spec);
    redraw_list_window(spec);
    return 0;
}

int press_unselect_all(dialog_state *dialog, dialog_item_state *) {
    list_editor_spec *spec = spec_of(dialog);
    clear_list_marks(spec);
    redraw_list_window(spec);
    return 0;
}

// Keys and mouse.

bool is_plain(const input_event *event) {
    return !(event->y & (modifier_shift | modifier_ctrl | modifier_alt));
}

bool is_ctrl(const input_event *event, char letter) {
    return event->x == letter && (event->y & modifier_ctrl);
}

// True when the key was used.
bool handle_list_key(list_editor_spec *spec, input_event *event) {
    int key = event->x;
    bool alt = event->y & modifier_alt;
    list_item *cursor = spec->cursor;
    // These keys act on a folder under the cursor and come first. The plus and minus keys are
    // taken only when they would change it; otherwise they go on to the tests below.
    if (is_tree(spec) && cursor != spec->head && is_folder(cursor)) {
        if (key == ' ') {
            toggle_list_folder(spec, cursor, -1);
            return true;
        }
        if ((key == '+' || key == '=') && !is_open_folder(cursor)) {
            toggle_list_folder(spec, cursor, 1);
            return true;
        }
        if (key == '-' && is_open_folder(cursor)) {
            toggle_list_folder(spec, cursor, 0);
            return true;
        }
    }
    // In a tree the space key counts as used even on an item that is no folder, so it is not
    // passed on to the dialog.
    if (is_tree(spec) && key == ' ') return true;
    if (key == '/' || (key == key_search && is_plain(event))) {
        ask_search(spec, 1);
        return true;
    }
    // The search key without modifiers was taken just above, so here it comes with Shift, Ctrl or
    // Alt and searches backwards. The order of the two tests matters.
    if (key == '?' || key == key_search) {
        ask_search(spec, -1);
        return true;
    }
    // "n" repeats the search in its stored direction and "N" goes the other way: after a backward
    // search of -1, "N" runs with 1. The stored direction does not change.
    if ((key == 'n' && !alt) || key == key_find_next) {
        run_search(spec, spec->search_direction);
        return true;
    }
    if ((key == 'N' && !alt) || key == key_find_previous) {
        run_search(spec, -spec->search_direction);
        return true;
    }
    if (key == key_up) {
        move_list_cursor(spec, -1);
    } else if (key == key_down) {
        move_list_cursor(spec, 1);
    } else if (key == '*' || key == 'i' || key == '8' || key == key_insert || key == key_select) {
        toggle_list_mark(spec);
    } else if (key == key_home || is_ctrl(event, 'A')) {
        list_cursor_home(spec);
    } else if (key == key_end || is_ctrl(event, 'E')) {
        list_cursor_end(spec);
    } else if (key == key_page_up || is_ctrl(event, 'B')) {
        // A page is the number of lines in the window, and move_list_cursor stops by itself at
        // either end.
        move_list_cursor(spec, -lines_shown(spec));
    } else if (key == key_page_down || is_ctrl(event, 'F')) {
        move_list_cursor(spec, lines_shown(spec));
    } else {
        return false;
    }
    return true;
}

// The vertical position of the last middle-button drag event.
int last_drag_y = -1;

bool handle_list_mouse(list_editor_spec *spec, dialog_state *dialog, input_event *event) {
    int code = event->b;
    int button = code & 15;
    bool press = !(code & (mouse_release | mouse_drag));
    if (button == mouse_wheel_up || button == mouse_wheel_down) {
        if (press) move_list_cursor(spec, button == mouse_wheel_up ? -1 : 1);
        // The release that belongs to a wheel turn is left unused, so one turn moves one step.
        return press;
    }
    if (button == mouse_middle && (code & mouse_drag)) {
        // A drag moves the cursor by one step per event that changes the row, however far the
        // mouse went; an event on the same row moves nothing.
        if (last_drag_y >= 0 && event->y != last_drag_y)
            move_list_cursor(spec, event->y < last_drag_y ? -1 : 1);
        last_drag_y = event->y;
        return true;
    }
    if (button == mouse_middle && press) {
        // The press records its row, so that the first drag event is compared with it and not with
        // the end of an earlier drag.
        last_drag_y = event->y;
        return true;
    }
    if (!press || (button != mouse_left && button != mouse_right)) return false;
    // The list begins two rows below the top of the dialog, as in draw_list_line. The columns
    // accepted reach one cell past the content on each side.
    int line = event->y - dialog->y - 2;
    if (event->x < dialog->x + 5 || event->x >= dialog->x + dialog->width - 5 || line < 0 ||
        line >= lines_shown(spec))
        return false;
    list_item *item = item_on_line(spec, line);
    // A click below the last item selects the last one.
    if (!item) item = last_visible_item(spec);
    spec->cursor = item;
    keep_cursor_in_view(spec);
    // The right button flips the mark. A left click on a folder's branch cells also opens or
    // closes it: at depth 1 these end before x + 6 + 10, and a click on the text beyond just moves
    // the cursor.
    if (button == mouse_right) {
        if (item != spec->head) item->flags ^= list_item_marked;
    } else if (is_tree(spec) && item != spec->head && is_folder(item) &&
               event->x < dialog->x + 6 + branch_cells * (item->depth + 1)) {
        toggle_list_folder(spec, item, -1);
    }
    return true;
}

int list_event_hook(dialog_state *dialog, input_event *event) {
    list_editor_spec *spec = spec_of(dialog);
    if (event->kind == event_key) {
        // Pasted text is left alone, as its letters would otherwise act as list commands. The hook
        // gives 1 for an event it did not use and 0 for one it did.
        if (event->y & modifier_pasted) return 1;
        if (!handle_list_key(spec, event)) return 1;
        // A search may have opened a dialog over the window; redrawing the list window redraws those
        // above it too.
        if (spec->dialog) redraw_list_window(spec);
        return 0;
    }
    if (event->kind == event_mouse) {
        if (!handle_list_mouse(spec, dialog, event)) return 1;
        redraw_list_window(spec);
        return 0;
    }
    return 1;
}

void list_close_hook(dialog_state *dialog) {
    list_editor_spec *spec = spec_of(dialog);
    // The list_editor_spec outlives its window. Clearing open and dialog tells completions of
    // dialogs still open that there is no list window to redraw, while their tickets stay valid.
    spec->open = 0;
    spec->dialog = nullptr;
    if (spec->last_search) mem_free(spec->last_search);
    spec->last_search = nullptr;
    session *ses = spec->owner_session;
    spec->owner_session = nullptr;
    // The owner is called last, with the saved session, when the list_editor_spec already shows
    // the window as closed.
    if (spec->on_close) spec->on_close(ses);
}

} // namespace

list_item *next_visible_item(int kind, list_item *item) {
    // A closed folder is stepped over together with its descendants. The head has a negative depth
    // and is never treated as a closed folder. The inner walk has no test for the head and ends
    // there because the head is not deeper than any item.
    if (kind == list_tree && item->depth >= 0 && (item->flags & list_item_folder) &&
        !(item->flags & list_item_open)) {
        list_item *p = item->next;
        while (p->depth > item->depth) p = p->next;
        return p;
    }
    return item->next;
}

list_item *previous_visible_item(list_editor_spec *spec, list_item *item) {
    // Hidden items are passed one by one until one shows, so from the item after a closed folder
    // this lands on the folder. The result is the head when nothing visible lies before the item.
    list_item *p = item->prev;
    while (p != spec->head && !is_visible(spec, p)) p = p->prev;
    return p;
}

void move_list_cursor(list_editor_spec *spec, int steps) {
    for (; steps > 0; --steps) {
        list_item *next = next_visible_item(spec->kind, spec->cursor);
        // Going down stops on the last item, while going up may reach the head, which is the top
        // line of the list. Neither direction wraps round.
        if (next == spec->head) break;
        spec->cursor = next;
    }
    for (; steps < 0; ++steps) {
        if (spec->cursor == spec->head) break;
        spec->cursor = previous_visible_item(spec, spec->cursor);
    }
    keep_cursor_in_view(spec);
}

void list_cursor_home(list_editor_spec *spec) {
    spec->cursor = spec->first_shown = spec->head;
    spec->cursor_line = 0;
}

void list_cursor_end(list_editor_spec *spec) {
    list_item *last = last_visible_item(spec);
    spec->cursor = spec->first_shown = last;
    // With 5 lines the top goes back 4 visible steps from the last item, which puts that item on
    // the bottom line. A short list stops at the head.
    for (int i = 1; i < lines_shown(spec) && spec->first_shown != spec->head; ++i)
        spec->first_shown = previous_visible_item(spec, spec->first_shown);
    keep_cursor_in_view(spec);
}

void toggle_list_folder(list_editor_spec *spec, list_item *folder, int open) {
    if (!is_folder(folder)) return;
    // A negative value flips the folder, 0 closes it and any other value opens it.
    bool now_open = open < 0 ? !is_open_folder(folder) : open != 0;
    if (now_open) {
        folder->flags |= list_item_open;
    } else {
        folder->flags &= static_cast<unsigned char>(~list_item_open);
        // A cursor inside the folder would stand on a hidden line after closing, so it moves up to
        // the folder itself.
        if (is_inside(spec->cursor, folder)) spec->cursor = folder;
        // Hidden items are never marked.
        for (list_item *p = folder->next; p != spec->head && p->depth > folder->depth; p = p->next)
            p->flags &= static_cast<unsigned char>(~list_item_marked);
    }
    keep_cursor_in_view(spec);
}

void toggle_list_mark(list_editor_spec *spec) {
    if (spec->cursor == spec->head) return;
    spec->cursor->flags ^= list_item_marked;
    // The cursor steps on after marking, so that repeated presses mark one item after another.
    move_list_cursor(spec, 1);
}

void clear_list_marks(list_editor_spec *spec) {
    for (list_item *p = spec->head->next; p != spec->head; p = p->next)
        p->flags &= static_cast<unsigned char>(~list_item_marked);
}

int move_marked_items(list_editor_spec *spec) {
    list_item *cursor = spec->cursor;
    bool any = false;
    list_item *anchor = cursor; // the moved items go after it, each after the one before
    bool first = true;
    // The walk runs in list order and the moved items keep that order. From A B C D with A and C
    // marked and the cursor on D, A goes behind D to give B C D A, and then C behind A to give B D
    // A C.
    list_item *p = spec->head->next;
    while (p != spec->head) {
        if (!(p->flags & list_item_marked)) {
            p = p->next;
            continue;
        }
        any = true;
        // The mark is cleared before the item moves, because the walk may meet it again at its new
        // place further down and would otherwise move it once more.
        p->flags &= static_cast<unsigned char>(~list_item_marked);
        list_item *after = after_subtree(spec, p);
        // The cursor item, and a folder around it, stay where they are (a folder cannot go into
        // itself); marked items inside them are still moved.
        if (p == cursor || is_inside(cursor, p)) {
            p = p->next;
            continue;
        }
        // Cut the item with its descendants out: [p, last].
        list_item *last = after->prev;
        // The run is cut out before its new place is worked out. If it already stood right after
        // that place, at->next would be the run itself and the links would form a loop.
        p->prev->next = after;
        after->prev = p->prev;
        int depth;
        list_item *parent;
        list_item *at;
        if (first) {
            // The first moved item goes where "Add" would put it, so an open folder under the
            // cursor takes it as a child.
            place_as_added(spec, anchor, &depth, &parent);
            at = insertion_point(spec, anchor);
        } else {
            // Each next one goes right after the one moved before it, as its sibling.
            depth = anchor->depth;
            parent = anchor->parent;
            at = after_subtree(spec, anchor)->prev;
        }
        // The whole subtree shifts by the same amount: moving from depth 3 to depth 1 takes 2 off
        // each, so the shape stays. Parents inside the subtree remain right, and only the top item
        // gets a new one.
        int shift = depth - p->depth;
        for (list_item *q = p;; q = q->next) {
            q->depth += shift;
            q->flags &= static_cast<unsigned char>(~list_item_marked);
            if (q == last) break;
        }
        p->parent = parent;
        last->next = at->next;
        at->next->prev = last;
        at->next = p;
        p->prev = at;
        anchor = p;
        first = false;
        // The walk goes on from the item that followed the run at its old place, since p->next now
        // leads on from the new one.
        p = after;
    }
    keep_cursor_in_view(spec);
    // This is 1 as soon as any item was marked, even if that item was the cursor item and stayed
    // in place.
    return any ? 1 : 0;
}

void insert_list_item(list_editor_spec *spec, list_item *anchor, list_item *item) {
    int depth;
    list_item *parent;
    // The depth and parent are set from the anchor, while the link may go further down, behind the
    // hidden children of a closed folder. The new item becomes the cursor item.
    place_as_added(spec, anchor, &depth, &parent);
    item->depth = depth;
    item->parent = parent;
    link_after(insertion_point(spec, anchor), item);
    spec->cursor = item;
    mark_list_modified(spec);
    keep_cursor_in_view(spec);
}

void delete_list_subtree(list_editor_spec *spec, list_item *item) {
    if (item == spec->head) return;
    // The item after the subtree stays valid during the deletion and marks where it ends.
    list_item *after = after_subtree(spec, item);
    // The cursor and the top line must leave the subtree before it is freed. The cursor goes to
    // the item that follows, or to the visible one before if the list ends there, and the top goes
    // with it if the two were equal or the top was inside.
    if (is_inside(spec->cursor, item) || is_inside(spec->first_shown, item)) {
        bool was_first = spec->first_shown == spec->cursor;
        spec->cursor = after != spec->head ? after : previous_visible_item(spec, item);
        if (was_first || is_inside(spec->first_shown, item)) spec->first_shown = spec->cursor;
    }
    // Descendants first, from the last one back, so that the item itself goes last.
    while (after->prev != item) delete_one_item(spec, after->prev);
    delete_one_item(spec, item);
    keep_cursor_in_view(spec);
}

void add_list_item(list_editor_spec *spec, int folder) {
    if (!spec->dialog) return;
    // The owner's defaults apply to plain items and not to folders. They are freed as soon as the
    // new item has been made from them.
    void *defaults = !folder && spec->default_for_new ? spec->default_for_new(spec->owner_session) : nullptr;
    list_item *item = spec->new_item(defaults);
    if (defaults) mem_free(defaults);
    if (!item) return;
    clear_item_head(item);
    if (folder) item->flags = list_item_folder | list_item_open;
    // The item is not in the list yet; insert_new_item links it when the form is confirmed. The
    // ticket holds the cursor item as the place to insert at, and whoever runs the dialog must end
    // it with end_list_edit on every way out.
    spec->edit_item(spec->dialog, item, insert_new_item, hold_item(spec, spec->cursor), 1);
}

void edit_list_item(list_editor_spec *spec) {
    list_item *target = spec->cursor;
    if (!spec->dialog || target == spec->head) return;
    // Editing works on a copy, so cancelling leaves the listed item untouched. finish_list_edit
    // copies it back and then frees it.
    list_item *copy = spec->new_item(nullptr);
    if (!copy) return;
    clear_item_head(copy);
    spec->copy_item(target, copy);
    spec->edit_item(spec->dialog, copy, finish_list_edit, hold_item(spec, target), 0);
}

void end_list_edit(void *completion_data) {
    auto *ticket = static_cast<list_edit_ticket *>(completion_data);
    list_editor_spec *spec = ticket->spec;
    // Walking by the address of each link lets the first ticket be taken out in the same way as a
    // later one.
    for (list_edit_ticket **p = &spec->tickets; *p; p = &(*p)->next)
        if (*p == ticket) {
            *p = ticket->next;
            break;
        }
    bool free_target = false;
    // A deleted item is freed by the last ticket that holds it. With two dialogs open on it, the
    // first to end finds the other ticket in the chain and leaves the item alone. The ticket must
    // be out of the chain before this search.
    if (ticket->gone) {
        free_target = true;
        for (list_edit_ticket *t = spec->tickets; t; t = t->next)
            if (t->target == ticket->target) free_target = false;
    }
    // Taken out of the list when it was deleted: next is null, so delete_item only frees it.
    if (free_target) spec->delete_item(ticket->target);
    mem_free(ticket);
}

int find_in_list(list_editor_spec *spec, int direction) {
    if (!spec->last_search) return 1;
    list_item *found = spec->find_item(spec->cursor, spec->last_search, direction);
    if (!found) return 2;
    // The folders above the match are opened, since the cursor may not stand on a hidden item. The
    // match then becomes the top line.
    for (list_item *p = found->parent; p && p != spec->head; p = p->parent) p->flags |= list_item_open;
    spec->cursor = spec->first_shown = found;
    spec->cursor_line = 0;
    return 0;
}

void draw_list_line(terminal *term, list_editor_spec *spec, list_item *item, int line) {
    dialog_state *dialog = spec->dialog;
    bool braille = is_braille_terminal(term);
    // On a braille terminal all item lines have the same attribute, and the position set by
    // place_cursor shows which one is current.
    unsigned char attribute = braille || line == spec->cursor_line ? cursor_attribute : line_attribute;
    int x = dialog->x + 6, y = dialog->y + 2 + line, width = content_width(dialog);
    // Lines below the last item are blanked, which removes what was there before the list became
    // shorter.
    if (!item) {
        fill_cells(term, x, y, width, 1, ' ', line_attribute);
        return;
    }
    draw_text_line(term, spec, item, x, y, width, attribute);
    if (line == spec->cursor_line) place_cursor(term, x, y, x, y);
}

void draw_list_items(terminal *term, list_editor_spec *spec) {
    list_item *p = spec->first_shown;
    for (int line = 0; line < lines_shown(spec); ++line) {
        draw_list_line(term, spec, p, line);
        if (p) {
            p = next_visible_item(spec->kind, p);
            // Reaching the head ends the items, and null makes the remaining lines blank instead
            // of starting the list again from the top.
            if (p == spec->head) p = nullptr;
        }
    }
}

namespace {

// Carries both values through the single data pointer that paint_in_window hands to its function.
struct line_paint {
    list_editor_spec *spec;
    int line;
};

void paint_line(terminal *term, void *data) {
    auto *p = static_cast<line_paint *>(data);
    draw_list_line(term, p->spec, item_on_line(p->spec, p->line), p->line);
}

} // namespace

void redraw_list_line(list_editor_spec *spec, int direction) {
    if (direction != 1 && direction != -1) internal_error("redraw_list_line: bad direction %d", direction);
    if (!spec->dialog) return;
    // The cursor moved by one line: repaint the line it left and the one it is on.
    line_paint paints[2] = {{spec, spec->cursor_line - direction}, {spec, spec->cursor_line}};
    for (line_paint &p : paints)
        if (p.line >= 0 && p.line < lines_shown(spec)) paint_in_window(spec->dialog->window, paint_line, &p);
}

void lay_out_list_window(dialog_state *dialog) {
    terminal *term = dialog->window->term;
    list_editor_spec *spec = spec_of(dialog);
    // The drawing functions reach the dialog through the list_editor_spec, so this must be set
    // before the items are drawn at the end of the layout.
    spec->dialog = dialog;
    dialog_item_state *buttons = dialog->items;
    int n = dialog->count;
    int width = 0;
    widest_button(term, buttons, n, &width);
    // The list takes most of the screen: 80 columns give 76 - 12 = 64 cells. Wider buttons can
    // raise that up to 68, the most that leaves room for the frame, and 5 is the least.
    if (width < term->width * 19 / 20 - 12) width = term->width * 19 / 20 - 12;
    if (width >= term->width - 11) width = term->width - 12;
    if (width < 5) width = 5;
    int button_lines = 0, widest = 0;
    place_button_rows(dialog, nullptr, buttons, n, 0, &button_lines, width, &widest, 1);
    // On 25 rows with one row of buttons, which counts 2, this leaves 25 - 2 - 6 = 17 lines. With
    // the frame's 4 rows the dialog is 23 high, one row short of the screen at top and bottom.
    int lines = term->height - button_lines - 6 - (is_braille_terminal(term) ? 2 : 0);
    if (lines < 2) lines = 2;
    spec->lines_shown = lines;
    if (!spec->cursor || !spec->first_shown) spec->cursor = spec->first_shown = spec->head;
    while (spec->cursor_line >= lines && spec->cursor != spec->head) {
        spec->cursor = previous_visible_item(spec, spec->cursor);
        --spec->cursor_line;
    }
    keep_cursor_in_view(spec);
    // The full width is used here and not the widest button row, so that the list keeps its room.
    frame_dialog_content(dialog, term, width, lines + button_lines);
    int row = dialog->y + 2 + lines;
    place_button_rows(dialog, term, buttons, n, dialog->x + 6, &row, width, nullptr, 1);
    draw_list_items(term, spec);
}

void list_window_in_use(list_editor_spec *spec, terminal *term) {
    show_info(term, text_info, spec->in_use_text);
}

int open_list_window(list_editor_spec *spec, list_item *head, terminal *term, session *ses) {
    // A list_editor_spec holds one cursor and one dialog, so it can serve one window at a time. A
    // second request shows a message and returns 1.
    if (spec->open) {
        list_window_in_use(spec, term);
        return 1;
    }
    spec->head = head;
    // A cursor left from an earlier window is kept, so the list opens again at the same place.
    if (!spec->cursor || !spec->first_shown) {
        spec->cursor = spec->first_shown = head;
        spec->cursor_line = 0;
    }
    if (!spec->lines_shown) spec->lines_shown = 15;
    struct button_row {
        const char *caption;
        dialog_item_function function;
        int flags;
    };
    // Nine entries are the most that can be filled, the two optional buttons and seven fixed ones.
    // Another button needs a larger array.
    button_row rows[9];
    int n = 0;
    if (spec->extra_action) rows[n++] = {spec->extra_caption, press_extra, 0};
    if (is_tree(spec)) rows[n++] = {text_folder_button, press_folder, 0};
    rows[n++] = {text_add, press_add, 0};
    rows[n++] = {text_delete, press_delete, 0};
    rows[n++] = {text_edit, press_edit, 0};
    rows[n++] = {text_select, press_select, 0};
    rows[n++] = {text_move, press_move, 0};
    rows[n++] = {text_unselect_all, press_unselect_all, 0};
    rows[n++] = {text_close, dismiss_dialog, button_on_escape};
    dialog_spec *d = new_dialog_spec(n);
    d->title = spec->title;
    d->layout = lay_out_list_window;
    d->event_hook = list_event_hook;
    d->close_hook = list_close_hook;
    d->udata = spec;
    d->align = 1;
    for (int i = 0; i < n; ++i)
        d->items[i] = {.kind = item_button,
                       .group = rows[i].flags,
                       .function = rows[i].function,
                       .label = rows[i].caption};
    // These are set before open_dialog, so the list_editor_spec counts as open by the time the
    // window's hooks can run.
    spec->open = 1;
    spec->owner_session = ses;
    ui_window *window = open_dialog(term, d, collect_pointer_list(d));
    spec->dialog = static_cast<dialog_state *>(window->data);
    spec->dialog->window = window;
    return 0;
}

list_item *find_matching_item(list_item *head, list_item *start, int direction,
                              bool (*matches)(list_item *item, const char *text), const char *text) {
    for (list_item *p = start;;) {
        p = direction >= 0 ? p->next : p->prev;
        // The search begins beside the start item and goes round the ring, skipping the head. The
        // start is tested last, so it is found again if it is the only match. With the head as
        // start, one full round without a match gives null.
        if (p != head && matches(p, text)) return p;
        if (p == start) return nullptr;
    }
}

void mark_list_modified(list_editor_spec *spec) {
    // This stays set here; the owner's on_change is told of every change, not just of the first.
    spec->modified = 1;
    if (spec->on_change) spec->on_change(spec);
}

void reinit_list_window(list_editor_spec *spec) {
    if (spec->open) internal_error("reinit_list_window: calling reinit while open");
    // Without this, open_list_window would keep the remembered cursor and top item for the next
    // window, even if they no longer belong to the list.
    spec->cursor = spec->first_shown = spec->head;
    spec->cursor_line = 0;
}

} // namespace norvo

namespace norvo {

namespace {

// What an open form keeps, in the extra bytes of its dialog_spec.
struct open_form {
    // This is the form's own copy. The dialog's fields edit its field_text directly.
    list_edit_form form;
    list_edit_completion completion;
    void *completion_data;
    list_item *item;
    list_editor_spec *spec;
    // Decides who frees the item: the completion takes it over once this is set, and close_form
    // deletes it otherwise.
    int confirmed;
};

open_form *form_of(dialog_state *dialog) {
    return static_cast<open_form *>(dialog->spec->udata);
}

int confirm_form(dialog_state *dialog, dialog_item_state *) {
    // A failed check returns before anything is changed, and the form stays open.
    if (validate_dialog_items(dialog)) return 1;
    // The entered data must be brought into field_text first, since the loop below converts it
    // there.
    copy_back_dialog_data(dialog);
    open_form *f = form_of(dialog);
    int page = terminal_code_page(dialog->window->term);
    for (int i = 0; i < f->form.fields; ++i) {
        // Turns the text from the terminal's code page back into the form's, the reverse of the
        // step in open_list_edit_form. The converted text can be longer, so it is copied back
        // within the size of the buffer.
        char *text = convert_between_codepages(page, f->form.codepage, f->form.field_text[i], nullptr);
        copy_bounded(f->form.field_text[i], text, sizeof f->form.field_text[i]);
        mem_free(text);
    }
    f->form.apply(&f->form, f->item);
    // This has to be set before the window is removed, or close_form would delete an item that the
    // completion has already put to use.
    f->confirmed = 1;
    // The item now belongs to the completion, which may redraw the list window below this one.
    f->completion(f->spec->dialog, f->completion_data, f->item, f->spec);
    remove_window(dialog->window);
    return 0;
}

void close_form(dialog_state *dialog) {
    open_form *f = form_of(dialog);
    // This runs after OK as well as after a cancel. The ticket is ended here in both cases, after
    // the completion has made its use of it.
    if (!f->confirmed) f->spec->delete_item(f->item);
    end_list_edit(f->completion_data);
}

} // namespace

void lay_out_list_edit_form(dialog_state *dialog) {
    terminal *term = dialog->window->term;
    open_form *f = form_of(dialog);
    int fields = f->form.fields, boxes = f->form.checkboxes;
    // The items stand in the order fields, check boxes, buttons, just as open_list_edit_form fills
    // them in; the pointers here depend on that order.
    dialog_item_state *buttons = dialog->items + fields + boxes;
    int nb = dialog->count - fields - boxes;
    int width = 0;
    for (int i = 0; i < fields; ++i) widest_line(term, f->form.field_labels[i], &width);
    measure_checkbox_labels(term, f->form.checkbox_labels, boxes, &width, widest_line);
    sum_button_widths(term, buttons, nb, &width);
    if (width > term->width * 9 / 10 - 12) width = term->width * 9 / 10 - 12;
    if (width > term->width - 12) width = term->width - 12;
    if (width < 1) width = 1;
    unsigned char attribute = is_braille_terminal(term) ? 7 : 56;
    // The first pass measures without a terminal and frames the dialog, and the second draws. Its
    // start at y + 2 matches the -1 of the first, since content measured from row 0 would start at
    // y + 3.
    for (int pass = 0; pass < 2; ++pass) {
        terminal *draw = pass ? term : nullptr;
        int x = pass ? dialog->x + 6 : 0;
        int row = pass ? dialog->y + 2 : -1;
        int widest = width;
        for (int i = 0; i < fields; ++i)
            place_text_and_field(dialog, draw, f->form.field_labels[i], &dialog->items[i], x, &row, width,
                                 &widest, attribute, 0);
        if (boxes) {
            ++row;
            place_checkbox_column(dialog, draw, dialog->items + fields, boxes, x, &row, width, &widest,
                                  f->form.checkbox_labels);
        }
        ++row;
        place_button_rows(dialog, draw, buttons, nb, x, &row, width, &widest, 1);
        // Framing comes between the passes because the second needs the position it sets. The
        // width, not the widest line, is given, so both passes wrap in the same way.
        if (!pass) frame_dialog_content(dialog, term, width, row);
    }
}

void open_list_edit_form(dialog_state *list_dialog, list_item *item, list_edit_completion completion,
                         void *completion_data, const list_edit_form *form) {
    terminal *term = list_dialog->window->term;
    int n = form->fields + form->checkboxes + 2;
    void *extra = nullptr;
    // The open_form lives in the extra bytes of the dialog_spec, so it lasts as long as the dialog
    // and needs no release of its own.
    dialog_spec *d = new_dialog_spec(n, sizeof(open_form), &extra);
    auto *f = static_cast<open_form *>(extra);
    f->form = *form;
    f->completion = completion;
    f->completion_data = completion_data;
    f->item = item;
    f->spec = static_cast<list_editor_spec *>(list_dialog->spec->udata);
    int page = terminal_code_page(term);
    for (int i = 0; i < form->fields; ++i) {
        // The text is shown in the terminal's code page and bounded by the buffer, which may cut a
        // text that grew in conversion.
        char *shown = convert_between_codepages(form->codepage, page, form->field_text[i], nullptr);
        copy_bounded(f->form.field_text[i], shown, sizeof f->form.field_text[i]);
        mem_free(shown);
    }
    d->title = form->title;
    d->layout = lay_out_list_edit_form;
    d->close_hook = close_form;
    d->udata = f;
    int i = 0;
    // Each field is bound to the copied text, not to the caller's form, and must not be left blank
    // when the form is confirmed.
    for (int k = 0; k < form->fields; ++k)
        d->items[i++] = {.kind = item_field,
                         .function = validate_nonblank_field,
                         .data_length = static_cast<int>(sizeof f->form.field_text[k]),
                         .data = f->form.field_text[k]};
    for (int k = 0; k < form->checkboxes; ++k)
        d->items[i++] = {.kind = item_checkbox, .data_length = 4, .data = form->checkbox_data[k]};
    d->items[i++] = {
        .kind = item_button, .group = button_on_enter, .function = confirm_form, .label = text_ok};
    d->items[i++] = {
        .kind = item_button, .group = button_on_escape, .function = dismiss_dialog, .label = text_cancel};
    open_dialog(term, d, collect_pointer_list(d));
}

} // namespace norvo
