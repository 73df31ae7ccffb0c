// `ink_stroke` with a stroke of 4000 points, from the page's JSON text to the mark in the take's log,
// against parsing that text alone: the ratio is what the command adds to reading its own argument.
// Goal: at most 2.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include <fmt/format.h>

#include "desktop/src/core/app.hpp"
#include "desktop/src/ink/commands.hpp"
#include "desktop/src/ink/ink.hpp"

namespace {

// A host with one layer over a 1920×1080 monitor and a take whose log keeps the marks.
class BenchHost final : public vx::ink::InkHost {
public:
    bool window_exists(std::string_view) override { return true; }
    void set_ignore_mouse(std::string_view, bool) override {}
    void send(std::string_view, std::string_view, std::string_view) override {}
    vx::Result<void> open_layer(std::string_view, const std::string&) override { return {}; }
    void close_layer(std::string_view) override {}
    std::vector<vx::Rect> monitors() override { return {{0, 0, 1920, 1080}}; }
    bool composited() override { return true; }
    std::optional<std::string> capture_prefs() override { return std::nullopt; }
    void tray_checks(std::optional<vx::ink::InkTool>) override {}
    void escape_changed() override {}
    std::optional<std::string> take_name() override { return "bench"; }
    std::optional<vx::Rect> recorded_surface() override { return vx::Rect{0, 0, 1920, 1080}; }
    std::optional<std::uint64_t> take_time() override { return 1000; }
    void record_mark(const MarkBuilder& build) override {
        if (auto mark = build({0, 0, 1920, 1080})) kept = std::move(*mark);
    }
    void pointer_ink(bool) override {}
    vx::telemetry::InkMark kept;
};

std::string stroke_text() {
    std::string points;
    for (int i = 0; i < 4000; ++i)
        points += fmt::format("{}[{}.{},{}.{}]", i ? "," : "", 100 + i % 1700, i % 10, 200 + (i * 7) % 800, i % 7);
    return fmt::format(R"({{"stroke":{{"tool":"pen","points":[{}],"color":"#00ff00","thickness":0.022}}}})", points);
}

void BM_ParseStrokeText(benchmark::State& state) {
    const auto text = stroke_text();
    for (auto _ : state) benchmark::DoNotOptimize(vx::Json::parse(text));
}
BENCHMARK(BM_ParseStrokeText)->Unit(benchmark::kMicrosecond);

void BM_InkStroke(benchmark::State& state) {
    vx::App app(vx::AppPaths::under("/nonexistent", "/nonexistent"), 1);
    auto ink = std::make_shared<vx::ink::Ink>(std::make_shared<BenchHost>(), [] { return false; });
    app.states().manage(ink);
    vx::ink::bind_ink_commands(app);
    ink->open_layers(true);
    const auto text = stroke_text();
    for (auto _ : state) {
        vx::Reply reply;
        app.commands().dispatch({"ink_stroke", vx::Json::parse(text), {}, "ink-0", text},
                                [&](vx::Reply r) { reply = std::move(r); });
        benchmark::DoNotOptimize(reply);
    }
    if (!ink->layers().contains("ink-0")) state.SkipWithError("no layer");
}
BENCHMARK(BM_InkStroke)->Unit(benchmark::kMicrosecond);

// The console's lines, and each benchmark's time per iteration kept for the ratio line.
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                per_iteration_us[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
    }
    struct Times {
        double wall, cpu;
    };
    std::map<std::string, Times> per_iteration_us;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto& times = reporter.per_iteration_us;
    if (!times.contains("BM_InkStroke") || !times.contains("BM_ParseStrokeText")) return 0;
    // Processor time decides: on a shared machine the wall clock also counts other programs' turns.
    const auto ours = times.at("BM_InkStroke");
    const auto parse = times.at("BM_ParseStrokeText");
    const double ratio = ours.cpu / parse.cpu;
    std::printf(
        "ink_stroke of 4000 points: %.1f us of processor time (%.1f us wall), parsing its JSON alone %.1f us " "(%.1f us wall); ratio %.2f (wall %.2f; goal at most 2: %s)\n",
        ours.cpu, ours.wall, parse.cpu, parse.wall, ratio, ours.wall / parse.wall, ratio <= 2.0 ? "met" : "MISSED");
    return 0;
}
