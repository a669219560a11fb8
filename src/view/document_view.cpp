// Document views: what one frame of a session shows. A view formats its request's object into a
// formatted document with options built from the session and the terminal, reuses documents from
// the session's cache, builds sub-views for framesets once the frameset has loaded, and decides how
// often a document that is still arriving is formatted and drawn again.
#include "view/document_view.h"

#include <algorithm>
#include <cstring>

#include "console/terminal.h"
#include "core/format_options.h"
#include "core/memory.h"
#include "core/options.h"
#include "core/os.h"
#include "core/strings.h"
#include "core/texts.h"
#include "html/document.h"
#include "net/cache.h"
#include "net/content_type.h"
#include "net/decompress.h"
#include "net/http_response.h"
#include "net/load_request.h"
#include "net/url.h"
#include "view/draw_view.h"
#include "view/session.h"
#include "view/view_state.h"

namespace norvo {

namespace {

// RGB of the 16 palette entries the colour settings name.
constexpr int palette_rgb[16] = {0x000000, 0x800000, 0x008000, 0xaa5500, 0x000080, 0x800080,
                                 0x008080, 0xaaaaaa, 0x555555, 0xff5555, 0x55ff55, 0xffff55,
                                 0x5555ff, 0xff55ff, 0x55ffff, 0xffffff};

// The mask keeps the low four bits, so no index reads outside the table: 17 gives entry 1 and -1
// gives entry 15.
int palette_entry(int index) {
    return palette_rgb[index & 15];
}

// 0 when the text starts with the prefix, ignoring ASCII case.
int casecmp_prefix(const char *text, const char *prefix) {
    return differs_nocase_n(text, prefix, std::strlen(prefix));
}

// A missing request counts as ended, so a document without one, such as the placeholder of a
// nested frameset, is not waited for. Negative states are final; zero and above are still in
// progress.
bool request_ended(const load_request *r) {
    return !r || r->state < 0;
}

terminal *view_terminal(const document_view *view) {
    return view->owner ? view->owner->term : nullptr;
}

// Links the child at the end of the list but leaves child->parent alone; create_document_view has
// set it already.
void append_child(document_view *parent, document_view *child) {
    child->prev = parent->last_child;
    child->next = nullptr;
    if (parent->last_child)
        parent->last_child->next = child;
    else
        parent->first_child = child;
    parent->last_child = child;
    parent->child_count++;
}

// The head moves on before each free because free_document_view does not unlink a view from its
// siblings.
void release_children(document_view *view) {
    while (document_view *c = view->first_child) {
        view->first_child = c->next;
        free_document_view(c);
    }
    view->last_child = nullptr;
    view->child_count = 0;
}

// The document must be in this session's list. One with both links null is taken for the sole
// entry, and the list is emptied.
void unlink_cached(session *ses, formatted_document *d) {
    if (d->prev)
        d->prev->next = d->next;
    else
        ses->cache_first = d->next;
    if (d->next)
        d->next->prev = d->prev;
    else
        ses->cache_last = d->prev;
    d->next = d->prev = nullptr;
}

// New entries go to the front, so cache_last is the one put back longest ago, which
// format_cache_shrink evicts first.
void push_cached(session *ses, formatted_document *d) {
    d->prev = nullptr;
    d->next = ses->cache_first;
    if (ses->cache_first)
        ses->cache_first->prev = d;
    else
        ses->cache_last = d;
    ses->cache_first = d;
}

// Another document in the view: the next paint must rewrite the text, whatever the position.
void take_document(document_view *view, formatted_document *d) {
    // The old pointer is overwritten without being released, so callers give the former document
    // back first or pass a new view.
    view->document = d;
    view->last_drawn_column = view->last_drawn_line = -1;
    d->viewer = view;
    d->locked = 1;
}

// A fragment already waiting in view->fragment wins and the pending one is freed. Either way the
// pending string has one owner and the field ends up null.
void move_pending_fragment(document_view *view) {
    if (!view->pending_fragment) return;
    if (!view->fragment)
        view->fragment = view->pending_fragment;
    else
        mem_free(view->pending_fragment);
    view->pending_fragment = nullptr;
}

// Sets the wait before the next redraw in proportion to the cost of the last one. Formatting in 40
// ms and drawing in 10 ms gives 15 * 40 + 7 * 10 = 670 ms; cheap documents get the floor of 200
// ms.
void start_update_interval(document_view *view, bool had_document) {
    formatted_document *d = view->document;
    std::uint64_t interval = 200;
    if (d) {
        // After the final formatting, further updates just draw, so the formatting time does not
        // lengthen the wait.
        const std::uint64_t formatting = view->final_format ? 0 : d->formatting_time;
        interval = std::max<std::uint64_t>(15 * formatting + 7 * d->drawing_time, 200);
        // When the view had nothing before this call, the wait is capped at one second, so an
        // expensive first part does not hold back the next update for long.
        if (!had_document) interval = std::min<std::uint64_t>(interval, 1000);
    }
    view->update_interval = interval;
    view->last_update_time = interval_time_ms();
}

// Cancelling first keeps one timer per view; a second one would lose its handle and could not be
// cancelled when the view is released.
void arm_refresh_timer(document_view *view, std::uint64_t ms) {
    if (view->refresh_timer) cancel_timer(view->refresh_timer);
    view->refresh_timer = start_timer(ms, refresh_timer_fired, view);
}

void finish_or_wait(document_view *view, bool had_document) {
    formatted_document *d = view->document;
    if (d && document_finished(d)) {
        view->complete = 1;
        view->final_format = 0;
        // A negative delay is raised to 0 before the multiplication, since the unsigned conversion
        // would turn it into an enormous wait.
        if (d->has_refresh)
            arm_refresh_timer(view, static_cast<std::uint64_t>(std::max(d->refresh_delay, 0)) * 1000);
        return;
    }
    start_update_interval(view, had_document);
}

// The URL a frame's request is referred from: the current URL of the nearest view up the tree that
// has a request.
const char *frame_referer(document_view *view) {
    for (document_view *v = view; v; v = v->parent)
        if (v->request) return v->request->current_url;
    return nullptr;
}

// Cuts the URL in place and returns the part after '#' as a copy the caller owns. "a.html#top"
// becomes "a.html" and yields "top"; "a.html#" yields an empty string, while a URL without '#'
// yields null.
char *split_fragment(char *url) {
    char *hash = std::strchr(url, '#');
    if (!hash) return nullptr;
    char *fragment = mem_strdup(hash + 1);
    *hash = 0;
    return fragment;
}

// Builds one sub-view per slot and starts its load. The view's old sub-views must be gone already,
// because the new ones are appended; keep_frames_in_step sees to that.
void create_frame_views(document_view *view, const frameset_layout *layout, const format_options *options) {
    location *loc = view->loc;
    if (!loc) return;
    int sublocations = 0;
    for (location *l = loc->first_child; l; l = l->next) ++sublocations;
    // Sub-locations are kept when their number fits the layout, so a rebuild after a resize shows
    // the same URLs and view states in the frames. Otherwise all are replaced; the freeing loop
    // relies on free_location taking the node off loc->first_child.
    if (sublocations != layout->slot_count) {
        while (loc->first_child) free_location(loc->first_child);
        for (int i = 0; i < layout->slot_count; ++i) {
            location *l = alloc_location();
            l->parent = loc;
            l->frame_name = layout->slots[i].name ? mem_strdup(layout->slots[i].name) : nullptr;
            l->url = layout->slots[i].url ? mem_strdup(layout->slots[i].url) : nullptr;
            l->prev = loc->last_child;
            if (loc->last_child)
                loc->last_child->next = l;
            else
                loc->first_child = l;
            loc->last_child = l;
        }
    }
    location *node = loc->first_child;
    int y = view->y;
    for (int row = 0; row < layout->rows; ++row) {
        int x = view->x;
        // Slots are stored row by row, and the first slot of a row gives the height for the whole
        // row. With 3 columns, row 1 starts at slot 3.
        const int height = layout->slots[row * layout->columns].height;
        for (int column = 0; column < layout->columns && node; ++column, node = node->next) {
            const frame_slot &slot = layout->slots[row * layout->columns + column];
            document_view *child = create_document_view(view->owner, view);
            child->x = x;
            child->y = y;
            child->width = slot.width;
            child->height = slot.height;
            child->scrolling = slot.scrolling;
            // -1 means the frame sets no margin of its own, and the value of the enclosing view is
            // passed down.
            child->margin_width = slot.margin_width != -1 ? slot.margin_width : view->margin_width;
            child->margin_height = slot.margin_height != -1 ? slot.margin_height : view->margin_height;
            append_child(view, child);
            show_location(child, node);
            // A nested frameset has no URL to load, so the child gets an empty document that
            // carries a copy of the layout. It has no request and is marked not cacheable, so
            // return_to_format_cache frees it.
            if (slot.nested) {
                formatted_document *placeholder = new_formatted_document(options);
                placeholder->frameset = copy_frameset_layout(slot.nested);
                placeholder->not_cacheable = 1;
                placeholder->owner = view->owner;
                take_document(child, placeholder);
                create_frame_views(child, slot.nested, options);
            } else if (view->depth <= 6 && node->url && *node->url) {
                // The work is done on a copy because split_fragment cuts the string, while the
                // location must keep its full URL. This branch is limited by depth, which stops a
                // page that loads itself as a frame: the root has depth 1, so views down to depth
                // 7 are loaded.
                char *url = mem_strdup(node->url);
                child->fragment = split_fragment(url);
                const char *referer = frame_referer(view);
                // The access class comes from the URL the frame is referred from, and reload_view
                // later passes on the same bits. Without a referring URL it is 0.
                const int allow = referer ? url_access_class(referer) : 0;
                start_load_request(view_terminal(view), url, referer, 1, 1, allow, view_request_upcall, child,
                                   &child->request);
                mem_free(url);
            }
            // One column is left free between neighbours: a frame at column 0 with width 39 puts
            // the next one at column 40. Rows are spaced by one line in the same way.
            x += slot.width + 1;
        }
        y += height + 1;
    }
    // Remembers the rectangle these sub-views were laid out for; keep_frames_in_step rebuilds them
    // when it no longer matches.
    view->frames_x = view->x;
    view->frames_y = view->y;
    view->frames_width = view->width;
    view->frames_height = view->height;
}

// Waits until the document has stopped loading, then makes the sub-views match its frameset. A
// document without a frameset counts as 0 slots, so sub-views left from an earlier document are
// freed.
void keep_frames_in_step(document_view *view, const format_options *options) {
    formatted_document *d = view->document;
    if (!d || document_loading(d)) return;
    const int slots = d->frameset ? d->frameset->slot_count : 0;
    const bool moved = view->frames_x != view->x || view->frames_y != view->y ||
                       view->frames_width != view->width || view->frames_height != view->height;
    // An unchanged count and rectangle leave the sub-views untouched; rebuilding them on each
    // formatting would start their requests again.
    if (view->child_count == slots && !(slots && moved)) return;
    release_children(view);
    if (d->frameset) create_frame_views(view, d->frameset, options);
}

// The view must have an owner. frame_name is a copy that the caller has to free, as format_view
// does.
void build_format_options(document_view *view, format_options *o) {
    std::memset(o, 0, sizeof *o);
    session *ses = view->owner;
    const html_option_values &h = ses->html;
    terminal *term = ses->term;
    o->assumed_codepage = h.html_assume_codepage;
    o->hard_assume = h.html_hard_assume;
    o->tables = h.html_tables;
    o->frames = h.html_frames;
    o->break_long_lines = h.html_break_long_lines;
    o->images = h.html_images;
    o->image_names = h.html_image_names;
    o->margin = h.html_margin;
    o->numbered_links = h.html_numbered_links;
    o->table_order = h.html_table_order;
    o->auto_refresh = h.html_auto_refresh;
    o->font_size = h.html_font_size;
    o->display_images = h.html_display_images;
    o->image_scale = h.html_image_scale;
    o->bare_image_autoscale = h.html_bare_image_autoscale;
    const bool colour = term && term->profile && term->profile->colour;
    o->text_colour = colour ? palette_entry(h.html_text_color) : 0xaaaaaa;
    o->background_colour = colour ? palette_entry(h.html_background_color) : 0x000000;
    o->link_colour = colour ? palette_entry(h.html_link_color) : 0xffffff;
    const char *url = view->request ? view->request->current_url : "";
    // The order of the two tests matters: the terminal's code page applies to local files, but in
    // a frame the parent document's code page overrides it. A hard assumption skips both.
    if (!h.html_hard_assume) {
        if (!casecmp_prefix(url, "file://") && term) o->assumed_codepage = terminal_code_page(term);
        if (view->parent && view->parent->document) o->assumed_codepage = view->parent->document->codepage;
    }
    o->document_kind = view->vs ? view->vs->document_kind : 0;
    // A kind of -1 means undecided. It is formatted as 0 here, while the view state keeps -1 until
    // view_request_upcall settles it.
    if (o->document_kind < 0) o->document_kind = 0;
    // Unbroken plain text does not depend on the window, so it gets an unbounded area at 0,0.
    // These values then stay equal after a resize and do not by themselves prevent reuse of the
    // formatted document.
    if (o->document_kind == document_kind_plain_text && !h.html_break_long_lines) {
        o->view_width = o->view_height = 2147483647;
        o->view_x = o->view_y = 0;
    } else {
        o->view_width = view->width;
        o->view_height = view->height;
        o->view_x = view->x;
        o->view_y = view->y;
    }
    o->scrolling = view->scrolling;
    if (term && term->profile) {
        o->colour_mode = h.html_ignore_document_color ? 0 : term->profile->colour ? 1 : 0;
        o->output_codepage = terminal_code_page(term);
        o->braille_markers = term->profile->braille;
    } else {
        o->colour_mode = 3;
        o->output_codepage = term ? terminal_code_page(term) : 0;
    }
    if (view->loc && view->loc->frame_name) o->frame_name = mem_strdup(view->loc->frame_name);
}

} // namespace

// Counts from 0; a negative index or one past the last sub-view gives null.
document_view *child_view_at(document_view *view, int index) {
    if (index < 0) return nullptr;
    document_view *c = view->first_child;
    while (c && index--) c = c->next;
    return c;
}

// Sets the parent pointer but does not enter the view in the parent's list; append_child does
// that. The -1 values mean no margin set and nothing drawn yet.
document_view *create_document_view(session *ses, document_view *parent) {
    auto *v = static_cast<document_view *>(mem_calloc(sizeof(document_view)));
    v->owner = ses;
    v->parent = parent;
    v->depth = parent ? parent->depth + 1 : 1;
    v->last_update_time = interval_time_ms();
    v->margin_width = v->margin_height = -1;
    v->scrolling = 2;
    v->last_drawn_column = v->last_drawn_line = -1;
    return v;
}

void show_location(document_view *view, location *loc) {
    view->loc = loc;
    view_state *vs = loc ? loc->vs : nullptr;
    // Without this return, showing the same state again could drop its last reference before the
    // new one is taken.
    if (view->vs == vs) return;
    if (view->vs) destroy_vs(view->vs);
    view->vs = vs;
    if (vs) vs->refcount++;
}

void release_document_view(document_view *view) {
    // Sub-views go with free_document_view, which also forgets a session base view among them.
    while (document_view *c = view->first_child) {
        view->first_child = c->next;
        free_document_view(c);
    }
    view->last_child = nullptr;
    view->child_count = 0;
    // The document holds its own reference to a request, which can outlive this view. The callback
    // is cleared before the document is given back, and just when it still points here, so that no
    // later call reaches a freed view and another view's callback stays.
    if (view->document && view->document->request && view->document->request->upcall == view_request_upcall &&
        view->document->request->upcall_data == view)
        view->document->request->upcall = nullptr;
    return_to_format_cache(view);
    drop_load_request(&view->request);
    if (view->link_background) mem_free(view->link_background);
    view->link_background = nullptr;
    view->link_background_count = 0;
    if (view->fragment) mem_free(view->fragment);
    if (view->pending_fragment) mem_free(view->pending_fragment);
    view->fragment = view->pending_fragment = nullptr;
    view->last_update_time = interval_time_ms();
    view->update_interval = 0;
    view->complete = view->final_format = 0;
    if (view->refresh_timer) cancel_timer(view->refresh_timer);
    view->refresh_timer = nullptr;
    view->loc = nullptr;
    view->last_drawn_column = view->last_drawn_line = -1;
}

// The parent's list is not touched, so callers take the view off it first. A session base view
// that points here is reset, or it would dangle.
void free_document_view(document_view *view) {
    release_document_view(view);
    if (view->owner && view->owner->base_view == view) view->owner->base_view = nullptr;
    if (view->vs) destroy_vs(view->vs);
    mem_free(view);
}

// The stamp stored at formatting time must equal the object's present one; data that has changed
// since then makes the formatted document stale.
int format_cache_entry_valid(const formatted_document *d) {
    return d->request && d->request->data_object && d->request->data_object->change_stamp == d->content_id;
}

// Looks at two requests, the document's own and that of the view showing it, as these differ while
// the view fetches anew. A null document is not finished.
int document_finished(const formatted_document *d) {
    if (!d) return 0;
    return request_ended(d->request) && (!d->viewer || request_ended(d->viewer->request));
}

// Looks at the document's own request alone. A null document counts as loading, so callers treat
// nothing yet and not complete yet alike.
int document_loading(const formatted_document *d) {
    return !d || (d->request && d->request->state >= 0);
}

// Both pointers between view and document are cleared first, because the document may be freed
// here. It goes to the cache if it is cacheable, fully loaded, still current and has an owning
// session.
void return_to_format_cache(document_view *view) {
    formatted_document *d = view->document;
    if (!d) return;
    view->document = nullptr;
    d->viewer = nullptr;
    d->locked = 0;
    if (d->not_cacheable || document_loading(d) || !format_cache_entry_valid(d) || !d->owner) {
        free_formatted_document(d);
        return;
    }
    push_cached(d->owner, d);
}

// Tries the document already shown, then the session's cache, then formats anew. Without an object
// it returns null, and the view has by then lost its former document.
formatted_document *request_formatting(document_view *view, load_request *request, const char *url,
                                       format_options *o, int *reused, int force) {
    *reused = 0;
    // Rounds margins up to units of 8: 0 gives 0, 1 to 8 give 1, 64 gives 8. Larger results are
    // ignored and the session's margin stays. -1 must be excluded, since (-1 + 7) / 8 is 0 and
    // would pass as a real margin.
    if (view->parent && view->margin_width != -1) {
        const int m = (view->margin_width + 7) / 8;
        if (m >= 0 && m <= 8) o->margin = m;
    }
    if (o->document_kind == document_kind_image) {
        o->margin = 0;
        o->display_images = 1;
    }
    // The options are final from here on, so the comparisons below and the stored copy see the
    // adjusted margin and image settings.
    formatted_document *current = view->document;
    if (current && current->request && !std::strcmp(current->request->current_url, url) &&
        !format_options_differ(&current->options, o) && format_cache_entry_valid(current)) {
        *reused = current->reused;
        return current;
    }
    session *ses = view->owner;
    if (ses) {
        for (formatted_document *d = ses->cache_first, *next; d; d = next) {
            next = d->next;
            if (!d->request || std::strcmp(d->request->current_url, url) ||
                format_options_differ(&d->options, o))
                continue;
            // A match leaves the list in either case: a stale one is freed and the search goes on,
            // a current one becomes the view's document, and shown documents are not in the cache
            // list.
            unlink_cached(ses, d);
            if (!format_cache_entry_valid(d)) {
                free_formatted_document(d);
                continue;
            }
            return_to_format_cache(view);
            take_document(view, d);
            d->reused = 1;
            *reused = 1;
            // The request may still name the view that showed the document before, so its callback
            // is pointed at this one.
            d->request->upcall = view_request_upcall;
            d->request->upcall_data = view;
            return d;
        }
    }
    // The message is decided before return_to_format_cache, which may free current. It appears
    // when forced, for a first document, after a formatting of 500 ms or more, or for objects of
    // at least 1000000 bytes.
    cached_object *object = request ? request->data_object : nullptr;
    if (ses && (force || !current || current->formatting_time > 499 || (object && object->length > 999999)))
        show_status_text(ses, text_formatting_document);
    return_to_format_cache(view);
    if (!object) return nullptr;
    formatted_document *d = new_formatted_document(o);
    d->owner = ses;
    take_document(view, d);
    const std::uint64_t start = interval_time_ms();
    // The document takes a reference of its own, so its source object stays reachable after the
    // view drops its request.
    ref_load_request(request, &d->request);
    const unsigned char *decoded = nullptr;
    std::size_t length = 0;
    get_decoded_bytes(request, &decoded, &length);
    if (length > 2147483647u) length = 2147483647u;
    const char *bytes = decoded ? reinterpret_cast<const char *>(decoded) : "";
    format_document(url, object->head, bytes, bytes + length, d, view->parent != nullptr);
    // Ties the result to this state of the object; format_cache_entry_valid compares against it
    // later.
    d->content_id = object->change_stamp;
    d->formatting_time = interval_time_ms() - start;
    // The new document is not at risk here, because the shrinker walks the cache lists and a shown
    // document is in none of them.
    shrink_caches(shrink_trim, ~0u);
    return d;
}

void format_view(document_view *view, int force) {
    if (!view->request || !view->owner) return;
    format_options o;
    build_format_options(view, &o);
    int reused = 0;
    // The returned pointer is not needed, as view->document is already updated and may be null;
    // keep_frames_in_step accepts that.
    request_formatting(view, view->request, view->request->current_url, &o, &reused, force);
    keep_frames_in_step(view, &o);
    if (o.frame_name) mem_free(o.frame_name);
}

int request_document_kind(const load_request *request) {
    const cached_object *object = request ? request->data_object : nullptr;
    if (!object) return document_kind_plain_text;
    char *type = content_type_of(object->head, request->current_url);
    int kind = document_kind_html;
    // Other types are shown as HTML until what to do with them is decided elsewhere.
    if (!mime_is_html(type) && (!compare_nocase(type, "text/plain") || !compare_nocase(type, "file/txt")))
        kind = document_kind_plain_text;
    mem_free(type);
    return kind;
}

// Called as a request makes progress. It formats and draws when the wait set by
// start_update_interval is over or the view's own request has ended; in between just the status
// line and title change.
int view_request_upcall(load_request *request, void *data) {
    auto *view = static_cast<document_view *>(data);
    session *ses = view->owner;
    const bool had_document = view->document != nullptr;
    bool only_errors = false;
    // A completed view with a finished document has nothing left to draw, so the call can merely
    // report an error. If its document is unfinished again, the view resumes with drawing alone.
    if (view->complete) {
        if (document_finished(view->document)) {
            only_errors = true;
        } else {
            view->complete = 0;
            view->final_format = 1;
        }
    }
    if (!only_errors) {
        // Drawing alone is not enough while the document is missing or its request runs, so
        // formatting is switched on again.
        if (view->final_format && document_loading(view->document)) view->final_format = 0;
        if (view->request && view->request->state != request_loading && view->vs &&
            view->vs->document_kind == -1)
            view->vs->document_kind = request_document_kind(view->request);
        // The end of the view's own request bypasses the waiting time, otherwise the last part
        // might not be shown.
        const bool own_finished = request == view->request && request_ended(request);
        if (request_ended(view->request) && (!view->document || document_finished(view->document))) {
            if (!view->final_format) {
                format_view(view, 1);
                move_pending_fragment(view);
            }
            redraw_frame_view(view);
            finish_or_wait(view, had_document);
        } else if (interval_time_ms() - view->last_update_time < view->update_interval && !own_finished) {
            if (ses) {
                update_status_line(ses);
                update_window_title(ses);
            }
        } else {
            if (!view->final_format) format_view(view, own_finished);
            // The formatting just above may have replaced a document that was still loading with
            // one built from the ended request, so the test has to come after it.
            if (request_ended(view->request) && !document_loading(view->document)) {
                move_pending_fragment(view);
                view->final_format = 1;
            }
            redraw_frame_view(view);
            if (request_ended(view->request))
                finish_or_wait(view, had_document);
            else
                start_update_interval(view, had_document);
        }
    }
    if ((request->state == request_error || request->state == request_error_with_data) && ses &&
        (request == view->request || request == ses->loading) && !request->no_error_box) {
        // Once per request: the box is not shown again by later calls.
        request->no_error_box = 1;
        show_load_error(ses, request->status.state, request->current_url);
    }
    return 0;
}

// The view goes before its sub-views, because formatting it can free them and build new ones; the
// loop then walks the new list.
void reformat_view_tree(document_view *view) {
    if (view->request) format_view(view, 1);
    for (document_view *c = view->first_child; c; c = c->next) reformat_view_tree(c);
}

// With sub-views, the frames are reloaded and the frameset itself is not. A view whose document is
// still arriving is left alone.
void reload_view(document_view *view, int cache_mode) {
    if (view->first_child) {
        for (document_view *c = view->first_child; c; c = c->next) reload_view(c, cache_mode);
        return;
    }
    if (!view->request) return;
    if (view->document && !document_finished(view->document)) return;
    // Copied because current_url belongs to the request that is dropped next.
    char *url = mem_strdup(view->request->current_url);
    // The request was refused or allowed by the access class of where it came from; a reload asks
    // with the same bits, so that a refused file: frame stays refused.
    const int allow = view->request->allow_bits;
    drop_load_request(&view->request);
    if (view->document) drop_load_request(&view->document->request);
    start_load_request(view_terminal(view), url, nullptr, 0, cache_mode, allow, view_request_upcall, view,
                       &view->request);
    mem_free(url);
    // The old document stays on the screen but now refers to the new request, so it counts as
    // loading until that one ends.
    if (view->document && view->request) ref_load_request(view->request, &view->document->request);
    view->last_update_time = interval_time_ms();
    // With an interval of 0 the first call about the new request is handled without waiting.
    view->update_interval = 0;
    view->complete = view->final_format = 0;
}

void refresh_timer_fired(void *data) {
    auto *view = static_cast<document_view *>(data);
    // The timer has fired, so its handle is cleared before anything could try to cancel it.
    view->refresh_timer = nullptr;
    session *ses = view->owner;
    if (!ses) return;
    // While the session is loading something else, the refresh is put off and tried again every
    // 500 ms.
    if (ses->loading) {
        view->refresh_timer = start_timer(500, refresh_timer_fired, view);
        return;
    }
    formatted_document *d = view->document;
    if (!d || !d->has_refresh || !d->refresh_url) return;
    // The next timer is set before the URL is followed, because following it can release the view,
    // which then cancels the timer. The URL is copied for the same reason: the document that owns
    // it may go.
    view->refresh_timer = start_timer(static_cast<std::uint64_t>(std::max(d->refresh_delay, 0)) * 1000,
                                      refresh_timer_fired, view);
    char *url = mem_strdup(d->refresh_url);
    follow_url(ses, nullptr, url, "_self", view, 0, 1);
    mem_free(url);
}

// First frees stale entries, or every entry for shrink_everything, and counts the rest. If more
// must go, it evicts the oldest entry of one session after another. The result combines bits for
// something freed and for a cache now empty.
int format_cache_shrink(int request) {
    int freed = 0, count = 0;
    for (session *s = first_session(); !is_session_list_end(s); s = s->next)
        for (formatted_document *d = s->cache_first, *next; d; d = next) {
            next = d->next;
            if (request == shrink_everything || !format_cache_entry_valid(d)) {
                unlink_cached(s, d);
                free_formatted_document(d);
                freed = 1;
            } else {
                ++count;
            }
        }
    if (count <= format_cache_size && (!count || request != shrink_pressure))
        return (count ? 0 : shrink_now_empty) | freed;
    // Kept between calls so that evictions go round the sessions instead of draining the first
    // one. A value of 2 starts at the third session; if there are fewer, it starts over at the
    // first.
    static int next_session = 0;
    for (;;) {
        bool any = false;
        int index = 0;
        session *s = first_session();
        for (; !is_session_list_end(s) && index < next_session; s = s->next) ++index;
        if (is_session_list_end(s)) {
            next_session = 0;
            s = first_session();
        }
        int visited = 0;
        for (; !is_session_list_end(s); s = s->next) {
            ++visited;
            ++next_session;
            if (!s->cache_last) continue;
            formatted_document *oldest = s->cache_last;
            unlink_cached(s, oldest);
            free_formatted_document(oldest);
            freed = 1;
            any = true;
            --count;
            // Under pressure a single eviction ends the call; otherwise it goes on until the count
            // is within format_cache_size.
            if (count <= format_cache_size || request == shrink_pressure)
                return shrink_freed_something | (count ? 0 : shrink_now_empty);
        }
        next_session = 0;
        if (!any && visited) return (count ? 0 : shrink_now_empty) | freed;
        if (!visited) return shrink_now_empty | freed;
    }
}

// Type 2 gives cached and shown documents together, any other type the shown ones. Nothing is
// counted twice, since a document leaves the cache list while a view shows it.
unsigned long format_cache_statistics(int type) {
    unsigned long cached = 0, shown = 0;
    for (session *s = first_session(); !is_session_list_end(s); s = s->next)
        for (formatted_document *d = s->cache_first; d; d = d->next) ++cached;
    // Shown documents: every view of every session that has one.
    struct counter {
        static unsigned long views(const document_view *v) {
            unsigned long n = v->document ? 1 : 0;
            for (const document_view *c = v->first_child; c; c = c->next) n += views(c);
            return n;
        }
    };
    for (session *s = first_session(); !is_session_list_end(s); s = s->next)
        if (s->root) shown += counter::views(s->root);
    return type == 2 ? cached + shown : shown;
}

} // namespace norvo
