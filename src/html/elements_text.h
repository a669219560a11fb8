// Handlers of the elements that change how text looks or where it stands, and of the elements whose
// content is hidden. Each receives the attribute area of its tag and works on the top element entry.
#pragma once

namespace norvo {

void handle_a(const char *attributes);
void handle_br(const char *attributes);
void handle_title(const char *attributes);
void handle_script(const char *attributes);
void handle_noscript(const char *attributes);
void handle_style(const char *attributes);
void handle_noframes(const char *attributes);
void hide_element_content(const char *attributes);

void apply_align_attribute(const char *attributes);
void use_link_colour();

} // namespace norvo
