// Lists with their markers and indentation, images and embedded objects, and the one-line hyperlink
// entries that several elements write.
#pragma once

namespace norvo {

void handle_ul(const char *attributes); // UL, DIR and MENU
void handle_ol(const char *attributes);
void handle_li(const char *attributes);
void handle_dl(const char *attributes);
void handle_dt(const char *attributes);
void handle_dd(const char *attributes);
void handle_img(const char *attributes); // IMG and IMAGE
void handle_object(const char *attributes);
void handle_embed(const char *attributes);
void handle_embedded_object(const char *attributes, bool is_object);

// A line of its own: the label outside the hyperlink, then the text as a hyperlink to the URL
// (resolved against the base URL) in the given target frame. The label may be null.
void put_link_line(const char *label, const char *text, const char *url, const char *target);

} // namespace norvo
