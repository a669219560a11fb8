// The main menu bar. Stand-ins until it exists.
#include "view/main_menu.h"

namespace norvo {

void open_main_menu(session *, int) {}

bool main_menu_hotkey(session *, const input_event *) {
    return false;
}

void main_menu_mouse(session *, const input_event *) {}

} // namespace norvo
