// Sessions and history: the session record and list, location trees with their two history lists,
// going to a URL, the upcall of the loading request, committing a loaded document as a history entry,
// back and forward, reload and cancel, load errors, and the status and title lines.
#include "view/session.h"

#include <cstdio>
#include <cstring>

#include "console/screen.h"
#include "core/codepages.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/options.h"
#include "core/strings.h"
#include "core/texts.h"
#include "dialogs/message_box.h"
#include "html/document.h"
#include "html/image_map.h"
#include "net/keepalive.h"
#include "net/load_request.h"
#include "net/states.h"
#include "net/url.h"
#include "view/document_keys.h"
#include "view/document_view.h"
#include "view/downloads.h"
#include "view/draw_view.h"
#include "view/link_menu.h"
#include "view/view_state.h"

namespace norvo {

namespace {

// The program-wide session list: a sentinel that is never a session.
struct session_list_head {
    // These two pointers must match the first two members of session in type and order, because
    // the list code reaches the sentinel through a cast to session. Reading another session member
    // through the sentinel would run past this small struct.
    session *next, *prev;
} sessions = {reinterpret_cast<session *>(&sessions), reinterpret_cast<session *>(&sessions)};

session *list_end() {
    return reinterpret_cast<session *>(&sessions);
}

// Numbering starts at 1, so 0 and negative numbers are free to mean no session; find_session turns
// them away before searching.
int next_session_id = 1;
int next_location_id = 1;

// Ends with the session linked to itself, so unlinking it a second time changes nothing in the
// list. move_session_to_front relies on the node being out of the list before it is pushed again.
void unlink_session(session *s) {
    s->prev->next = s->next;
    s->next->prev = s->prev;
    s->next = s->prev = s;
}

// Inserts directly after the sentinel, which is the front. The session must not be linked at this
// point, or its old neighbours would keep pointing at it.
void push_session(session *s) {
    s->next = sessions.next;
    s->prev = list_end();
    sessions.next->prev = s;
    sessions.next = s;
}

// Locations in a list given by its first and last pointers.
void unlink_location(location *l, location **first, location **last) {
    // A node without a predecessor is the head, so the list's first pointer moves instead; the
    // same holds for the tail below. Passing the pointers of another list would therefore damage
    // that list when the node is at an end.
    if (l->prev)
        l->prev->next = l->next;
    else
        *first = l->next;
    if (l->next)
        l->next->prev = l->prev;
    else
        *last = l->prev;
    l->next = l->prev = nullptr;
}

void push_location(location *l, location **first, location **last) {
    l->prev = nullptr;
    l->next = *first;
    if (*first)
        (*first)->prev = l;
    else
        *last = l;
    *first = l;
}

// Adds at the end, so a frame tree copied child by child keeps the order of its frames.
void append_location(location *parent, location *l) {
    l->parent = parent;
    l->prev = parent->last_child;
    l->next = nullptr;
    if (parent->last_child)
        parent->last_child->next = l;
    else
        parent->first_child = l;
    parent->last_child = l;
}

// The list a top node lives in, so that free_location can take it out.
session *owner_of_history_node(location *l, location ***first, location ***last) {
    // Compares addresses through the back and forward lists of each session. The out pointers are
    // written only on a match, so a caller must test the result before using them; null means that
    // the top node is in neither list of a linked session.
    for (session *s = sessions.next; s != list_end(); s = s->next) {
        for (location *h = s->history_first; h; h = h->next)
            if (h == l) {
                *first = &s->history_first;
                *last = &s->history_last;
                return s;
            }
        for (location *h = s->forward_first; h; h = h->next)
            if (h == l) {
                *first = &s->forward_first;
                *last = &s->forward_last;
                return s;
            }
    }
    return nullptr;
}

// Each entry is unlinked first, so the search in free_location finds no owner and does not unlink
// it again. The loop rereads the head and leaves both pointers null.
void free_history(location **first, location **last) {
    while (location *l = *first) {
        unlink_location(l, first, last);
        free_location(l);
    }
}

void free_string(char **s) {
    if (*s) mem_free(*s);
    *s = nullptr;
}

char *copy_or_null(const char *s) {
    return s ? mem_strdup(s) : nullptr;
}

// Covers the whole view tree, since nested frames hold their own location pointers. A view left
// out would keep pointing into the old entry, which copy_location may free.
void repoint_views(document_view *v, location *from, location *to) {
    if (!v) return;
    if (v->loc == from) v->loc = to;
    for (document_view *c = v->first_child; c; c = c->next) repoint_views(c, from, to);
}

// Depth first and without regard to case: a child is tested before its descendants, and these
// before the next sibling. The starting view itself is not tested, so find_frame_target checks the
// root on its own.
document_view *find_named_view(document_view *v, const char *name) {
    for (document_view *c = v->first_child; c; c = c->next) {
        if (c->loc && c->loc->frame_name && !compare_nocase(c->loc->frame_name, name)) return c;
        if (document_view *found = find_named_view(c, name)) return found;
    }
    return nullptr;
}

// A missing target equals only another missing one; a null and an empty string count as different.
bool same_target(const char *a, const char *b) {
    if (!a || !b) return !a && !b;
    return !std::strcmp(a, b);
}

void refresh_session_lines(session *ses) {
    update_status_line(ses);
    update_window_title(ses);
}

bool colour_terminal(const terminal *term) {
    return term && term->profile && term->profile->colour;
}

} // namespace

// With no sessions this returns the sentinel, not null, so a walk has to end on
// is_session_list_end.
session *first_session() {
    return sessions.next;
}

bool is_session_list_end(const session *ses) {
    return ses == list_end();
}

session *find_session(int id) {
    if (id <= 0) return nullptr;
    for (session *s = sessions.next; s != list_end(); s = s->next)
        if (s->id == id) return s;
    return nullptr;
}

void move_session_to_front(session *ses) {
    unlink_session(ses);
    push_session(ses);
}

session *create_session(terminal *term, ui_window *window) {
    // The rest of the function sets only what differs from zero: empty history lists, no running
    // load and no status text are left to the zeroed allocation.
    auto *ses = static_cast<session *>(mem_calloc(sizeof(session)));
    ses->term = term;
    ses->window = window;
    ses->id = next_session_id++;
    ses->html = html_options;
    ses->cache_mode = 1;
    ses->search_direction = 1;
    ses->root = create_document_view(ses, nullptr);
    ses->root->x = 0;
    // The title takes row 0 and the status line the last row, so the view gets the rows between: a
    // terminal of 24 rows gives it 22, rows 1 to 22. The test on the height keeps a terminal of
    // one row from yielding a negative number.
    ses->root->y = 1;
    ses->root->width = term->width;
    ses->root->height = term->height > 1 ? term->height - 2 : 0;
    push_session(ses);
    // The rows of image-map menus follow their areas from here.
    set_map_area_function(html_link_upcall);
    return ses;
}

// The node starts with a view state of its own, holding the single reference. It is in no list and
// has no parent until push_location or append_location links it.
location *alloc_location() {
    auto *l = static_cast<location *>(mem_calloc(sizeof(location)));
    l->vs = create_view_state();
    l->id = next_location_id++;
    return l;
}

void free_location(location *l) {
    // The parent decides which list the node is in: sublocations hang on the parent's child list,
    // top nodes on a history list of some session.
    if (l->parent) {
        unlink_location(l, &l->parent->first_child, &l->parent->last_child);
    } else {
        // A top node may be the only entry of a history list: look for it even without neighbours.
        location **first, **last;
        if (owner_of_history_node(l, &first, &last)) unlink_location(l, first, last);
    }
    while (l->first_child) free_location(l->first_child);
    // The children are gone by now: each recursive call took its node out of this child list,
    // which is what ends the loop above.
    free_string(&l->frame_name);
    free_string(&l->url);
    free_string(&l->referer);
    // Drops one reference only. Entries made by copy_sublocations share view states with the entry
    // they were copied from, so the state may live on there.
    if (l->vs) destroy_vs(l->vs);
    mem_free(l);
}

// Copies a history entry so that one frame can change while the others stay. Returns the new node
// that stands for the target, or null when the target is not below old_node. Views of the session
// are moved from each old node to its copy on the way.
location *copy_sublocations(session *ses, location *new_node, location *old_node, location *target) {
    new_node->frame_name = copy_or_null(old_node->frame_name);
    // The target's copy receives just the frame name. Its URL, children and view state stay fresh,
    // because copy_location is about to put a new document there.
    if (old_node == target) {
        repoint_views(ses->root, old_node, new_node);
        return new_node;
    }
    new_node->url = copy_or_null(old_node->url);
    new_node->referer = copy_or_null(old_node->referer);
    // Frames that do not change share their view state with the old entry. The fresh one from
    // alloc_location has to be released first, and the shared one counted, or destroy_vs would
    // free it while the other entry still uses it.
    destroy_vs(new_node->vs);
    new_node->vs = old_node->vs;
    new_node->vs->refcount++;
    repoint_views(ses->root, old_node, new_node);
    location *result = nullptr;
    for (location *c = old_node->first_child; c; c = c->next) {
        location *copy = alloc_location();
        append_location(new_node, copy);
        // The target can turn up in one subtree at most; a second hit means that the location tree
        // is damaged.
        if (location *r = copy_sublocations(ses, copy, c, target)) {
            if (result) internal_error("copy_sublocations: crossed references");
            result = r;
        }
    }
    return result;
}

// Null means that no existing view fits, which is the answer for "_blank" and for an unknown name.
// A missing or empty name gives the base view, and a missing base is taken as the root.
document_view *find_frame_target(session *ses, const char *name, document_view *base) {
    document_view *root = ses->root;
    if (!base) base = root;
    if (!name || !*name) return base;
    if (!std::strcmp(name, "_blank")) return nullptr;
    if (!std::strcmp(name, "_top")) return root;
    if (!std::strcmp(name, "_self")) return base;
    if (!std::strcmp(name, "_parent")) {
        // Climbs past ancestors that have no request of their own; if none has one, the root
        // serves as the parent.
        for (document_view *v = base->parent; v; v = v->parent)
            if (v->request) return v;
        return root;
    }
    if (root->loc && root->loc->frame_name && !compare_nocase(root->loc->frame_name, name)) return root;
    return find_named_view(root, name);
}

// Resets everything that describes the running load, while the documents already shown stay. The
// result tells whether a load was running, which go_history uses to let the first step back merely
// stop it.
int cancel_session_load(session *ses) {
    const int had = ses->loading != nullptr;
    drop_load_request(&ses->loading);
    ses->action = nullptr;
    free_string(&ses->target_name);
    ses->base_view = nullptr;
    free_string(&ses->fragment);
    // Has to follow the reset, since update_status_line prefers the session's loading request over
    // that of the active frame.
    refresh_session_lines(ses);
    return had;
}

void show_load_error(session *ses, int state, const char *url) {
    terminal *term = ses->term;
    char *shown = host_for_display(term, url, 0);
    if (!shown) shown = mem_strdup(url ? url : "");
    pointer_list *owned = nullptr;
    // The display string goes to the message box in this list and is not freed here, in contrast
    // to the other texts, which are not allocated by this function.
    extend_pointer_list(&owned, shown);
    message_box(term, owned, text_error, 1, text_error_loading, " ", shown, ":\n\n", state_text(state, term),
                nullptr, nullptr, 1, text_cancel, nullptr, 3);
}

void follow_url(session *ses, document_action action, const char *text, const char *target,
                document_view *base, int typed, int refresh) {
    if (!action) action = decide_document_action;
    // Such URLs go to a handler and return at once, so a load already running in the session is
    // left alone.
    if (external_handler handler = url_external_handler(text)) {
        if (only_proxies && url_not_proxyable(text))
            message_box(ses->term, nullptr, text_error, 1, text_no_proxy_for_this_connection_and, nullptr,
                        nullptr, 1, text_cancel, nullptr, 3);
        else
            handler(ses, text);
        return;
    }
    ses->cache_mode = 1;
    // On failure the function returns before cancel_session_load, so a mistyped URL does not stop
    // the load in progress.
    char *url = url_from_user_text(text, ses->term->cwd);
    if (!url) {
        show_load_error(ses, state_bad_url, text);
        return;
    }
    char *fragment = nullptr;
    // The URL is cut at the first '#': "page#top" becomes "page" with the fragment "top". A URL
    // ending in '#' yields an empty fragment, which is not the same as none:
    // session_request_upcall then does not take the request's own fragment.
    if (char *hash = std::strchr(url, '#')) {
        fragment = mem_strdup(hash + 1);
        *hash = 0;
    }
    if (ses->action == action && ses->loading && !std::strcmp(ses->loading->first_url, url) &&
        same_target(ses->target_name, target) && ses->base_view == base) {
        // The same load again: only where the page will be positioned changes.
        free_string(&ses->fragment);
        // The session takes the string over, so the early return frees the URL but not the
        // fragment.
        ses->fragment = fragment;
        mem_free(url);
        return;
    }
    // Must come before the assignments below, as it clears the action, target, base view and
    // fragment.
    cancel_session_load(ses);
    ses->action = action;
    ses->target_name = copy_or_null(target);
    ses->base_view = base;
    ses->refresh = refresh;
    ses->fragment = fragment;
    // Only a followed link sends a referrer; a typed URL, or a base without a request, sends none.
    const char *referer = !typed && base && base->request ? base->request->current_url : nullptr;
    int cache_mode = 1;
    if (action == decide_document_action) {
        document_view *tv = find_frame_target(ses, target, base);
        // The cache mode stays 1 unless the target already shows this URL: a page refreshing to
        // itself gets 3, a link to the page on display gets 0. A typed URL keeps 1 even if it is
        // the current one.
        if (refresh) {
            if (tv && tv->loc && tv->loc->url && !std::strcmp(tv->loc->url, url)) cache_mode = 3;
        } else if (!typed) {
            // A target without a view is loaded into the root by copy_location, so the root is the
            // one to compare with.
            document_view *v = tv ? tv : ses->root;
            if ((v->request && !std::strcmp(v->request->current_url, url)) ||
                (v->loc && v->loc->url && !std::strcmp(v->loc->url, url)))
                cache_mode = 0;
        }
    }
    ses->cache_mode = cache_mode;
    // A typed URL gets the access value 3. A link gets the class of the page it stands on, so a
    // page cannot pass on more than its own URL has; without a base request the value is 0.
    const int allow = typed ? 3 : base && base->request ? url_access_class(base->request->current_url) : 0;
    char *referer_copy = copy_or_null(referer);
    start_load_request(ses->term, url, referer_copy, 0, cache_mode, allow, session_request_upcall, ses,
                       &ses->loading);
    free_string(&referer_copy);
    mem_free(url);
}

void open_url(session *ses, const char *url) {
    follow_url(ses, nullptr, url, nullptr, nullptr, 1, 0);
}

void open_typed_url(session *ses, const char *text) {
    // Nothing typed (or only blanks) goes nowhere; the guessing would make a file URL of it.
    if (!text[std::strspn(text, " \t\n\r\f\v")]) return;
    // The URL code is given UTF-8, so typed text is converted unless the terminal already uses
    // that page. If no converted string comes back, the text is used as typed.
    const int page = terminal_code_page(ses->term);
    char *utf8 =
        page == utf8_codepage ? nullptr : convert_between_codepages(page, utf8_codepage, text, nullptr);
    open_url(ses, utf8 ? utf8 : text);
    if (utf8) mem_free(utf8);
}

void open_url_top(session *ses, const char *url, document_view *base) {
    follow_url(ses, nullptr, url, "_top", base, 0, 0);
}

void open_usemap_url(session *ses, const char *url, document_view *base, const char *base_url,
                     const char *target) {
    // Both strings are kept in the session because the map's document arrives later, long after
    // the caller's arguments may be gone. The map itself is loaded without a target, as
    // usemap_step is the action and not the usual decision about a document.
    free_string(&ses->image_map_url);
    ses->image_map_url = copy_or_null(base_url);
    free_string(&ses->image_map_target);
    ses->image_map_target = copy_or_null(target);
    follow_url(ses, usemap_step, url, nullptr, base, 0, 0);
}

void html_link_upcall(terminal *, void *data, void *menu_data) {
    auto *area = static_cast<map_area *>(data);
    auto *ses = static_cast<session *>(menu_data);
    // An area without a URL does nothing when chosen.
    if (!area->url) return;
    follow_url(ses, nullptr, area->url, area->target, active_frame(ses), 0, 0);
}

int session_request_upcall(load_request *request, void *data) {
    auto *ses = static_cast<session *>(data);
    // Reports of progress only redraw the lines. The other states end here in one of two ways: an
    // error cancels the load, and the rest runs the action.
    if (request->state == request_loading) {
        refresh_session_lines(ses);
        return 0;
    }
    // The answer to a refresh has come, so the timer of the page that asked for it is stopped.
    // This stands before the error branch so that a failed refresh stops it too.
    if (ses->refresh && ses->base_view && ses->base_view->refresh_timer) {
        cancel_timer(ses->base_view->refresh_timer);
        ses->base_view->refresh_timer = nullptr;
    }
    if (request->state == request_error) {
        // The message needs the URL and state of the request, so it must be built before
        // cancel_session_load drops it.
        if (!request->no_error_box) show_load_error(ses, request->status.state, request->current_url);
        cancel_session_load(ses);
        return 0;
    }
    // A fragment in the URL that was followed wins over one that the request brought with it.
    if (!ses->fragment && request->fragment) ses->fragment = mem_strdup(request->fragment);
    if (ses->action) ses->action(request, ses);
    return 0;
}

// Makes the loading request the content of its target view and records it in the history. A frame
// gets a copy of the current entry with one node replaced; the root, or a target that has no view,
// gets a new entry with a single node.
void copy_location(session *ses, int document_kind, int refresh) {
    // Going somewhere new ends the way forward, so the forward entries are freed here, before it
    // is even known whether there is a request.
    free_history(&ses->forward_first, &ses->forward_last);
    free_string(&ses->search_text);
    load_request *request = ses->loading;
    if (!request) return;
    document_view *tv = find_frame_target(ses, ses->target_name, ses->base_view);
    location *current = ses->history_first;
    location *node;
    if (tv && tv != ses->root && current) {
        location *entry = alloc_location();
        // Saved now because copy_sublocations moves the view to the new node, after which tv->loc
        // no longer names the old one.
        location *old_target = tv->loc;
        const bool same_url =
            refresh && old_target && old_target->url && !std::strcmp(old_target->url, request->current_url);
        node = copy_sublocations(ses, entry, current, old_target);
        if (!node) internal_error("copy_location: sublocation not found");
        // Comes after the copying, which reads the old entry; from here on the copy is the current
        // location and the old entry is one step back.
        push_location(entry, &ses->history_first, &ses->history_last);
        release_document_view(tv);
        show_location(tv, node);
        // A frame refreshing itself replaces the entry instead of adding one.
        if (same_url) free_location(current);
    } else {
        tv = ses->root;
        node = alloc_location();
        push_location(node, &ses->history_first, &ses->history_last);
        release_document_view(tv);
        show_location(tv, node);
        // The name moves from the session to the node without a copy. The session's pointer must
        // be cleared, or the string would be freed twice.
        if (ses->window_target) {
            node->frame_name = ses->window_target;
            ses->window_target = nullptr;
        }
        // A page refreshing to itself replaces its entry: the history does not grow on every refresh.
        if (refresh && current && current->url && !std::strcmp(current->url, request->current_url))
            free_location(current);
    }
    node->vs->document_kind = document_kind;
    // The request and the fragment change owner from the session to the view. loading is set to
    // null rather than dropped, since dropping it would end the request that the view now holds.
    ses->action = nullptr;
    tv->request = request;
    ses->loading = nullptr;
    free_string(&tv->fragment);
    tv->fragment = ses->fragment;
    ses->fragment = nullptr;
    free_string(&node->url);
    free_string(&node->referer);
    // This is the URL the request ended up at, which can differ from the one first asked for.
    // go_history loads it again later, and the checks for a repeated URL compare with it.
    node->url = mem_strdup(request->current_url);
    node->referer = copy_or_null(request->referer);
    request->upcall = view_request_upcall;
    request->upcall_data = tv;
    // The report that led here went to the session, so the view's upcall is run once by hand to
    // handle the state already reached.
    view_request_upcall(request, tv);
    if (ses->root->first_child) redraw_document(ses);
}

static void ses_go_backward_step(load_request *request, session *ses) {
    ses_go_backward(request, ses);
}

// Positive steps go back, negative ones forward. The lists stay as they are until the document
// arrives and ses_go_backward moves the entries, so a failed load leaves the history unchanged.
void go_history(session *ses, int steps) {
    if (!steps) return;
    ses->cache_mode = 1;
    if (cancel_session_load(ses)) return;
    location *entry = nullptr;
    if (steps > 0) {
        // history_first is the current location, so one step back is its successor. The forward
        // list does not hold the current location, which is why -1 means its very first entry and
        // the loop below starts at 1.
        entry = ses->history_first;
        for (int i = 0; i < steps && entry; ++i) entry = entry->next;
    } else {
        entry = ses->forward_first;
        for (int i = 1; i < -steps && entry; ++i) entry = entry->next;
    }
    // More steps than there are entries run off the list and do nothing.
    if (!entry || !entry->url) return;
    ses->action = ses_go_backward_step;
    ses->history_steps = steps;
    char *url = mem_strdup(entry->url);
    char *referer = copy_or_null(entry->referer);
    // The entry is fetched with cache mode 0 and the access value 3, the same value that
    // follow_url gives a typed URL.
    start_load_request(ses->term, url, referer, 0, 0, 3, session_request_upcall, ses, &ses->loading);
    mem_free(url);
    free_string(&referer);
}

void ses_go_backward(load_request *request, session *ses) {
    const int steps = ses->history_steps;
    if (!steps) internal_error("ses_go_backward: wtd_num_steps is zero");
    free_string(&ses->search_text);
    release_document_view(ses->root);
    // With the history C, B, A and two steps, C is pushed and then B, leaving A current and B, C
    // forward, nearest first. For a given sign just one of the two loops runs, as the bound of the
    // other is negative.
    for (int i = 0; i < steps; ++i) {
        location *l = ses->history_first;
        if (!l) internal_error("ses_go_backward: session history disappeared");
        unlink_location(l, &ses->history_first, &ses->history_last);
        push_location(l, &ses->forward_first, &ses->forward_last);
    }
    for (int i = 0; i < -steps; ++i) {
        location *l = ses->forward_first;
        if (!l) internal_error("ses_go_backward: session forward history disappeared");
        unlink_location(l, &ses->forward_first, &ses->forward_last);
        push_location(l, &ses->history_first, &ses->history_last);
    }
    if (!ses->history_first) internal_error("ses_go_backward: session history disappeared");
    // The entry was moved, not copied, so its view state and sublocations are those it had when it
    // was left.
    show_location(ses->root, ses->history_first);
    ses->action = nullptr;
    ses->root->request = request;
    ses->loading = nullptr;
    free_string(&ses->root->fragment);
    ses->root->fragment = ses->fragment;
    ses->fragment = nullptr;
    request->upcall = view_request_upcall;
    request->upcall_data = ses->root;
    view_request_upcall(request, ses->root);
}

void reload_session(session *ses, int level) {
    // A level of -1 asks for one more than the last: after a load with mode 1 the first reload
    // uses 2 and the next 3. follow_url and go_history set the mode anew.
    if (level == -1) level = ses->cache_mode + 1;
    ses->cache_mode = level;
    reload_view(ses->root, level);
}

char *format_size_text(long long n) {
    char buffer[48];
    if (n < 1000) {
        std::snprintf(buffer, sizeof buffer, "%lld B", n);
        return mem_strdup(buffer);
    }
    long long unit = 1000;
    char prefix = 'k';
    if (n >= 1000000000LL) {
        unit = 1000000000LL;
        prefix = 'G';
    } else if (n >= 1000000) {
        unit = 1000000;
        prefix = 'M';
    }
    // Units are powers of 1000 and the result is cut, not rounded. Below ten units one decimal is
    // shown: 1999 has whole 1 and 999 * 10 / 1000 = 9, so "1.9 kB", while 15300 gives "15 kB".
    const long long whole = n / unit;
    if (whole < 10)
        std::snprintf(buffer, sizeof buffer, "%lld.%lld %cB", whole, n % unit * 10 / unit, prefix);
    else
        std::snprintf(buffer, sizeof buffer, "%lld %cB", whole, prefix);
    return mem_strdup(buffer);
}

// Takes over the new string and frees the old one, so the argument must be separately allocated
// and not the text already held.
static void set_status_text(session *ses, char *text) {
    if (ses->status_text) mem_free(ses->status_text);
    ses->status_text = text;
}

// Appends to an owned string.
static void add_text(char **s, const char *more) {
    // The appended text must not lie inside the string itself, as the reallocation may move it.
    // The copy of b + 1 bytes brings the terminating zero along.
    const std::size_t a = std::strlen(*s), b = std::strlen(more);
    *s = static_cast<char *>(mem_realloc(*s, checked_sum_size(a + 1, b)));
    std::memcpy(*s + a, more, b + 1);
}

static void add_size(char **s, long long n) {
    char *t = format_size_text(n);
    add_text(s, t);
    mem_free(t);
}

void update_status_line(session *ses) {
    terminal *term = ses->term;
    load_request *r = ses->loading;
    document_view *active = active_frame(ses);
    // A load in progress takes precedence; otherwise the line tells about the active frame's
    // request.
    if (!r && active) r = active->request;
    if (!r) {
        set_status_text(ses, mem_strdup(""));
        return;
    }
    const int state = r->status.state;
    // With the document complete, the line describes the selected link, or is empty if there is
    // none.
    if (state == state_ok) {
        char *text = nullptr;
        if (active)
            if (current_link(active)) text = describe_link(ses);
        set_status_text(ses, text ? text : mem_strdup(""));
        return;
    }
    const transfer_progress *p = r->status.progress;
    // Speeds appear only after 100 ms, so the number of 100 ms steps used as divisor below is at
    // least 1. Before that the plain state text is shown.
    if (state == state_transferring && p && p->elapsed_ms > 99) {
        char *s = mem_strdup(translate_text(text_received, term));
        add_text(&s, " ");
        add_size(&s, p->position);
        // A negative size means that the total is not known, and the "of" part is left out.
        if (p->size >= 0) {
            add_text(&s, " ");
            add_text(&s, translate_text(text_size_of, term));
            add_text(&s, " ");
            add_size(&s, p->size);
        }
        add_text(&s, ", ");
        // From 20 seconds on the speed is labelled as an average, and a current speed follows it.
        const bool long_transfer = p->elapsed_ms > 19999;
        if (long_transfer) {
            add_text(&s, translate_text(text_speed_avg, term));
            add_text(&s, " ");
        }
        // Despite its name this counts tenths of a second. 50000 bytes in 2500 ms give 25 steps,
        // and 50000 * 10 / 25 = 20000, shown as "20 kB/s".
        const unsigned long long hundredths = p->elapsed_ms / 100;
        add_size(&s, hundredths ? static_cast<long long>(static_cast<unsigned long long>(p->position) * 10 /
                                                         hundredths)
                                : 0);
        add_text(&s, "/s");
        if (long_transfer) {
            // The current speed uses the recent samples alone, not the total: their sum divided by
            // 10 is printed as the rate per second.
            long long window = 0;
            for (std::int64_t sample : p->samples) window += sample;
            add_text(&s, ", ");
            add_text(&s, translate_text(text_speed_cur, term));
            add_text(&s, " ");
            add_size(&s, window / 10);
            add_text(&s, "/s");
        }
        set_status_text(ses, s);
        return;
    }
    set_status_text(ses, mem_strdup(translate_text(state_text(state, term), term)));
}

// Paints and flushes at once, so the text is visible before the caller goes on. It lasts until the
// next update_status_line replaces it.
void show_status_text(session *ses, const char *text) {
    set_status_text(ses, mem_strdup(translate_text(text, ses->term)));
    terminal *term = ses->term;
    // Captures nothing and gets the session through the data pointer, so that it fits both
    // paint_in_window and the direct call.
    auto paint = [](terminal *t, void *data) {
        auto *s = static_cast<session *>(data);
        fill_cells(t, 0, t->height - 1, t->width, 1, ' ', session_line_attribute(s));
        put_text_cells(t, 0, t->height - 1, t->width, s->status_text, 0x38);
    };
    if (ses->window)
        paint_in_window(ses->window, paint, ses);
    else
        paint(term, ses);
    flush_terminal(term);
}

bool braille_terminal(const terminal *term) {
    return term && term->profile && term->profile->braille;
}

unsigned char session_default_attribute(const session *ses) {
    if (!colour_terminal(ses->term)) return make_cell_attribute(7, 0);
    return make_cell_attribute(ses->html.html_text_color, ses->html.html_background_color);
}

unsigned char session_line_attribute(const session *ses) {
    // The proxies-only mode shows in the lines: on a colour terminal text and background colours
    // change places, on others a different fixed attribute is used.
    if (!colour_terminal(ses->term)) return only_proxies ? 0x38 : 7;
    if (only_proxies) return make_cell_attribute(ses->html.html_background_color, ses->html.html_text_color);
    return make_cell_attribute(ses->html.html_text_color, ses->html.html_background_color);
}

static void paint_session_lines(terminal *term, void *data) {
    auto *ses = static_cast<session *>(data);
    const unsigned char line = session_line_attribute(ses);
    fill_cells(term, 0, term->height - 1, term->width, 1, ' ', line);
    if (ses->status_text) put_text_cells(term, 0, term->height - 1, term->width, ses->status_text, 0x38);
    // Without colour the title keeps attribute 7, so there the proxies-only mode is seen on the
    // status line alone.
    const unsigned char title_attribute = colour_terminal(term) ? line : 7;
    fill_cells(term, 0, 0, term->width, 1, ' ', title_attribute);
    if (char *title = title_line_text(ses)) {
        // Bytes and characters are counted separately: the drawing call takes the byte length, the
        // position needs the characters. A title of 20 characters on 80 columns starts at 59 and
        // ends at 78, leaving the last column blank; on a braille terminal it starts at the left
        // edge.
        const int n = static_cast<int>(std::strlen(title));
        const int chars = text_length_in_chars(terminal_code_page(term), title);
        const int x = braille_terminal(term) ? 0 : term->width - 1 - chars;
        put_text_cells(term, x, 0, n, title, title_attribute);
        mem_free(title);
    }
}

void update_window_title(session *ses) {
    terminal *term = ses->term;
    if (ses->window)
        paint_in_window(ses->window, paint_session_lines, ses);
    else
        paint_session_lines(term, ses);
    const formatted_document *d = ses->root ? ses->root->document : nullptr;
    char *title;
    if (d && d->title && *d->title) {
        // Nine bytes are the eight of "Norvo - " and the terminating zero.
        title = static_cast<char *>(mem_alloc(checked_sum_size(9, std::strlen(d->title))));
        std::strcpy(title, "Norvo - ");
        std::strcat(title, d->title);
    } else {
        title = mem_strdup("Norvo");
    }
    update_terminal_title(term, title);
    // The braille request puts the cursor on the title line for 1 and on the status line for 2. It
    // comes after the painting, so that drawing does not leave the cursor elsewhere.
    if (ses->braille_request == 1) place_cursor(term, 0, 0, 0, 0);
    if (ses->braille_request == 2) place_cursor(term, 0, term->height - 1, 0, term->height - 1);
}

char *copy_current_url(session *ses, char *buffer, int size) {
    // Null also covers a current entry whose URL is not set. Text longer than the buffer is cut to
    // size - 1 bytes and still ends in a zero.
    if (!ses->history_first || !ses->history_first->url || size <= 0) return nullptr;
    char *shown = host_for_display(ses->term, ses->history_first->url, 0);
    const char *text = shown ? shown : ses->history_first->url;
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s", text);
    if (shown) mem_free(shown);
    return buffer;
}

char *copy_current_title(document_view *view, char *buffer, int size) {
    if (!view || !view->document || size <= 0) return nullptr;
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s", view->document->title ? view->document->title : "");
    return buffer;
}

int active_frame_access(session *ses) {
    document_view *v = active_frame(ses);
    return v && v->request ? url_access_class(v->request->current_url) : 0;
}

// The order matters: the load is stopped first so that it cannot commit a document into a session
// being emptied, and the root view lets go of its document and location before the cached
// documents and the history are freed.
void clear_session(session *ses) {
    cancel_session_load(ses);
    release_document_view(ses->root);
    while (formatted_document *d = ses->cache_first) {
        ses->cache_first = d->next;
        free_formatted_document(d);
    }
    ses->cache_last = nullptr;
    free_history(&ses->history_first, &ses->history_last);
    free_history(&ses->forward_first, &ses->forward_last);
    free_string(&ses->search_text);
}

void free_session(session *ses) {
    abort_session_program_downloads(ses);
    // Stops the load, which redraws the status and title lines, so the root view must still exist
    // here. The redraw also allocates a new status text, so status_text has to be freed
    // afterwards.
    clear_session(ses);
    free_document_view(ses->root);
    ses->root = nullptr;
    free_string(&ses->status_text);
    free_string(&ses->url_to_save);
    free_string(&ses->last_search_text);
    free_string(&ses->image_map_url);
    free_string(&ses->image_map_target);
    free_string(&ses->window_target);
    drop_load_request(&ses->pending);
    free_string(&ses->program);
    unlink_session(ses);
    mem_free(ses);
}

} // namespace norvo
