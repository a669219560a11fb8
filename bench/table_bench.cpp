// Laying out tables: a 20,000-row table and deeply nested tables (time and the process's peak
// memory), and the pathological shapes at N and 4N so that growth that is not linear shows: rows of
// huge column spans, one very wide row, a wide asked width over many columns, and deep nesting of
// lists and quotations.
#include <benchmark/benchmark.h>

#include <string>
#include <sys/resource.h>

#include "core/codepages.h"
#include "core/format_options.h"
#include "html/document.h"

namespace {

using namespace norvo;

void format_once(benchmark::State &state, const std::string &html) {
    init_utf8_codepage_index();
    format_options o{};
    o.view_width = 80;
    o.view_height = 25;
    o.output_codepage = o.assumed_codepage = 1;
    o.tables = 1;
    o.text_colour = 0xaaaaaa;
    o.link_colour = 0xffffff;
    for (auto _ : state) {
        formatted_document *d = new_formatted_document(&o);
        format_document("http://host/page.html", nullptr, html.data(), html.data() + html.size(), d, 0);
        free_formatted_document(d);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024;
    state.SetBytesProcessed(state.iterations() * static_cast<long>(html.size()));
}

std::string repeat(const std::string &s, long n) {
    std::string out;
    out.reserve(s.size() * static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i) out += s;
    return out;
}

void long_table(benchmark::State &state) {
    std::string html = "<table border>";
    for (long i = 0; i < state.range(0); ++i)
        html += "<tr><td>" + std::to_string(i) + "<td>a cell of ordinary words<td><a href=r" +
                std::to_string(i) + ">link</a>";
    format_once(state, html + "</table>");
}
BENCHMARK(long_table)->Arg(20000)->Unit(benchmark::kMillisecond);

void nested_tables(benchmark::State &state) {
    const std::string level = "<table border><tr><td>left words<td>";
    format_once(state, repeat(level, state.range(0)) + "deep" + repeat("<td>right</table>", state.range(0)));
}
BENCHMARK(nested_tables)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);

void huge_column_spans(benchmark::State &state) {
    format_once(state, "<table>" + repeat("<tr><td colspan=10000>x", state.range(0)) + "</table>");
}
BENCHMARK(huge_column_spans)->Arg(1100)->Arg(4400)->Unit(benchmark::kMillisecond);

void wide_row(benchmark::State &state) {
    format_once(state, "<table border><tr>" + repeat("<td>x", state.range(0)) + "</table>");
}
BENCHMARK(wide_row)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

void wide_asked_width(benchmark::State &state) {
    // Inside a cell the table is measured with room to spread over every column.
    format_once(state, "<table><tr><td><table width=10000><tr><td colspan=" + std::to_string(state.range(0)) +
                           ">x<tr>" + repeat("<td>", state.range(0)) + "</table></table>");
}
BENCHMARK(wide_asked_width)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond);

void deep_lists(benchmark::State &state) {
    format_once(state,
                repeat("<ul><li>item ", state.range(0)) + repeat("<blockquote>quote ", state.range(0)));
}
BENCHMARK(deep_lists)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

} // namespace
