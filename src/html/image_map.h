// Client-side image maps offered as a menu: the MAP named by a URL's fragment found in the document
// source, its AREA and A elements turned into menu rows (duplicate targets once).
#pragma once

#include "dialogs/menu.h"

namespace norvo {

struct pointer_list;

// One row's target; owned, with its strings, by the menu's pointer list.
struct map_area {
    char *url; // resolved, or null
    char *target;
    char *label; // or null
    char *shape, *coords;
    char *onclick, *ondblclick, *onmousedown, *onmouseup, *onmouseover, *onmouseout, *onmousemove;
};

// The view settings the document's code page is chosen with.
struct map_codepage_settings {
    int assumed_page;
    int hard_assume;
    int output_page;
};

// 0 with a menu (rows end with a zeroed row; every string, area and the row array are registered in
// the pointer list, which the caller frees when the menu closes), -1 without one (nothing to free).
int image_map_menu(const char *header, const char *start, const char *end, const char *map_name,
                   menu_entry **rows, pointer_list **pointers, const char *base_url,
                   const char *default_target, const map_codepage_settings &pages);

// 0 when both are null or equal strings.
int strings_differ(const char *a, const char *b);

// What choosing a row does (the row's item data is its map_area): the session registers it at
// start-up; until then choosing does nothing.
void set_map_area_function(menu_function function);

} // namespace norvo
