// The main menu bar and its menus. Stand-in until the menus exist: File, View, Link and Help with
// the rows the document view offers; Alt hotkeys and the mouse do not open it.
#pragma once

namespace norvo {

struct input_event;
struct session;

// Opens the menu bar with the entry selected (-1 none).
void open_main_menu(session *ses, int selected);
// Opens the menu bar without a selection and hands it the key as a hotkey: true when the key opened
// something (the bar is no longer the top window); false when the bar was closed again.
bool main_menu_hotkey(session *ses, const input_event *event);
// Opens the menu bar for a press on the top line and hands it the event.
void main_menu_mouse(session *ses, const input_event *event);

} // namespace norvo
