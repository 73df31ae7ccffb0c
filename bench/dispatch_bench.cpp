// Cost of routing one synchronous command through the dispatch (lookup, argument check, body,
// answer), against calling the same body directly: the ratio is the dispatch's overhead.
#include <benchmark/benchmark.h>

#include "desktop/src/core/app.hpp"

namespace {

constexpr std::string_view kCommand = "media_folder_contents";  // sync, one string argument

vx::Outcome echo_body(vx::Invocation& in) { return vx::Json(in.text("path")); }

void BM_DirectBody(benchmark::State& state) {
    vx::App app(vx::AppPaths::under("/nonexistent", "/nonexistent"), 1);
    vx::CommandCall call{std::string(kCommand), vx::Json{{"path", "/home/me/Videos"}}, {}, "studio"};
    vx::Invocation invocation(app, *vx::find_command(kCommand), call);
    for (auto _ : state) benchmark::DoNotOptimize(echo_body(invocation));
}
BENCHMARK(BM_DirectBody);

void BM_SyncDispatch(benchmark::State& state) {
    vx::App app(vx::AppPaths::under("/nonexistent", "/nonexistent"), 1);
    app.commands().bind(kCommand, echo_body);
    const vx::Json args{{"path", "/home/me/Videos"}};
    for (auto _ : state) {
        vx::Reply reply;
        app.commands().dispatch({std::string(kCommand), args, {}, "studio"},
                                [&](vx::Reply r) { reply = std::move(r); });
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_SyncDispatch);

}  // namespace
