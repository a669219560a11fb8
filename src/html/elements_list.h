// Lists, images and the one-line hyperlink entries that several elements write.
#pragma once

namespace norvo {

void handle_img(const char *attributes); // IMG and IMAGE

// A line of its own: the label outside the hyperlink, then the text as a hyperlink to the URL
// (resolved against the base URL) in the given target frame. The label may be null.
void put_link_line(const char *label, const char *text, const char *url, const char *target);

} // namespace norvo
