// Dialog layout: measuring and placing texts, button rows, check boxes, fields and item groups,
// centring and framing a dialog, and the message-box, input, check-box and group layouts. All texts
// are translated for the dialog's terminal before they are measured.
#include "dialogs/dialog_layout.h"

#include <climits>
#include <cstring>

#include "core/memory.h"
#include "core/strings.h"
#include "core/texts.h"
#include "dialogs/menu.h"

namespace norvo {

namespace {

constexpr unsigned char dialog_attribute = 56;
constexpr unsigned char braille_dialog_attribute = 7;
constexpr unsigned char title_attribute = 7;
// This bit lies outside the five that centres tests: 0x20 & 31 is 0, so a text with this alignment
// is set flush left, and wrap_text_rows keeps the caller's width for it on a braille terminal.
constexpr int align_keep_width = 0x20;

// The measuring pass has no terminal to draw on, so braille behaviour and translations must come
// from the dialog's window. The drawing terminal stands in when there is no dialog or it has no
// window yet.
terminal *owner_terminal(dialog_state *dialog, terminal *draw) {
    return dialog && dialog->window ? dialog->window->term : draw;
}

unsigned char text_attribute(terminal *term) {
    return is_braille_terminal(term) ? braille_dialog_attribute : dialog_attribute;
}

// The low five bits hold the alignment and the value 1 centres. Higher bits are flags that do not
// disturb the test: 0x21 still centres.
bool centres(int align) {
    return (align & 31) == 1;
}

int text_length(terminal *term, const char *text) {
    return static_cast<int>(std::strlen(translate_text(text, term)));
}

int caption_length(terminal *term, const dialog_item_state &item) {
    return text_length(term, item.spec->label);
}

// A null value is skipped, which lets the drawing pass hand in null for a width it no longer
// needs.
void raise(int *value, int to) {
    if (value && *value < to) *value = to;
}

int min_int(int a, int b) {
    return a < b ? a : b;
}

// The message-box text: its translated pieces joined; the caller frees it.
char *joined_text_pieces(terminal *term, const char *const *pieces) {
    char *text = str_new();
    int length = 0;
    // The array ends with a null piece, and a null array gives an empty string. Every piece is
    // translated by itself before joining, so a piece must match a whole translatable text.
    for (int i = 0; pieces && pieces[i]; ++i) str_append(&text, &length, translate_text(pieces[i], term));
    return text;
}

int count_labels(const char *const *labels) {
    int n = 0;
    while (labels && labels[n]) ++n;
    return n;
}

// Widths of a group item: measuring counts a check box 4 cells, placing 3; the widest-item
// measure gives a field one cell more than its data.
enum class group_measure { sum, widest, placing };

// While placing, a check box counts 3 because place_item_group adds the label and one blank: a
// 5-letter label makes 3 + 6 = 9 cells, the box with its gap in the first 4 and the label in the
// last 5. A button is its caption plus 4 cells of decoration.
int group_item_width(terminal *term, const dialog_item_state &item, group_measure how) {
    switch (item.spec->kind) {
    case item_checkbox:
        return how == group_measure::placing ? 3 : 4;
    case item_button:
        return caption_length(term, item) + 4;
    default:
        return item.spec->data_length + (how == group_measure::widest ? 1 : 0);
    }
}

} // namespace

int dialog_content_width(terminal *term, int widest_line_width, int widest_word_width, int minimum) {
    int d = widest_line_width;
    // On 80 columns the soft limit is 72 - 12 = 60 and the hard one 80 - 12 = 68. A 100-cell line
    // is brought down to 60 and will wrap; a 65-cell word lifts the width to 65 so that it is not
    // cut; a 75-cell word gets 68.
    int limit = term->width * 9 / 10 - 12;
    if (d > limit) d = limit;
    if (d < widest_word_width) d = widest_word_width;
    if (d > term->width - 12) d = term->width - 12;
    // The minimum is applied last and so wins even on a terminal too narrow for it, which keeps
    // the result positive for a positive minimum.
    if (d < minimum) d = minimum;
    return d;
}

void position_dialog(dialog_state *dialog, terminal *term) {
    // A braille dialog covers the whole terminal. Since content starts at x + 6 and is the width
    // less 12, the -6 and + 12 put it at column 0 with the full terminal width; y = -1 brings the
    // title line, drawn at y + 1, to row 0.
    if (is_braille_terminal(term)) {
        dialog->x = -6;
        dialog->y = -1;
        dialog->width = term->width + 12;
        dialog->height = term->height + 3;
        return;
    }
    // A dialog wider or taller than the screen keeps its top left corner (frame and title) on it.
    dialog->x = term->width > dialog->width ? (term->width - dialog->width) / 2 : 0;
    dialog->y = term->height > dialog->height ? (term->height - dialog->height) / 2 : 0;
}

void frame_dialog_content(dialog_state *dialog, terminal *term, int width, int rows) {
    // The 12 cells are three of margin, one of border and two of padding on both sides.
    dialog->width = width + 12;
    // The 4 rows are one of margin and one of border at top and bottom. The blank line above the
    // content is paid for by the spare row that place_button_rows counts after its last buttons.
    dialog->height = rows + 4;
    // The position must be known before the frame is drawn, and on a braille terminal this call
    // also replaces the size just set.
    position_dialog(dialog, term);
    draw_dialog_frame(dialog, term);
}

void draw_dialog_frame(dialog_state *dialog, terminal *term) {
    unsigned char attribute = text_attribute(term);
    // The fill covers the outer margin too and has to come first, as it would wipe out the border.
    // The title then goes over the top border line, with a blank at each end to part it from the
    // line.
    fill_cells(term, dialog->x, dialog->y, dialog->width, dialog->height, ' ', attribute);
    draw_box(term, dialog->x + 3, dialog->y + 1, dialog->width - 6, dialog->height - 2, attribute, 2);
    const char *title = translate_text(dialog->spec->title, term);
    int length = static_cast<int>(std::strlen(title));
    int at = dialog->x + (is_braille_terminal(term) ? 9 : (dialog->width - length) / 2);
    put_cell(term, at - 1, dialog->y + 1, ' ', title_attribute);
    put_text_cells(term, at, dialog->y + 1, length, title, title_attribute);
    put_cell(term, at + length, dialog->y + 1, ' ', title_attribute);
}

namespace {

// Wraps as wrap_dialog_text does; lines from row_limit on are neither drawn nor counted.
int wrap_text_rows(dialog_state *dialog, terminal *draw, const char *text, int x, int *row, int width,
                   int *widest, unsigned char attribute, int align, int row_limit) {
    terminal *term = owner_terminal(dialog, draw);
    bool braille = is_braille_terminal(term);
    // A braille terminal uses its full width for ordinary text. A check-box label starts 4 cells
    // in, so it asks to keep the narrower width it was given.
    if (braille && align != align_keep_width) width = term->width;
    // A 0-column terminal (or braille width 0) would never consume the text.
    if (width < 1) width = 1;
    int last_length = 0;
    const char *p = text;
    while (*p && *row < row_limit) {
        int length = 0, skip = 0, break_at = -1;
        // Looks for the end of one line. With width 5, "ab cdef" notes the blank at 2, reaches
        // cell 5 without an end, and goes back to the blank: the line is "ab", the blank is
        // skipped, and "cdef" starts the next line.
        for (int i = 0;; ++i) {
            // The end of the text or line is tested before the width, so a line of exactly the
            // width is not broken. An empty line has length 0 but skips its newline, which still
            // moves the text on.
            if (!p[i] || p[i] == '\n') {
                length = i;
                skip = p[i] ? 1 : 0;
                break;
            }
            // A blank in cell 0 is no break, as breaking there would give an empty line. The blank
            // just past the width is noted before the width test, so "abcde fgh" at width 5 breaks
            // after "abcde".
            if (p[i] == ' ' && i > 0) break_at = i;
            if (i == width) {
                if (break_at > 0) {
                    length = break_at;
                    skip = 1;
                } else {
                    // A word longer than the line is cut at the width with nothing skipped, so its
                    // remaining letters go on in the next line.
                    length = width;
                }
                break;
            }
        }
        raise(widest, length);
        if (draw) {
            int at = centres(align) && !braille ? x + (width - length) / 2 : x;
            put_text_cells(draw, at, *row, length, p, attribute);
        }
        last_length = length;
        p += length + skip;
        ++*row;
    }
    // This is the column just after the last line and one blank, where place_text_and_field may
    // put a field. An empty text uses no row and gives 1.
    return last_length + 1;
}

} // namespace

int wrap_dialog_text(dialog_state *dialog, terminal *draw, const char *text, int x, int *row, int width,
                     int *widest, unsigned char attribute, int align) {
    return wrap_text_rows(dialog, draw, text, x, row, width, widest, attribute, align, INT_MAX);
}

void sum_button_widths(terminal *term, dialog_item_state *buttons, int n, int *width) {
    if (is_braille_terminal(term)) *width = term->width;
    int total = 0;
    // Each button is its caption plus 4, with 2 more for the gap, and the gap after the last one
    // is taken off below. For "OK" and "Cancel" that is 8 + 12 - 2 = 18. With no buttons the sum
    // is -2, which cannot raise a width of 0 or more.
    for (int i = 0; i < n; ++i) total += caption_length(term, buttons[i]) + 6;
    raise(width, total - 2);
}

void widest_button(terminal *term, dialog_item_state *buttons, int n, int *width) {
    if (is_braille_terminal(term)) *width = term->width;
    for (int i = 0; i < n; ++i) raise(width, caption_length(term, buttons[i]) + 4);
}

void place_button_rows(dialog_state *dialog, terminal *draw, dialog_item_state *buttons, int n, int x,
                       int *row, int width, int *widest, int align) {
    terminal *term = owner_terminal(dialog, draw);
    if (is_braille_terminal(term)) width = term->width;
    int i = 0;
    while (i < n) {
        // The first button of a row is taken without a width test, so a button wider than the row
        // still gets a row and the loop moves on. More are added while they fit: "OK" and "Cancel"
        // need 6 + 2 + 10 = 18 cells, so they share a row at width 18 and take two rows at 17.
        int total = caption_length(term, buttons[i]) + 4;
        int j = i + 1;
        while (j < n && total + 2 + caption_length(term, buttons[j]) + 4 <= width) {
            total += 2 + caption_length(term, buttons[j]) + 4;
            ++j;
        }
        // The row is capped at the given width, so an oversized button cannot make the dialog
        // wider than was allowed.
        raise(widest, min_int(width, total));
        // Placing buttons stores their position and width in the items and writes no cells to the
        // terminal.
        if (draw) {
            int at = centres(align) ? x + (width - total) / 2 : x;
            for (int k = i; k < j; ++k) {
                buttons[k].x = at;
                buttons[k].y = *row;
                buttons[k].width = caption_length(term, buttons[k]) + 4;
                at += buttons[k].width + 2;
            }
        }
        *row += 2;
        i = j;
    }
}

// Raises the width to the longest run of the translated text between separators (braille: the
// terminal's width).
static void widest_run(terminal *term, const char *text, const char *separators, int *width) {
    if (is_braille_terminal(term)) *width = term->width;
    const char *t = translate_text(text, term);
    // Neighbouring separators give runs of length 0, which raise nothing. The test for the final
    // zero comes before the step over the separator, so the pointer does not run past the end.
    while (true) {
        int n = static_cast<int>(std::strcspn(t, separators));
        raise(width, n);
        if (!t[n]) break;
        t += n + 1;
    }
}

void widest_line(terminal *term, const char *text, int *width) {
    widest_run(term, text, "\n", width);
}

void widest_word(terminal *term, const char *text, int *width) {
    widest_run(term, text, " \n", width);
}

void measure_text_and_buttons(terminal *term, const char *text, dialog_item_state *buttons, int n, int *line,
                              int *word) {
    widest_line(term, text, line);
    sum_button_widths(term, buttons, n, line);
    widest_word(term, text, word);
    widest_button(term, buttons, n, word);
}

void place_checkbox(dialog_state *dialog, terminal *draw, dialog_item_state *item, int x, int *row, int width,
                    int *widest, const char *label) {
    terminal *term = owner_terminal(dialog, draw);
    if (draw) {
        item->x = x;
        item->y = *row;
    }
    // The box and its gap take 4 cells, so the widest line so far is turned into label cells and
    // back: a 10-cell label against a widest of 20 is compared with 16 and leaves 20.
    int label_widest = widest ? *widest - 4 : 0;
    wrap_dialog_text(dialog, draw, translate_text(label, term), x + 4, row, width - 4,
                     widest ? &label_widest : nullptr, text_attribute(term), align_keep_width);
    if (widest) raise(widest, label_widest + 4);
}

void place_checkbox_column(dialog_state *dialog, terminal *draw, dialog_item_state *items, int n, int x,
                           int *row, int width, int *widest, const char *const *labels) {
    terminal *term = owner_terminal(dialog, draw);
    // The column is widened here because place_checkbox wraps its label with align_keep_width,
    // which stops the wrapping code from using the full braille width by itself.
    if (is_braille_terminal(term)) width = term->width;
    for (int i = 0; i < n; ++i) place_checkbox(dialog, draw, &items[i], x, row, width, widest, labels[i]);
}

void measure_checkbox_labels(terminal *term, const char *const *labels, int n, int *width,
                             void (*measure)(terminal *term, const char *text, int *width)) {
    for (int i = 0; i < n; ++i) {
        // Each label is measured from 0 in a separate variable, so that the 4 cells of the box are
        // added to that label alone and do not pile up from label to label.
        int w = 0;
        measure(term, labels[i], &w);
        raise(width, w + 4);
    }
}

void place_field(dialog_state *dialog, terminal *draw, dialog_item_state *item, int x, int *row, int width,
                 int *widest) {
    terminal *term = owner_terminal(dialog, draw);
    if (is_braille_terminal(term)) width = term->width;
    // A field longer than the row shows just the part that fits; data_length itself is left as it
    // is.
    int visible = min_int(item->spec->data_length, width);
    if (draw) {
        item->x = x;
        item->y = *row;
        item->width = visible;
    }
    raise(widest, visible);
    ++*row;
}

void place_text_and_field(dialog_state *dialog, terminal *draw, const char *label, dialog_item_state *item,
                          int x, int *row, int width, int *widest, unsigned char attribute, int align) {
    terminal *term = owner_terminal(dialog, draw);
    bool braille = is_braille_terminal(term);
    if (braille) width = term->width;
    int first_row = *row;
    int offset =
        wrap_dialog_text(dialog, draw, translate_text(label, term), x, row, width, widest, attribute, align);
    // On braille, the field shares the label's last line if more than 4 cells remain for it. At
    // width 40 a 10-cell label gives offset 11, so the field gets 29 cells; an offset of 36 sends
    // it to a row of its own. The row test rules out an empty label, which has no line to share.
    if (braille && *row > first_row && offset < width - 4) {
        // The field follows the label on its last line.
        if (draw) {
            item->x = x + offset;
            item->y = *row - 1;
            item->width = width - offset;
        }
        // The row already stands below the label's last line, so the shared line needs no further
        // step.
        return;
    }
    place_field(dialog, draw, item, x, row, width, widest);
}

void sum_group_widths(terminal *term, const char *const *labels, dialog_item_state *items, int n,
                      int *width) {
    if (is_braille_terminal(term)) *width = term->width;
    int total = 0;
    for (int i = 0; i < n; ++i)
        total += group_item_width(term, items[i], group_measure::sum) + text_length(term, labels[i]) + 2;
    // Two cells are added per item and one is taken off at the end, so the sum is at least what
    // place_item_group needs to keep the items on one row.
    raise(width, total - 1);
}

void widest_group_item(terminal *term, const char *const *labels, dialog_item_state *items, int n,
                       int *width) {
    if (is_braille_terminal(term)) *width = term->width;
    for (int i = 0; i < n; ++i)
        raise(width, group_item_width(term, items[i], group_measure::widest) + text_length(term, labels[i]));
}

void place_item_group(dialog_state *dialog, terminal *draw, const char *const *labels,
                      dialog_item_state *items, int n, int x, int *row, int width, int *widest) {
    terminal *term = owner_terminal(dialog, draw);
    bool braille = is_braille_terminal(term);
    if (braille) width = term->width;
    unsigned char attribute = text_attribute(term);
    int at = 0;
    for (int i = 0; i < n; ++i) {
        dialog_item_state &item = items[i];
        const char *label = translate_text(labels[i], term);
        int label_length = static_cast<int>(std::strlen(label));
        // A label is kept apart from its item by one blank; an empty label takes no cells at all.
        int label_cells = label_length + (*label ? 1 : 0);
        int total = group_item_width(term, item, group_measure::placing) + label_cells;
        // Braille shows one item per row. Elsewhere items fill a row until the next does not fit,
        // then go on two rows down, leaving a blank line between. An item at the start of a row is
        // not moved, however wide it is.
        if (braille) {
            if (i > 0) {
                ++*row;
                at = 0;
            }
        } else if (at > 0 && at + total > width) {
            *row += 2;
            at = 0;
        }
        if (draw) {
            bool checkbox = item.spec->kind == item_checkbox;
            // A check box stands before its label, which therefore starts 4 cells in. Fields and
            // buttons stand after their label.
            put_text_cells(draw, x + at + (checkbox ? 4 : 0), *row, label_length, label, attribute);
            item.x = x + at + (checkbox ? 0 : label_cells);
            item.y = *row;
            if (item.spec->kind == item_field || item.spec->kind == item_password)
                item.width = item.spec->data_length;
            else if (item.spec->kind == item_button)
                item.width = caption_length(term, item) + 4;
        }
        at += total;
        raise(widest, min_int(width, at));
        ++at;
    }
    // The last row is left even when there are no items, so an empty group still takes one row.
    ++*row;
}

// Complete layouts. Each measures first (rows from 0 unless stated), sizes the dialog to the widest
// content + 12 by the rows + 4, centres and frames it, then places and draws from x + 6.

void lay_out_message_box(dialog_state *dialog) {
    terminal *term = dialog->window->term;
    char *text = joined_text_pieces(term, static_cast<const char *const *>(dialog->spec->udata));
    int align = dialog->spec->align;
    dialog_item_state *buttons = dialog->items;
    int n = dialog->count;
    int line = 0, word = 0;
    measure_text_and_buttons(term, text, buttons, n, &line, &word);
    int width = dialog_content_width(term, line, word, 1);
    int row = 0, widest = 0;
    wrap_dialog_text(dialog, nullptr, text, 0, &row, width, &widest, 0, align);
    int text_rows = row;
    // One blank line parts the text from the buttons. The drawing pass below makes the same step,
    // and the two must stay equal or the frame will not fit the content.
    ++row;
    place_button_rows(dialog, nullptr, buttons, n, 0, &row, width, &widest, 1);
    // A box taller than the screen shows as much of its text as fits above its buttons, so that
    // the frame and the buttons stay on the screen (braille boxes scroll instead).
    int shown_rows = text_rows;
    if (!is_braille_terminal(term) && row + 4 > term->height) {
        // On 25 rows, a text of 30 lines with one row of buttons measures 30 + 1 + 2 = 33 rows, 37
        // with the frame. The cut is 12, so 18 lines are shown and the content becomes 21 rows,
        // which fills the 25 exactly.
        int cut = row + 4 - term->height;
        shown_rows = text_rows > cut ? text_rows - cut : 0;
        row -= text_rows - shown_rows;
    }
    // The frame takes the widest line found, which may be less than the width allowed. Wrapping
    // again at that smaller width gives the same lines: each of them fits it, and a word that did
    // not fit the larger width cannot fit now.
    frame_dialog_content(dialog, term, widest, row);
    row = dialog->y + 3;
    wrap_text_rows(dialog, term, text, dialog->x + 6, &row, widest, nullptr, text_attribute(term), align,
                   dialog->y + 3 + shown_rows);
    ++row;
    place_button_rows(dialog, term, buttons, n, dialog->x + 6, &row, widest, nullptr, 1);
    mem_free(text);
}

void lay_out_input_dialog(dialog_state *dialog) {
    terminal *term = dialog->window->term;
    bool braille = is_braille_terminal(term);
    const char *label = translate_text(static_cast<const char *>(dialog->spec->udata), term);
    int align = dialog->spec->align;
    dialog_item_state *field = &dialog->items[0];
    dialog_item_state *buttons = dialog->items + 1;
    int n = dialog->count - 1;
    int line = 0, word = 0;
    measure_text_and_buttons(term, label, buttons, n, &line, &word);
    raise(&line, field->spec->data_length);
    // The label may wrap, so the width is held to nine tenths of the terminal less the margins, 60
    // on 80 columns. The widest word or button is applied afterwards and can exceed that limit.
    int width = min_int(line, term->width * 9 / 10 - 12);
    raise(&width, word);
    // Starting from the width, not from 0, keeps the dialog at least that wide even if the label
    // wraps into shorter lines.
    int widest = width;
    // Measuring starts one row early outside braille because drawing starts at y + 2 there and at
    // y + 3 on braille. Both starts must be changed together to keep the height right.
    int row = braille ? 0 : -1;
    unsigned char attribute = text_attribute(term);
    place_text_and_field(dialog, nullptr, label, field, 0, &row, width, &widest, attribute, align);
    ++row;
    place_button_rows(dialog, nullptr, buttons, n, 0, &row, width, &widest, 1);
    frame_dialog_content(dialog, term, widest, row);
    row = dialog->y + (braille ? 3 : 2);
    place_text_and_field(dialog, term, label, field, dialog->x + 6, &row, widest, nullptr, attribute, align);
    ++row;
    place_button_rows(dialog, term, buttons, n, dialog->x + 6, &row, widest, nullptr, 1);
}

void lay_out_checkbox_dialog(dialog_state *dialog) {
    terminal *term = dialog->window->term;
    auto labels = static_cast<const char *const *>(dialog->spec->udata);
    // Taking the smaller count keeps both arrays within bounds if there are more labels than
    // items. The items after the check boxes are treated as buttons.
    int n = min_int(count_labels(labels), dialog->count);
    dialog_item_state *buttons = dialog->items + n;
    int nb = dialog->count - n;
    int line = 0, word = 0;
    measure_checkbox_labels(term, labels, n, &line, widest_line);
    sum_button_widths(term, buttons, nb, &line);
    measure_checkbox_labels(term, labels, n, &word, widest_word);
    widest_button(term, buttons, nb, &word);
    // The minimum of 5 leaves one cell for the label beside the 4 that the check box takes.
    int width = dialog_content_width(term, line, word, 5);
    int row = 0, widest = 0;
    place_checkbox_column(dialog, nullptr, dialog->items, n, 0, &row, width, &widest, labels);
    ++row;
    place_button_rows(dialog, nullptr, buttons, nb, 0, &row, width, &widest, 1);
    frame_dialog_content(dialog, term, widest, row);
    row = dialog->y + 3;
    place_checkbox_column(dialog, term, dialog->items, n, dialog->x + 6, &row, widest, nullptr, labels);
    ++row;
    place_button_rows(dialog, term, buttons, nb, dialog->x + 6, &row, widest, nullptr, 1);
}

void lay_out_group_dialog(dialog_state *dialog) {
    terminal *term = dialog->window->term;
    auto labels = static_cast<const char *const *>(dialog->spec->udata);
    // The last two items are the buttons and those before them form the group. With fewer than two
    // items the group is empty and whatever is there is laid out as buttons.
    int n = dialog->count >= 2 ? dialog->count - 2 : 0;
    dialog_item_state *buttons = dialog->items + n;
    int nb = dialog->count - n;
    int line = 0, word = 0;
    sum_group_widths(term, labels, dialog->items, n, &line);
    sum_button_widths(term, buttons, nb, &line);
    widest_group_item(term, labels, dialog->items, n, &word);
    widest_button(term, buttons, nb, &word);
    int width = dialog_content_width(term, line, word, 5);
    int row = 0, widest = 0;
    place_item_group(dialog, nullptr, labels, dialog->items, n, 0, &row, width, &widest);
    ++row;
    place_button_rows(dialog, nullptr, buttons, nb, 0, &row, width, &widest, 1);
    frame_dialog_content(dialog, term, widest, row);
    row = dialog->y + 3;
    place_item_group(dialog, term, labels, dialog->items, n, dialog->x + 6, &row, widest, nullptr);
    ++row;
    place_button_rows(dialog, term, buttons, nb, dialog->x + 6, &row, widest, nullptr, 1);
}

} // namespace norvo
