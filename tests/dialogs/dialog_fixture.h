// A terminal for dialog and menu tests: started at a chosen size, with helpers that send keys and
// mouse reports through the terminal pipe (so they reach the top window as typed), read screen rows
// back from the cells, and find the dialog or menu on top.
#pragma once

#include <gtest/gtest.h>
#include <string>
#include <string_view>

#include "console/terminal.h"
#include "console/terminal_fixture.h"
#include "core/os.h"
#include "core/texts.h"
#include "dialogs/dialog.h"
#include "dialogs/dialog_layout.h"
#include "dialogs/menu.h"
#include "dialogs/message_box.h"

namespace norvo::testing {

struct DialogFixture : ::testing::Test {
    terminal_fixture t;
    terminal_profile braille_profile{};

    void start(int columns = 80, int rows = 25) { t.start(columns, rows); }
    void SetUp() override { start(); }
    void TearDown() override { free_clipboard_text(); }

    // Makes the terminal a braille terminal (its profile copied with braille on).
    void make_braille() {
        braille_profile = *t.term->profile;
        braille_profile.braille = true;
        t.term->profile = &braille_profile;
    }

    void key(int code, int modifiers = 0) { t.send(wire_event(event_key, code, modifiers)); }
    void type(std::string_view text, int modifiers = 0) {
        for (char c : text) key(static_cast<unsigned char>(c), modifiers);
    }
    void mouse(int x, int y, int buttons) { t.send(wire_event(event_mouse, x, y, buttons)); }
    void click(int x, int y) {
        mouse(x, y, mouse_left);
        mouse(x, y, mouse_left | mouse_release);
    }
    void resize(int columns, int rows) { t.send(wire_event(event_resize, columns, rows)); }

    std::string row(int y) {
        std::string s;
        for (int x = 0; x < t.term->width; ++x) s += static_cast<char>(cell_at(t.term, x, y).character);
        return s;
    }
    std::string cells(int x, int y, int n) {
        return row(y).substr(static_cast<std::size_t>(x), static_cast<std::size_t>(n));
    }
    unsigned char attribute(int x, int y) { return cell_at(t.term, x, y).attribute; }

    ui_window *top() { return top_window(t.term); }
    dialog_state *top_dialog() {
        ui_window *w = top();
        return w->handler == dialog_window_handler ? static_cast<dialog_state *>(w->data) : nullptr;
    }
    popup_menu_state *top_popup() {
        ui_window *w = top();
        return w->handler == popup_menu_handler ? static_cast<popup_menu_state *>(w->data) : nullptr;
    }
    int window_count() {
        int n = 0;
        for (ui_window *w = top(); !is_window_stack_end(t.term, w); w = w->next) ++n;
        return n;
    }
    // The joined English texts of the message box on top, or "" when there is none.
    std::string top_message() {
        dialog_state *d = top_dialog();
        if (!d || d->spec->layout != lay_out_message_box) return "";
        std::string s;
        for (auto p = static_cast<const char *const *>(d->spec->udata); *p; ++p) s += english_text(*p);
        return s;
    }
    std::string top_title() {
        dialog_state *d = top_dialog();
        return d ? english_text(d->spec->title) : "";
    }
};

} // namespace norvo::testing
