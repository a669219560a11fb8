// Pages of many form controls (each control finds its FORM through the per-parse index, not by
// scanning back) and image maps of many areas (repeated targets found through a hashed set): both
// should grow linearly with the page. Submitting a form of many controls whose list order is the
// opposite of their order in the source: one sort puts them in document order, n log n.
#include <benchmark/benchmark.h>

#include <string>

#include "core/codepages.h"
#include "core/format_options.h"
#include "dialogs/message_box.h"
#include "html/document.h"
#include "html/elements_form.h"
#include "html/image_map.h"
#include "view/forms.h"
#include "view/view_fixture.h"

namespace {

using namespace norvo;

void controls_in_forms(benchmark::State &state) {
    init_utf8_codepage_index();
    std::string html;
    for (long i = 0; i < state.range(0); ++i) {
        if (i % 50 == 0) html += "<form action=f" + std::to_string(i) + ">";
        html += "<input name=x value=1><select name=s><option>a<option selected>b</select>";
    }
    format_options o{};
    o.view_width = 80;
    o.view_height = 25;
    o.output_codepage = o.assumed_codepage = 1;
    for (auto _ : state) {
        formatted_document *d = new_formatted_document(&o);
        format_document("http://host/page.html", nullptr, html.data(), html.data() + html.size(), d, 0);
        free_formatted_document(d);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(controls_in_forms)->Arg(5000)->Arg(20000)->Complexity()->Unit(benchmark::kMillisecond);

void map_of_many_areas(benchmark::State &state) {
    init_utf8_codepage_index();
    std::string html = "<map name=m>";
    for (long i = 0; i < state.range(0); ++i)
        html += "<area href=" + std::to_string(i % 1000) + ".html alt=a" + std::to_string(i) + ">";
    html += "</map>";
    const map_codepage_settings pages{.assumed_page = 1, .hard_assume = 0, .output_page = 1};
    for (auto _ : state) {
        menu_entry *rows;
        pointer_list *pointers;
        if (image_map_menu(nullptr, html.data(), html.data() + html.size(), "m", &rows, &pointers,
                           "http://host/", "", pages) == 0)
            free_pointer_list(pointers);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(map_of_many_areas)->Arg(20000)->Arg(80000)->Complexity()->Unit(benchmark::kMillisecond);

void submit_many_controls(benchmark::State &state) {
    init_utf8_codepage_index();
    testing::view_fixture f(80, 25);
    testing::synthetic_document doc{{"x"}};
    f.show(doc.d);
    const int n = static_cast<int>(state.range(0));
    // The document's list runs newest first; positions that fall along it put every control in the
    // worst place for an exchange sort.
    form_item *go = nullptr;
    for (int i = 0; i <= n; ++i) {
        form_item *item = doc.add_form_item(i == n ? control_submit : control_hidden, "v");
        item->form_number = 10;
        item->position = 20 + (i == n ? 0 : n - i) * 30;
        item->action = mem_strdup("http://host/find");
        item->name = mem_strdup(i == n ? "go" : "field");
        go = item;
    }
    for (auto _ : state) {
        char *url = build_submit_url(&f.ses, &f.root, go);
        benchmark::DoNotOptimize(url);
        mem_free(url);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(submit_many_controls)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(80000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

} // namespace
