// Dialog layout: the measuring and placing blocks every layout shares (text wrapping, button rows,
// check boxes, fields, item groups), centring and the frame, and the four complete layouts. Each
// placing block runs twice: with no terminal to draw on it only measures, with one it also draws.
#pragma once

#include "dialogs/dialog.h"

namespace norvo {

// The width of a dialog's content from its widest line and widest word.
int dialog_content_width(terminal *term, int widest_line, int widest_word, int minimum);
void position_dialog(dialog_state *dialog, terminal *term);
void draw_dialog_frame(dialog_state *dialog, terminal *term);
// Sizes the dialog around measured content of that width and number of rows (with the frame's margins),
// centres it on the terminal and draws its frame.
void frame_dialog_content(dialog_state *dialog, terminal *term, int width, int rows);

// draw: the terminal to draw on, or null to measure only (the dialog's terminal still decides
// braille behaviour and translations). widest: raised to the longest line, or null. Returns the
// length of the last line + 1.
int wrap_dialog_text(dialog_state *dialog, terminal *draw, const char *text, int x, int *row, int width,
                     int *widest, unsigned char attribute, int align);

void sum_button_widths(terminal *term, dialog_item_state *buttons, int n, int *width);
void widest_button(terminal *term, dialog_item_state *buttons, int n, int *width);
void place_button_rows(dialog_state *dialog, terminal *draw, dialog_item_state *buttons, int n, int x,
                       int *row, int width, int *widest, int align);

void widest_line(terminal *term, const char *text, int *width);
void widest_word(terminal *term, const char *text, int *width);
// A text above a row of buttons: line is raised to the widest line or the buttons side by side, word to
// the widest word or button.
void measure_text_and_buttons(terminal *term, const char *text, dialog_item_state *buttons, int n, int *line,
                              int *word);

void place_checkbox(dialog_state *dialog, terminal *draw, dialog_item_state *item, int x, int *row, int width,
                    int *widest, const char *label);
void place_checkbox_column(dialog_state *dialog, terminal *draw, dialog_item_state *items, int n, int x,
                           int *row, int width, int *widest, const char *const *labels);
void measure_checkbox_labels(terminal *term, const char *const *labels, int n, int *width,
                             void (*measure)(terminal *term, const char *text, int *width));

void place_field(dialog_state *dialog, terminal *draw, dialog_item_state *item, int x, int *row, int width,
                 int *widest);
void place_text_and_field(dialog_state *dialog, terminal *draw, const char *label, dialog_item_state *item,
                          int x, int *row, int width, int *widest, unsigned char attribute, int align);

void sum_group_widths(terminal *term, const char *const *labels, dialog_item_state *items, int n, int *width);
void widest_group_item(terminal *term, const char *const *labels, dialog_item_state *items, int n,
                       int *width);
void place_item_group(dialog_state *dialog, terminal *draw, const char *const *labels,
                      dialog_item_state *items, int n, int x, int *row, int width, int *widest);

// Complete layouts (the layout entry of a dialog_spec).
void lay_out_message_box(dialog_state *dialog);
void lay_out_input_dialog(dialog_state *dialog);
void lay_out_checkbox_dialog(dialog_state *dialog);
void lay_out_group_dialog(dialog_state *dialog);

} // namespace norvo
