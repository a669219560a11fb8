// Formatting whole pages of 1 MB and 10 MB of ordinary HTML (paragraphs of words with hyperlinks):
// time, the process's peak memory, and the bytes the formatted document holds per cell.
#include <benchmark/benchmark.h>

#include <string>
#include <sys/resource.h>

#include "core/codepages.h"
#include "core/format_options.h"
#include "html/document.h"

namespace {

using namespace norvo;

std::string page(std::size_t bytes) {
    std::string s = "<title>bench</title>";
    // A piece is well under 256 bytes, so the last one fits in the reserve and the string does not
    // move while it grows.
    s.reserve(bytes + 256);
    int i = 0;
    while (s.size() < bytes) {
        s += "<p>Some ordinary words of a paragraph, with <a href=\"link" + std::to_string(i++) +
             ".html\">a link</a> and &amp; more text that wraps over the width of the view.\n";
    }
    return s;
}

// Returns the bytes allocated for the document and stores its number of cells in *cells. It adds
// up capacities rather than used lengths, so spare room counts too. format_page calls it inside
// the timed loop, so its walk is part of the time shown.
double bytes_held(const formatted_document *d, double *cells) {
    double held = static_cast<double>(d->line_capacity) * sizeof(doc_line);
    *cells = 0;
    // Each line adds its length to the cells, but bytes only if it has a capacity of its own, at
    // two per cell: a capacity of 80 adds 160. The line chunks are added separately below.
    for (int i = 0; i < d->line_count; ++i) {
        *cells += d->lines[i].length;
        if (d->lines[i].capacity > 0) held += 2.0 * d->lines[i].capacity;
    }
    for (const line_chunk *c = d->chunks; c; c = c->next) held += sizeof(line_chunk) + c->capacity;
    held += static_cast<double>(d->link_capacity) * sizeof(doc_link);
    // Links marked link_pooled_cells are passed over, so only runs that a link holds outside the
    // pool are added here.
    for (int i = 0; i < d->link_count; ++i)
        if (!(d->links[i].pooled & link_pooled_cells)) held += d->links[i].cells.capacity * sizeof(cell_run);
    return held;
}

void format_page(benchmark::State &state) {
    init_utf8_codepage_index();
    const std::string html = page(static_cast<std::size_t>(state.range(0)));
    // The braces zero every option, so whatever is not set below stays off or 0.
    format_options o{};
    o.view_width = 80;
    o.view_height = 25;
    o.output_codepage = o.assumed_codepage = 1;
    o.text_colour = 0xaaaaaa;
    o.link_colour = 0xffffff;
    double per_cell = 0;
    for (auto _ : state) {
        formatted_document *d = new_formatted_document(&o);
        format_document("http://host/page.html", nullptr, html.data(), html.data() + html.size(), d, 0);
        double cells;
        per_cell = bytes_held(d, &cells) / (cells ? cells : 1);
        free_formatted_document(d);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, hence the division. It is the peak of the whole process and
    // never falls, so a run also shows what earlier, larger benchmarks reached.
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024;
    state.counters["bytes_per_cell"] = per_cell;
    state.SetBytesProcessed(state.iterations() * static_cast<long>(html.size()));
}
BENCHMARK(format_page)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

// One hyperlink whose text wraps over many lines: each wrap must not look at the entry's earlier cells.
void long_link(benchmark::State &state) {
    init_utf8_codepage_index();
    // The space in each "word " gives the formatter a place to wrap. At a width of 80 the smaller
    // size, 256 KiB, makes more than 3,000 lines, all within the one link.
    std::string html = "<a href=x>";
    while (html.size() < static_cast<std::size_t>(state.range(0))) html += "word ";
    html += "</a>";
    format_options o{};
    o.view_width = 80;
    o.output_codepage = o.assumed_codepage = 1;
    for (auto _ : state) {
        formatted_document *d = new_formatted_document(&o);
        format_document("http://host/", nullptr, html.data(), html.data() + html.size(), d, 0);
        free_formatted_document(d);
    }
    state.SetComplexityN(state.range(0));
}
// Two sizes, N and 4N, give Complexity() the points to fit a growth curve to.
BENCHMARK(long_link)->Arg(1 << 18)->Arg(1 << 20)->Complexity()->Unit(benchmark::kMillisecond);

} // namespace
