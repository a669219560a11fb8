// The parse loop on the shapes that used to be quadratic, each at N and 4N bytes so that the time
// ratio shows the growth (about 4 for linear work, 16 for quadratic): a data: URL of megabytes in an
// attribute, a document whose base URL is the document itself, a long run of start tags before text,
// and end tags and paragraph starts over many open elements.
#include <benchmark/benchmark.h>

#include <string>

#include "core/codepages.h"
#include "core/format_options.h"
#include "core/memory.h"
#include "html/parse_state.h"
#include "html/parser.h"
#include "html/shared_text.h"

namespace {

using namespace norvo;

void ignore_text(format_part *, const char *, int) {}
void ignore_break(format_part *) {}
std::intptr_t ignore_special(format_part *, int, void *) {
    return 0;
}

// One formatting of the text as a part, with the given base URL.
void parse_once(const std::string &html, const std::string &base_url) {
    format_options options{};
    options.view_width = 80;
    options.output_codepage = options.document_codepage = 1;
    html_context context;
    begin_html_context(&context, &options, nullptr);
    element_state *root = push_root_element();
    root->font_size = 3;
    root->width = 80;
    root->break_kind = 1;
    root->base_url = share_text(base_url.data(), base_url.size());
    set_element_protection(root, barrier);
    element_state *base = push_element();
    set_element_protection(base, unkillable);
    html_parse_loop(html.data(), html.data() + html.size(), ignore_text, ignore_break, ignore_special,
                    nullptr, nullptr);
    while (top_element() != base) pop_element(top_element());
    set_element_protection(base, unprotected);
    pop_element(base);
    end_html_context(&context);
}

std::string repeat(const std::string &piece, std::size_t bytes) {
    std::string s;
    s.reserve(bytes + piece.size());
    while (s.size() < bytes) s += piece;
    return s;
}

void run(benchmark::State &state, const std::string &html, const std::string &base = "http://host/") {
    init_utf8_codepage_index();
    for (auto _ : state) parse_once(html, base);
    state.SetBytesProcessed(state.iterations() * static_cast<long>(html.size()));
    state.SetComplexityN(static_cast<long>(html.size()));
}

void data_url_attribute(benchmark::State &state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    run(state, "<a href=\"data:text/plain," + std::string(n, 'a') + "&amp;\" title=\"" + std::string(n, 'b') +
                   "\">x</a><img src='data:," + std::string(n, '\xe9') + "'>");
}

void base_url_is_the_document(benchmark::State &state) {
    const std::string html = repeat("<b>x</b> <i>y</i> ", static_cast<std::size_t>(state.range(0)));
    run(state, html, "data:text/html," + html);
}

void run_of_start_tags(benchmark::State &state) {
    run(state, "x" + repeat("<b>", static_cast<std::size_t>(state.range(0))) + "y");
}

void end_tags_over_open_elements(benchmark::State &state) {
    const auto half = static_cast<std::size_t>(state.range(0)) / 2;
    run(state, repeat("<b>", half) + repeat("</u>", half));
}

void headings_over_open_elements(benchmark::State &state) {
    const auto half = static_cast<std::size_t>(state.range(0)) / 2;
    run(state, "<u>" + repeat("<b>", half) + repeat("<h2>x</h2>", half));
}

constexpr int n = 1 << 16;
BENCHMARK(data_url_attribute)->Arg(n * 16)->Arg(n * 64)->Complexity();
BENCHMARK(base_url_is_the_document)->Arg(n)->Arg(4 * n)->Complexity();
BENCHMARK(run_of_start_tags)->Arg(n)->Arg(4 * n)->Complexity();
BENCHMARK(end_tags_over_open_elements)->Arg(n)->Arg(4 * n)->Complexity();
BENCHMARK(headings_over_open_elements)->Arg(n)->Arg(4 * n)->Complexity();

} // namespace
