// Reading a TABLE into its cell grid. The source is walked once from the end of the TABLE tag to
// its matching end tag; nested tables and scripts are skipped whole and stay part of their cell.
#include "html/table_grid.h"

#include <cstring>

#include "core/errors.h"
#include "core/memory.h"
#include "core/strings.h"
#include "html/elements_text.h"
#include "html/parser.h"
#include "html/tokenizer.h"

namespace norvo {

namespace {

bool name_is(const char *name, int length, const char *want) {
    const int n = static_cast<int>(std::strlen(want));
    return length == n && !differs_nocase_n(name, want, static_cast<std::size_t>(n));
}

int &slot_in(const html_table *t, int column, int row) {
    return t->slots[static_cast<std::size_t>(row) * static_cast<std::size_t>(t->allocated_columns) +
                    static_cast<std::size_t>(column)];
}

// The index into cells of the cell that takes a position; -1 when it is free.
int owner_index(const html_table *t, int column, int row) {
    const int k = slot_in(t, column, row);
    return (k < 0 ? -k : k) - 1;
}

void mark_spanned(html_table *t, int column, int row, int owner) {
    slot_in(t, column, row) = -(owner + 1);
}

// A new cell record at a free position of the grid; the cell array may move.
table_cell *add_cell(html_table *t, int column, int row) {
    if (t->cell_count == t->cell_capacity) {
        if (t->cell_capacity > 23342213) fatal_block_too_large();
        t->cell_capacity = t->cell_capacity ? 2 * t->cell_capacity : 16;
        t->cells = t->cells ? mem_realloc_array(t->cells, static_cast<std::size_t>(t->cell_capacity))
                            : mem_alloc_array<table_cell>(static_cast<std::size_t>(t->cell_capacity));
    }
    table_cell *c = &t->cells[t->cell_count++];
    std::memset(c, 0, sizeof *c);
    c->owner_column = column;
    c->owner_row = row;
    slot_in(t, column, row) = t->cell_count;
    return c;
}

void grow_allocation(html_table *t, int column, int row) {
    if (column < t->allocated_columns && row < t->allocated_rows) return;
    long long ac = t->allocated_columns ? t->allocated_columns : 1;
    long long ar = t->allocated_rows ? t->allocated_rows : 1;
    while (ac <= column) ac *= 2;
    while (ar <= row) ar *= 2;
    // Doubling both ways could reserve more than the grid may hold: past the limit the dimension
    // that does not grow is fitted to what is used and the growing one takes all the room left, so
    // that it never has to grow again (growing by a little each time would copy the grid each row).
    // The grid itself stays within the limit (new_cell), so what is used always fits.
    const long long cap = table_grid_limit;
    if (ac * ar > cap) {
        const long long ac_min = column + 1 > t->columns ? column + 1 : (t->columns ? t->columns : 1);
        const long long ar_min = row + 1 > t->rows ? row + 1 : (t->rows ? t->rows : 1);
        if (row >= t->allocated_rows) {
            ac = ac_min;
            ar = cap / ac;
        } else {
            ar = ar_min;
            ac = cap / ar;
        }
    }
    if (ac > 1073741823 || ar > 1073741823 || ac * ar > 23342213) fatal_block_too_large();
    // The first rows show how wide the table is: when they outgrow the first allocation, its width
    // is fitted to the columns used so far (a later wider row doubles it again).
    if (ac == t->allocated_columns && ar > t->allocated_rows && t->allocated_rows <= 8) {
        const long long used_columns = column + 1 > t->columns ? column + 1 : t->columns;
        if (used_columns < ac) ac = used_columns;
    }
    if (ac == t->allocated_columns && t->slots) {
        // Only rows are added: the rows keep their places, so the block grows where it is (a large
        // one without a second copy of the grid beside it) and the new rows are cleared. Clearing
        // touches them, so they grow by a quarter rather than doubling: still a bounded number of
        // resizes per row, and no more than a quarter of the grid held unused.
        const long long quarter = t->allocated_rows + t->allocated_rows / 4 + 8;
        if (ar > quarter) ar = quarter > row ? quarter : row + 1;
        const auto old_size = static_cast<std::size_t>(ac) * static_cast<std::size_t>(t->allocated_rows);
        t->slots = mem_realloc_array(t->slots, static_cast<std::size_t>(ac * ar));
        std::memset(t->slots + old_size, 0, sizeof(int) * (static_cast<std::size_t>(ac * ar) - old_size));
        t->allocated_rows = static_cast<int>(ar);
        return;
    }
    auto *slots = mem_calloc_array<int>(static_cast<std::size_t>(ac * ar));
    for (int r = 0; r < t->rows; ++r)
        std::memcpy(slots + static_cast<std::size_t>(r) * static_cast<std::size_t>(ac), &slot_in(t, 0, r),
                    sizeof(int) * static_cast<std::size_t>(t->columns));
    mem_free(t->slots);
    t->slots = slots;
    t->allocated_columns = static_cast<int>(ac);
    t->allocated_rows = static_cast<int>(ar);
}

struct reader {
    html_table *t;
    int width_mode;
    const char *end;
    // Row defaults.
    int row_alignment, row_valign, row_background;
    int default_alignment;
    int row, column;
    table_cell *open_cell; // by position: the array may move
    int open_column, open_row;
    bool cell_open;
    const char *stretch_start; // null when no stretch is open
    // The content of a cell left out for the grid's limit is dropped up to the next table tag.
    bool swallowing;
    outside_stretch *outside;
    int outside_count, outside_capacity;
    // The pending COLGROUP.
    bool group_pending;
    int group_span, group_width, group_alignment, group_valign;
    int row_group_state;
};

void end_cell(reader &r, const char *at) {
    if (!r.cell_open) return;
    table_cell_starting_at(r.t, r.open_column, r.open_row)->content_end = at;
    r.cell_open = false;
}

void end_stretch(reader &r, const char *at) {
    r.swallowing = false;
    if (!r.stretch_start) return;
    if (r.outside_count == r.outside_capacity) {
        if (r.outside_capacity > 268435391 - 64) fatal_block_too_large();
        r.outside_capacity += 64;
        // Grown in place where the allocator can (large blocks are remapped, not copied): a fresh
        // block and a copy for every 64 stretches made a table of many rows quadratic.
        r.outside = r.outside
                        ? mem_realloc_array(r.outside, static_cast<std::size_t>(r.outside_capacity))
                        : mem_alloc_array<outside_stretch>(static_cast<std::size_t>(r.outside_capacity));
    }
    r.outside[r.outside_count++] = {r.stretch_start, at};
    r.stretch_start = nullptr;
}

void complete_group(reader &r) {
    if (!r.group_pending) return;
    add_column_specs(r.t, r.group_span, r.group_width, r.group_alignment, r.group_valign, 1);
    r.group_pending = false;
}

void reset_row_defaults(reader &r) {
    r.row_alignment = r.default_alignment;
    r.row_valign = 1;
    r.row_background = r.t->background;
}

int span_attribute(const char *attributes, const char *name) {
    const int n = number_attribute(attributes, name);
    if (n < 0) return 1;
    return n == 0 ? -1 : n;
}

bool preformatted_class(const char *attributes) {
    char *cls = tag_attribute_value(attributes, "class");
    if (!cls) return false;
    const bool pre = std::strstr(cls, "blob-code-inner") || !std::strcmp(cls, "changelog") ||
                     !std::strcmp(cls, "vc_file_line_text") || !std::strcmp(cls, "FileContents-lineContents");
    mem_free(cls);
    return pre;
}

void new_cell(reader &r, const char *tag, const char *attributes, const char *after) {
    html_table *t = r.t;
    complete_group(r);
    end_cell(r, tag);
    end_stretch(r, tag);
    if (r.row < 0) r.row = 0, r.column = 0;
    // Past used positions of the row; a span to the end of the row leaves no room. Reaching a
    // position may grow the grid, which extends the spans that run to the end.
    for (;;) {
        const long long rows_now = r.row + 1 > t->rows ? r.row + 1 : t->rows;
        const long long columns_now = r.column + 1 > t->columns ? r.column + 1 : t->columns;
        if (rows_now * columns_now > table_grid_limit) {
            r.swallowing = true;
            t->overflowed = 1;
            return;
        }
        const table_cell *o = table_cell_at(t, r.column, r.row);
        if (!o) break;
        if (o->column_span == -1) return;
        // Straight past the span: its columns beyond the grid are marked when the grid reaches them.
        const long long past = o->owner_column + 0LL + o->column_span;
        r.column = past > r.column + 1 && past < 2147483647 ? static_cast<int>(past) : r.column + 1;
    }
    int column_span = span_attribute(attributes, "colspan");
    int row_span = span_attribute(attributes, "rowspan");
    if (column_span >= 0 && row_span >= 0 && static_cast<long long>(column_span) * row_span > 100000) {
        if (column_span > 10) column_span = -1;
        if (row_span > 10) row_span = -1;
    }
    const int x = r.column, y = r.row;
    // The grid's size is held at its limit: a cell beyond it is ignored, a span is cut to fit.
    const long long rows_now = y + 1 > t->rows ? y + 1 : t->rows;
    const long long columns_room = table_grid_limit / rows_now;
    if (x >= columns_room) {
        r.swallowing = true;
        t->overflowed = 1;
        return;
    }
    if (column_span > 0 && x + static_cast<long long>(column_span) > columns_room)
        column_span = static_cast<int>(columns_room - x);
    const long long columns_now = x + (column_span > 0 ? column_span : 1) > t->columns
                                      ? x + (column_span > 0 ? column_span : 1)
                                      : t->columns;
    const long long rows_room = table_grid_limit / columns_now;
    if (y >= rows_room) {
        r.swallowing = true;
        t->overflowed = 1;
        return;
    }
    if (row_span > 0 && y + static_cast<long long>(row_span) > rows_room)
        row_span = static_cast<int>(rows_room - y);

    table_cell_at(t, x, y); // the position is free (above) and now inside the grid
    table_cell *c = add_cell(t, x, y);
    const int index = t->cell_count - 1;
    c->content_start = after;
    c->content_end = after;
    c->alignment = r.row_alignment;
    c->vertical_alignment = r.row_valign;
    c->background = r.row_background;
    if (x < t->spec_count) {
        const column_spec &s = t->specs[x];
        if (s.alignment >= 0) c->alignment = s.alignment;
        if (s.vertical_alignment >= 0) c->vertical_alignment = s.vertical_alignment;
    }
    read_cell_align(attributes, &c->alignment);
    read_cell_valign(attributes, &c->vertical_alignment);
    bgcolor_attribute(attributes, &c->background);
    c->id = tag_attribute_value(attributes, "id");
    c->starts_row_group = r.row_group_state == 1;
    if (preformatted_class(attributes)) c->alignment = top_element()->wrap ? align_pre_wrap : align_pre;
    c->column_span = column_span;
    c->row_span = row_span;
    r.cell_open = true;
    r.open_column = x;
    r.open_row = y;
    if (column_span == 1) {
        int width = -1;
        read_cell_width(attributes, &width, r.width_mode);
        if (width != -1) set_column_width(t, x, width, 0);
    }
    // Columns to the right within the span, as far as the grid reaches now: the grid grows only for
    // real cells, and growing marks the positions of spans that reach into it (table_cell_at). A span
    // past the table's last real column or row so costs nothing.
    const int columns_wanted =
        column_span == -1 || column_span > t->columns - x ? t->columns - x : column_span;
    int marked = 1;
    for (; marked < columns_wanted; ++marked) {
        if (table_cell_at(t, x + marked, y)) break;
        mark_spanned(t, x + marked, y, index);
    }
    c = &t->cells[index];
    if (marked < columns_wanted) c->column_span = marked;
    // Rows below within the span.
    const int rows_wanted = row_span == -1 || row_span > t->rows - y ? t->rows - y : row_span;
    for (int j = 1; j < rows_wanted; ++j) {
        bool blocked = false;
        int i = 0;
        for (; i < marked; ++i) {
            if (table_cell_at(t, x + i, y + j)) {
                blocked = true;
                break;
            }
            mark_spanned(t, x + i, y + j, index);
        }
        if (blocked) {
            for (int k = 0; k < i; ++k) slot_in(t, x + k, y + j) = 0;
            t->cells[index].row_span = j;
            break;
        }
    }
    // The column index stays on the cell: the next one moves past it (and is ignored when the cell
    // spans to the end of the row).
    r.column = x;
}

void row_tag(reader &r, const char *tag, const char *attributes) {
    complete_group(r);
    end_cell(r, tag);
    end_stretch(r, tag);
    if (r.row_group_state) --r.row_group_state;
    reset_row_defaults(r);
    read_cell_align(attributes, &r.row_alignment);
    read_cell_valign(attributes, &r.row_valign);
    bgcolor_attribute(attributes, &r.row_background);
    if (r.row < 2147483646) ++r.row;
    r.column = 0;
}

} // namespace

void read_cell_align(const char *attributes, int *value) {
    char *v = tag_attribute_value(attributes, "align");
    if (!v) return;
    if (!compare_nocase(v, "left"))
        *value = align_left;
    else if (!compare_nocase(v, "right") || !compare_nocase(v, "char"))
        *value = align_right;
    else if (!compare_nocase(v, "center"))
        *value = align_centre;
    else if (!compare_nocase(v, "justify"))
        *value = align_justify;
    mem_free(v);
}

void read_cell_valign(const char *attributes, int *value) {
    char *v = tag_attribute_value(attributes, "valign");
    if (!v) return;
    if (!compare_nocase(v, "top") || !compare_nocase(v, "baseline"))
        *value = 0;
    else if (!compare_nocase(v, "middle"))
        *value = 1;
    else if (!compare_nocase(v, "bottom"))
        *value = 2;
    mem_free(v);
}

void read_cell_width(const char *attributes, int *value, int mode) {
    char *v = tag_attribute_value(attributes, "width");
    if (!v) return;
    const std::size_t n = std::strlen(v);
    if (n && v[n - 1] == '*') {
        int number = 0;
        bool ok = true;
        for (std::size_t i = 0; i + 1 < n; ++i) {
            if (v[i] < '0' || v[i] > '9' || (number = number * 10 + (v[i] - '0')) > 9999) {
                ok = false;
                break;
            }
        }
        mem_free(v);
        if (ok) *value = -(number + 2);
        return;
    }
    mem_free(v);
    const int width = width_attribute(attributes, "width", mode);
    if (width >= 0) *value = width;
}

const char *skip_to_matching_end_tag(const char *position, const char *end, const char *name,
                                     int count_nested) {
    int depth = 0;
    const int n = static_cast<int>(std::strlen(name));
    const char *p = position;
    while (p < end) {
        const char *lt = static_cast<const char *>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
        if (!lt) break;
        if (lt + 1 < end && (lt[1] == '!' || lt[1] == '?')) {
            p = skip_sgml_comment(lt, end);
            continue;
        }
        const char *tag_name, *after;
        int length;
        if (scan_tag(lt, end, &tag_name, &length, nullptr, &after)) {
            p = lt + 1;
            continue;
        }
        if (*tag_name == '/' && length == n + 1 &&
            !differs_nocase_n(tag_name + 1, name, static_cast<std::size_t>(n))) {
            if (!depth) return after;
            --depth;
        } else if (count_nested && length == n &&
                   !differs_nocase_n(tag_name, name, static_cast<std::size_t>(n))) {
            ++depth;
        }
        p = after;
    }
    return end;
}

table_cell *table_cell_at(html_table *t, int column, int row) {
    grow_allocation(t, column, row);
    if (column >= t->columns) {
        for (int r = 0; r < t->rows; ++r) {
            if (!t->columns) break;
            const int owner = owner_index(t, t->columns - 1, r);
            if (owner < 0) continue;
            const table_cell *o = &t->cells[owner];
            const long long reach =
                o->column_span == -1 ? column + 1LL : o->owner_column + 0LL + o->column_span;
            for (int c = t->columns; c <= column && c < reach; ++c) mark_spanned(t, c, r, owner);
        }
        t->columns = column + 1;
    }
    if (row >= t->rows) {
        for (int c = 0; c < t->columns; ++c) {
            if (!t->rows) break;
            const int owner = owner_index(t, c, t->rows - 1);
            if (owner < 0) continue;
            const table_cell *o = &t->cells[owner];
            const long long reach = o->row_span == -1 ? row + 1LL : o->owner_row + 0LL + o->row_span;
            for (int r = t->rows; r <= row && r < reach; ++r) mark_spanned(t, c, r, owner);
        }
        t->rows = row + 1;
    }
    const int owner = owner_index(t, column, row);
    return owner < 0 ? nullptr : &t->cells[owner];
}

void add_column_specs(html_table *t, int span, int width, int alignment, int vertical_alignment, int group) {
    if (span < 1) span = 1;
    // Columns beyond what the grid may hold would never be used.
    if (span > table_grid_limit - t->spec_count) span = static_cast<int>(table_grid_limit - t->spec_count);
    for (int i = 0; i < span; ++i) {
        if (t->spec_count == t->spec_capacity) {
            const int capacity = t->spec_capacity ? t->spec_capacity * 2 : 8;
            auto *grown = mem_alloc_array<column_spec>(static_cast<std::size_t>(capacity));
            if (t->spec_count)
                std::memcpy(grown, t->specs, sizeof(column_spec) * static_cast<std::size_t>(t->spec_count));
            if (t->specs) mem_free(t->specs);
            t->specs = grown;
            t->spec_capacity = capacity;
        }
        t->specs[t->spec_count++] = {.group_start = group && i == 0,
                                     .alignment = alignment,
                                     .vertical_alignment = vertical_alignment,
                                     .width = width};
    }
}

void set_column_width(html_table *t, int column, int width, int force) {
    if (column < 0) return;
    if (column >= t->asked_count) {
        long long capacity = 1;
        while (capacity <= column) capacity *= 2;
        if (capacity > 536870911) fatal_block_too_large();
        auto *grown = mem_alloc_array<int>(static_cast<std::size_t>(capacity));
        if (t->asked_count)
            std::memcpy(grown, t->asked_widths, sizeof(int) * static_cast<std::size_t>(t->asked_count));
        for (long long i = t->asked_count; i < capacity; ++i) grown[i] = -1;
        if (t->asked_widths) mem_free(t->asked_widths);
        t->asked_widths = grown;
        t->asked_count = static_cast<int>(capacity);
    }
    int &entry = t->asked_widths[column];
    if (entry == -1 || force) {
        entry = width;
    } else if (width == -1) {
    } else if (width < -1 && entry >= 0) {
        entry = width;
    } else if (width >= 0 && entry < -1) {
    } else {
        entry = static_cast<int>((static_cast<long long>(entry) + width) / 2);
    }
}

html_table *build_table_grid(const char *start, const char *end, const char **after, int background,
                             int width_mode, outside_stretch **outside, int *outside_count) {
    auto *t = static_cast<html_table *>(mem_calloc(sizeof(html_table)));
    t->background = background;
    t->allocated_columns = t->allocated_rows = 8;
    t->slots = mem_calloc_array<int>(64);
    reader r{};
    r.t = t;
    r.width_mode = width_mode;
    r.end = end;
    const int current = top_element()->alignment;
    r.default_alignment = current == align_pre || current == align_pre_wrap ? current : align_left;
    reset_row_defaults(r);
    r.row = -1;
    const char *p = start;
    const char *table_end = end;
    bool closed = false;
    while (p < end) {
        if (!r.cell_open && !r.stretch_start && !r.swallowing) r.stretch_start = p;
        const char *lt = static_cast<const char *>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
        if (!lt) break;
        if (lt + 1 < end && (lt[1] == '!' || lt[1] == '?')) {
            p = skip_sgml_comment(lt, end);
            continue;
        }
        const char *name, *attributes, *tag_after;
        int length;
        if (scan_tag(lt, end, &name, &length, &attributes, &tag_after)) {
            p = lt + 1;
            continue;
        }
        p = tag_after;
        if (name_is(name, length, "TABLE")) {
            p = skip_to_matching_end_tag(tag_after, end, "TABLE", 1);
        } else if (name_is(name, length, "SCRIPT")) {
            if (!(tag_after[-1] == '>' && tag_after[-2] == '/'))
                p = skip_to_matching_end_tag(tag_after, end, "SCRIPT", 0);
        } else if (name_is(name, length, "/TABLE")) {
            complete_group(r);
            end_cell(r, lt);
            end_stretch(r, lt);
            table_end = tag_after;
            closed = true;
            break;
        } else if (name_is(name, length, "COLGROUP")) {
            complete_group(r);
            r.group_alignment = r.group_valign = r.group_width = -1;
            read_cell_align(attributes, &r.group_alignment);
            read_cell_valign(attributes, &r.group_valign);
            read_cell_width(attributes, &r.group_width, width_mode);
            const int span = number_attribute(attributes, "span");
            r.group_span = span < 1 ? 1 : span;
            r.group_pending = true;
        } else if (name_is(name, length, "/COLGROUP")) {
            complete_group(r);
        } else if (name_is(name, length, "COL")) {
            const int span_value = number_attribute(attributes, "span");
            int alignment = r.group_pending ? r.group_alignment : -1;
            int valign = r.group_pending ? r.group_valign : -1;
            int width = r.group_pending ? r.group_width : -1;
            read_cell_align(attributes, &alignment);
            read_cell_valign(attributes, &valign);
            read_cell_width(attributes, &width, width_mode);
            add_column_specs(t, span_value < 1 ? 1 : span_value, width, alignment, valign, r.group_pending);
            r.group_pending = false;
        } else if (name_is(name, length, "/TR") || name_is(name, length, "/TD") ||
                   name_is(name, length, "/TH")) {
            complete_group(r);
            end_cell(r, lt);
            end_stretch(r, lt);
        } else if (name_is(name, length, "TR")) {
            row_tag(r, lt, attributes);
        } else if (name_is(name, length, "THEAD") || name_is(name, length, "TBODY") ||
                   name_is(name, length, "TFOOT")) {
            complete_group(r);
            r.row_group_state = 2;
            end_stretch(r, lt);
        } else if (name_is(name, length, "TD") || name_is(name, length, "TH")) {
            new_cell(r, lt, attributes, tag_after);
        }
    }
    if (!closed) {
        complete_group(r);
        end_cell(r, end);
        end_stretch(r, end);
        table_end = end;
    }
    *after = table_end;
    for (int i = 0; i < t->cell_count; ++i) {
        table_cell *c = &t->cells[i];
        const int x = c->owner_column, y = c->owner_row;
        // Spans end at the last real column and row.
        if (c->column_span == -1 || c->column_span > t->columns - x) c->column_span = t->columns - x;
        if (c->row_span == -1 || c->row_span > t->rows - y) c->row_span = t->rows - y;
    }
    if (t->rows > 536870911) fatal_block_too_large();
    t->row_heights = mem_calloc_array<int>(static_cast<std::size_t>(t->rows ? t->rows : 1));
    for (int i = 0; i < t->spec_count; ++i)
        if (t->specs[i].width != -1) set_column_width(t, i, t->specs[i].width, 1);
    set_column_width(t, t->columns, -1, 0);
    *outside = r.outside;
    *outside_count = r.outside_count;
    return t;
}

void free_html_table(html_table *t) {
    if (!t) return;
    for (int i = 0; i < t->cell_count; ++i)
        if (t->cells[i].id) mem_free(t->cells[i].id);
    mem_free(t->slots);
    if (t->cells) mem_free(t->cells);
    if (t->specs) mem_free(t->specs);
    if (t->asked_widths) mem_free(t->asked_widths);
    if (t->row_heights) mem_free(t->row_heights);
    if (t->column_minimum) mem_free(t->column_minimum);
    if (t->column_maximum) mem_free(t->column_maximum);
    if (t->column_width) mem_free(t->column_width);
    mem_free(t);
}

} // namespace norvo
