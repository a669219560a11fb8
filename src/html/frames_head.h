// What a document says about other documents: FRAMESET and FRAME (frame layouts for the renderer, or
// lines of hyperlink entries when frames are off), IFRAME, LINK relations shown as lines or
// prefetched, META properties that stand for images, and the head pre-scan that collects the title,
// the BODY background, the META charset and http-equiv fields before formatting.
#pragma once

namespace norvo {

void handle_frameset(const char *attributes);
void handle_frame(const char *attributes);
void handle_iframe(const char *attributes);
void handle_link(const char *attributes);
void handle_meta(const char *attributes);

// Most columns or rows a frameset takes from a page; more items are dropped.
constexpr int frame_size_item_limit = 256;
// Deepest nesting of framesets laid out; deeper ones are ignored.
constexpr int frameset_nesting_limit = 16;

// Divides total cells (clamped to 1..10000) among the comma-separated sizes of a "cols" or "rows"
// value ("%" of the total, "*" weights, pixels of the given cell unit). Gives a new array the caller
// frees and at most frame_size_item_limit items.
void parse_frame_sizes(const char *text, int total, int unit, int **sizes, int *count);

// Prefetches of LINK: at most this many per document, each URL once, http and https only.
constexpr int prefetch_limit = 4;
// Tests see the prefetches instead of the scheduler.
void set_prefetch_hook_for_tests(void (*hook)(const char *url, const char *referer));
// Forgets which document's prefetches were made (the next formatting starts afresh).
void forget_prefetches();

// Appends an LF and then "Name: value\r\n" lines for META charset and http-equiv to the header text
// (a growable string); fills the outputs it is given (new strings the caller frees; the title is empty
// when there is none, background and bgcolor null when absent).
void prescan_head(const char *start, const char *end, char **header, int *header_length, char **title,
                  char **background, char **bgcolor, int *pre_wrap);

} // namespace norvo
