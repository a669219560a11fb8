// The cookie list at the sizes a long-kept file reaches: reading the file must grow with the number of
// lines, not with its square (each stored cookie replaces one of the same name and domain), and the
// Cookie line of one request walks the whole list once.
#include <benchmark/benchmark.h>
#include <string>

#include "core/memory.h"
#include "core/strings.h"
#include "net/cookies.h"

namespace {

// count persistent cookies spread over 1000 domains, every name new.
std::string cookie_lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        std::string domain = "site" + std::to_string(i % 1000) + ".example.org";
        text += "\"" + domain + "\" \"" + domain + "\" \"/\" \"name" + std::to_string(i) +
                "\" \"value\" 0 \"1700000000\" \"4000000000\"\r\n";
    }
    return text;
}

void read_cookie_lines(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    std::string text = cookie_lines(count);
    for (auto _ : state) {
        state.PauseTiming();
        std::string copy = text; // the reader cuts lines in place
        state.ResumeTiming();
        norvo::read_cookie_text(copy.data());
        state.PauseTiming();
        norvo::drop_all_cookies();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(read_cookie_lines)->ArgName("lines")->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

void cookie_line_of_a_request(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    std::string text = cookie_lines(count);
    norvo::read_cookie_text(text.data());
    for (auto _ : state) {
        char *line = norvo::str_new();
        int length = 0;
        norvo::add_cookie_header(&line, &length, "http://site7.example.org/");
        benchmark::DoNotOptimize(length);
        norvo::mem_free(line);
    }
    norvo::drop_all_cookies();
}
BENCHMARK(cookie_line_of_a_request)
    ->ArgName("cookies")
    ->Arg(10000)
    ->Arg(40000)
    ->Unit(benchmark::kMicrosecond);

} // namespace
