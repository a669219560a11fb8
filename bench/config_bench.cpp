// Reading configuration files of many list lines (terminal, association, extension, video_driver):
// every line looks its name up among those read before, so the time must grow with the number of
// lines, not with its square. Each kind runs at N and 4N lines: the items per second stay about equal.
#include <benchmark/benchmark.h>
#include <string>

#include "app/config.h"
#include "console/terminal.h"
#include "core/memory.h"
#include "net/programs.h"

namespace {

// The line for element i of each kind; every name is new, so every line adds an element.
std::string config_lines(int kind, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        std::string n = std::to_string(i);
        switch (kind) {
        case 0:
            text += "terminal \"term" + n + "\" 1 0 1 default\r\n";
            break;
        case 1:
            text += "association \"viewer " + n + "\" \"text/x-" + n + "\" \"view %\" 3 10\r\n";
            break;
        case 2:
            text += "extension \"e" + n + "\" \"text/x-" + n + "\"\r\n";
            break;
        default:
            text += "video_driver \"driver" + n + "\" \"\" \"\" default\r\n";
            break;
        }
    }
    return text;
}

void read_list_lines(benchmark::State &state) {
    const int kind = static_cast<int>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    std::string text = config_lines(kind, count);
    for (auto _ : state) {
        // The reader cuts lines in place and puts every byte back, so one text serves every run.
        int errors = norvo::apply_config_text("bench.cfg", text.data());
        benchmark::DoNotOptimize(errors);
        state.PauseTiming();
        norvo::release_terminal_profiles();
        norvo::free_type_lists();
        norvo::free_option_data();
        state.ResumeTiming();
    }
    state.SetComplexityN(count);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(read_list_lines)
    ->ArgNames({"kind", "lines"})
    ->ArgsProduct({{0, 1, 2, 3}, {10000, 40000}})
    ->Unit(benchmark::kMillisecond);

} // namespace
