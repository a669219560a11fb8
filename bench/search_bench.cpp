// Searching a long formatted document: one search that has to go through the whole page to its
// last line, and Find next from every hit to the following one until the search wraps around. Both
// should grow linearly with the page (1 MB and 10 MB).
#include <benchmark/benchmark.h>

#include <string>

#include "core/codepages.h"
#include "html/search_index.h"
#include "view/search.h"
#include "view/view_fixture.h"

namespace {

using namespace norvo;

// Paragraphs of ordinary text; every 200th holds the word NEEDLE, the last one LASTWORD.
std::string page(std::size_t size) {
    std::string html = "<html><body>";
    // The words are in lower case here while the benchmarks search in upper case, so hits depend
    // on a search that ignores case. Paragraphs 199, 399 and so on, counted from 0, get the
    // needle.
    for (long i = 0; html.size() < size; ++i) {
        html += "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor ";
        if (i % 200 == 199) html += "needle ";
        html += "incididunt ut labore et dolore magna aliqua.</p>\n";
    }
    return html + "<p>lastword</p></body></html>";
}

// A formatted page shown in a test view, ready to be searched. The fixture is a member, so it
// exists before the constructor body runs and outlives the destructor body, which frees the
// document.
struct searched_page {
    testing::view_fixture f{80, 25};
    formatted_document *d;
    long needles = 0;

    explicit searched_page(std::size_t size) {
        init_utf8_codepage_index();
        const std::string html = page(size);
        format_options o{};
        o.view_width = 80;
        o.view_height = 23;
        o.output_codepage = o.assumed_codepage = 1;
        d = new_formatted_document(&o);
        format_document("http://host/page.html", nullptr, html.data(), html.data() + html.size(), d, 0);
        f.show(d);
        f.root.height = 23;
        // Builds the search data now, so that the first timed search does not pay for it.
        get_search_data(d);
        // Counts the hits in the source text, independently of the search being measured;
        // find_next_through_every_hit takes its number of steps from this.
        for (std::size_t p = html.find("needle"); p != std::string::npos; p = html.find("needle", p + 1))
            ++needles;
    }
    ~searched_page() {
        // Null if no search was made, as in build_search_index.
        if (f.ses.search_text) mem_free(f.ses.search_text);
        d->locked = 0;
        free_formatted_document(d);
    }
    void search(const char *text, int from_dialog) {
        // The text is stored only while none is set, so a later call with another word would still
        // look for the first one. Each benchmark therefore keeps to one word per page object.
        if (!f.ses.search_text) f.ses.search_text = mem_strdup(text);
        f.ses.search_direction = 1;
        search_next(&f.ses, &f.root, from_dialog);
    }
};

void search_to_the_last_line(benchmark::State &state) {
    searched_page p(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // Back to the top, so every round covers the whole page instead of starting where the last
        // one ended.
        p.f.root.vs->view_line = p.f.root.vs->requested_line = 0;
        p.search("LASTWORD", 1);
        // The last line must be in view: with 1000 lines and a height of 23, view_line has to be
        // at least 977.
        if (p.f.root.vs->view_line + p.f.root.height < p.d->line_count) state.SkipWithError("not found");
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(search_to_the_last_line)->Arg(1 << 20)->Arg(10 << 20)->Complexity()->Unit(benchmark::kMillisecond);

void find_next_through_every_hit(benchmark::State &state) {
    searched_page p(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        p.f.root.vs->view_line = p.f.root.vs->requested_line = 0;
        p.search("NEEDLE", 1);
        // The dialog search above makes the first step, so the count starts at 1: three needles
        // need two more calls.
        for (long i = 1; i < p.needles; ++i) p.search("NEEDLE", 0);
    }
    state.counters["hits"] = static_cast<double>(p.needles);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(find_next_through_every_hit)
    ->Arg(1 << 20)
    ->Arg(10 << 20)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

void build_search_index(benchmark::State &state) {
    searched_page p(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // The constructor has already built the index, so it is dropped first in every round, the
        // first included; the time covers both release and rebuilding.
        free_search_index(p.d);
        get_search_data(p.d);
    }
    state.SetComplexityN(state.range(0));
}
// The middle size, 5 << 19, is 2.5 MiB and gives the fitted curve a third point.
BENCHMARK(build_search_index)
    ->Arg(1 << 20)
    ->Arg(5 << 19)
    ->Arg(10 << 20)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

} // namespace
