// The list-editor modes of consoletest: "listedit block", "listedit assoc" and "listedit ext" fill
// that list with a few items and open its editor on the real console. The root window shows the
// list's items (one per line) and its modified flag each time the editor closes; "o" opens the
// editor again, "q" quits.
#pragma once

#include "console_program.h"

#include <cstdio>
#include <cstring>

#include "console/dos_console.h"
#include "console/input_side.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "core/codepages.h"
#include "core/errors.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/os.h"
#include "core/texts.h"
#include "dialogs/list_editor.h"
#include "dialogs/message_box.h"
#include "net/block_list.h"
#include "net/programs.h"

namespace list_editor_scenarios {

using namespace norvo;

// Null until run sets it. draw_root, open_editor and fill_list rely on it being set, and fill_list
// tells the lists apart by the address of their spec.
inline list_editor_spec *chosen = nullptr;
inline const char *list_name = "";

// Null for an unknown name, which handles uses to turn the mode down.
inline list_editor_spec *spec_by_name(const char *name) {
    if (!std::strcmp(name, "block")) return &block_list_spec;
    if (!std::strcmp(name, "assoc")) return &assoc_list_spec;
    if (!std::strcmp(name, "ext")) return &ext_list_spec;
    return nullptr;
}

// The last branch needs no test, since spec_by_name knows just these three lists.
inline void fill_list() {
    if (chosen == &block_list_spec) {
        // Each goes to the front: the list shows them in the other order.
        for (const char *pattern : {"*.gif", "http://ads.example/*", "*banner*"})
            add_block_pattern(nullptr, pattern);
    } else if (chosen == &assoc_list_spec) {
        // One struct serves for both associations: the second call changes only the label, types
        // and program, so the run flags and the system id carry over to "Player". The casts are
        // there because the fields are not const.
        association_entry a = {};
        a.label = const_cast<char *>("Viewer");
        a.content_types = const_cast<char *>("application/pdf");
        a.program = const_cast<char *>("viewer %");
        a.run_on_terminal = a.run_in_xwindow = a.block_terminal = 1;
        a.system_id = this_system_id;
        store_association(&a);
        a.label = const_cast<char *>("Player");
        a.content_types = const_cast<char *>("audio/mpeg,audio/x-wav");
        a.program = const_cast<char *>("play %");
        store_association(&a);
    } else {
        for (auto [extensions, type] :
             {std::pair{"txt", "text/plain"}, std::pair{"tar.gz,tgz", "application/x-tar"}}) {
            extension_entry e = {};
            e.extensions = const_cast<char *>(extensions);
            e.content_type = const_cast<char *>(type);
            store_extension(&e);
        }
    }
}

inline void draw_root(terminal *term, void *) {
    char line[160];
    fill_cells(term, 0, 0, term->width, term->height, ' ', make_cell_attribute(7, 0));
    std::snprintf(line, sizeof line, "consoletest listedit %s: o opens again, q quits; modified=%d",
                  list_name, chosen->modified);
    put_text_cells(term, 0, 0, term->width, line, make_cell_attribute(15, 0));
    int row = 2;
    // The list is circular with head as a sentinel that is no item itself, so the walk ends on
    // coming back to it. The row limit keeps the last row for the cursor: on 25 rows items can
    // fill rows 2 to 23.
    for (list_item *p = chosen->head->next; p != chosen->head && row < term->height - 1; p = p->next, ++row) {
        // The text belongs to the caller, so it is copied into line and then freed in each round.
        // A null text shows as an empty item.
        char *text = chosen->item_text(term, p, 0);
        std::snprintf(line, sizeof line, "item: %s", text ? text : "");
        if (text) mem_free(text);
        put_text_cells(term, 0, row, term->width, line, make_cell_attribute(7, 0));
    }
    place_cursor(term, 0, term->height - 1, 0, term->height - 1);
}

inline void open_editor(terminal *term) {
    open_list_window(chosen, chosen->head, term, nullptr);
}

// Adapts open_editor to the void pointer signature of the deferred call.
inline void open_editor_later(void *term) {
    open_editor(static_cast<terminal *>(term));
}

inline void root_handler(ui_window *window, input_event *event, int) {
    terminal *term = window->term;
    switch (event->kind) {
    case event_start:
        paint_in_window(window, draw_root, nullptr);
        // Deferred so that the root window is on the stack before the editor opens over it.
        schedule_deferred_call(open_editor_later, term);
        break;
    case event_redraw:
    case event_resize:
        paint_in_window(window, draw_root, nullptr);
        break;
    case event_key:
        if (event->x == 'q' && !event->y)
            schedule_terminal_close(term);
        else if (event->x == 'o' && !event->y)
            open_editor(term);
        break;
    default:
        break;
    }
}

// The block list is initialised before fill_list can add to it, and the list is filled before the
// terminal opens, so the first paint and the editor already find the items.
inline void start_up() {
    init_utf8_codepage_index();
    init_dialog_toolkit();
    init_block_list();
    fill_list();
    console_program::open_console_terminal(root_handler);
}

// Frees the block list and the type lists whichever one was chosen, as start_up initialises the
// block list in every mode.
inline void release() {
    free_block_list();
    free_type_lists();
    done_dialog_toolkit();
    free_translations();
    free_clipboard_text();
}

// The argc test comes first so that argv[2] is read only when it exists.
inline bool handles(int argc, char **argv) {
    return argc > 2 && !std::strcmp(argv[1], "listedit") && spec_by_name(argv[2]);
}

// Expects arguments that handles has accepted; otherwise chosen would be null when the list is
// drawn.
inline int run(char **argv) {
    chosen = spec_by_name(argv[2]);
    list_name = argv[2];
    return console_program::run(argv, start_up, release);
}

} // namespace list_editor_scenarios
