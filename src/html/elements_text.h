// Handlers of the elements that change how text looks or where it stands, and of the elements whose
// content is hidden. Each receives the attribute area of its tag and works on the top element entry.
#pragma once

namespace norvo {

struct element_state;

void handle_bold(const char *attributes);
void handle_italic(const char *attributes);
void handle_underline(const char *attributes);
void handle_fixed(const char *attributes);
void handle_invert(const char *attributes);
void handle_sup(const char *attributes);
void handle_sub(const char *attributes);
void handle_font(const char *attributes);
void handle_body(const char *attributes);
void handle_base(const char *attributes);
void handle_a(const char *attributes);
void handle_p(const char *attributes);
void handle_center(const char *attributes);
void handle_h1(const char *attributes);
void handle_h2(const char *attributes);
void handle_h3(const char *attributes);
void handle_h4(const char *attributes);
void handle_h5(const char *attributes);
void handle_h6(const char *attributes);
void handle_address(const char *attributes);
void handle_blockquote(const char *attributes);
void handle_pre(const char *attributes);
void handle_div(const char *attributes);
void handle_span(const char *attributes);
void handle_br(const char *attributes);
void handle_hr(const char *attributes);
// TABLE, TR, TD and TH when the table is not laid out.
void handle_table(const char *attributes);
void handle_tr(const char *attributes);
void handle_td(const char *attributes);
void handle_th(const char *attributes);
void handle_title(const char *attributes);
void handle_script(const char *attributes);
void handle_noscript(const char *attributes);
void handle_style(const char *attributes);
void handle_noframes(const char *attributes);
void hide_element_content(const char *attributes);

// A colour name (ignoring case) or "#RRGGBB", "RRGGBB", "#RGB", "RGB": 0 and the colour set as
// 0xRRGGBB, or -1 and the colour unchanged.
int parse_colour_text(const char *text, int *colour);
// The colour of an attribute when the format options read colours at all; -1 and no change else.
int colour_attribute(const char *attributes, const char *name, int *colour);
// "bgcolor" when the format options read background colours; -1 and no change else.
int bgcolor_attribute(const char *attributes, int *colour);

void apply_align_attribute(const char *attributes);
void use_link_colour();
// Lowers a width to the room for text of the top entry, never below 6.
void clip_to_text_width(int *width);
// Holds an entry's left margin at two thirds of its width (of the page width inside tables), so that
// deep nesting leaves the text room.
void cap_left_margin(element_state *e);

} // namespace norvo
