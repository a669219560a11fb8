// The record of settings a document is formatted with: 32 words, shared by the formatter, the
// document views and the character conversion (which reads the output code page and the document
// kind to decide whether character references are decoded).
#pragma once

namespace norvo {

// Document kinds (word 17).
constexpr int document_kind_html = 0;
constexpr int document_kind_plain_text = 1;
constexpr int document_kind_image = 2;

struct format_options {
    int view_width;           // 0
    int view_height;          // 1
    int view_x;               // 2
    int view_y;               // 3
    int scrolling;            // 4
    int colour_mode;          // 5
    int output_codepage;      // 6
    int assumed_codepage;     // 7
    int hard_assume;          // 8
    int braille_markers;      // 9
    int tables;               // 10
    int frames;               // 11
    int break_long_lines;     // 12
    int images;               // 13
    int image_names;          // 14
    int margin;               // 15
    int unused_16;            // 16
    int document_kind;        // 17
    int numbered_links;       // 18
    int table_order;          // 19
    int auto_refresh;         // 20
    int text_colour;          // 21
    int background_colour;    // 22
    int link_colour;          // 23
    char *frame_name;         // 24, owned
    int font_size;            // 25
    int display_images;       // 26
    int image_scale;          // 27
    int bare_image_autoscale; // 28
    int unused_29;            // 29
    int unused_30;            // 30
    int document_codepage;    // 31, chosen by the formatter; not compared
};

} // namespace norvo
