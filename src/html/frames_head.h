// What a document says about other documents: the head pre-scan that collects the title, the BODY
// background, the META charset and http-equiv fields before formatting. Frames and LINK come later.
#pragma once

namespace norvo {

// Appends an LF and then "Name: value\r\n" lines for META charset and http-equiv to the header text
// (a growable string); fills the outputs it is given (new strings the caller frees; the title is empty
// when there is none, background and bgcolor null when absent).
void prescan_head(const char *start, const char *end, char **header, int *header_length, char **title,
                  char **background, char **bgcolor, int *pre_wrap);

} // namespace norvo
