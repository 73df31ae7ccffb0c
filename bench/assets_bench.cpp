// Cost of serving one embedded asset (binary search, Brotli decompression, content type) against
// copying the same decompressed bytes: the ratio says what keeping assets compressed costs per request.
#include <algorithm>
#include <string>

#include <benchmark/benchmark.h>

#include "desktop/src/assets/assets.hpp"
#include "desktop/src/assets/table.hpp"

namespace {

// The largest script module: the request whose decompression costs most.
std::string_view largest_script() {
    std::string_view path = "/index.html";
    std::size_t size = 0;
    for (const auto& asset : vx::assets::packed_assets())
        if (asset.path.ends_with(".js") && asset.size > size) path = asset.path, size = asset.size;
    return path;
}

void BM_CopyDecompressed(benchmark::State& state) {
    const std::string bytes = vx::assets::read(largest_script()).value_or("");
    for (auto _ : state) {
        std::string copy = bytes;
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_CopyDecompressed);

void BM_ServeScript(benchmark::State& state) {
    const auto path = largest_script();
    std::size_t size = 0;
    for (auto _ : state) {
        auto served = vx::assets::serve(path);
        size = served.body.size();
        benchmark::DoNotOptimize(served.body.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_ServeScript);

void BM_ServePage(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(vx::assets::serve("/windows/region.html").body.data());
}
BENCHMARK(BM_ServePage);

}  // namespace
