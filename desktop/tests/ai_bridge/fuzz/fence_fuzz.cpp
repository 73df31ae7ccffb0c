// libFuzzer target over the fence of an assistant job's arguments: any JSON, for any tool that reads
// input files, must end as fenced arguments or as the job's failure (never an exception, which would
// leave the job taken and unanswered), and every input file it accepts lies in the home folder.
//
// The input's first byte picks the tool; the rest is the arguments' JSON text.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "desktop/src/ai_bridge/fence/paths.hpp"

namespace {

namespace fs = std::filesystem;
using vx::ai_bridge::KnownFolders;

constexpr std::array<std::string_view, 9> kTools = {"edit_recording",     "edit_screenshot",     "publish_recording",
                                                    "annotate_recording", "annotate_screenshot", "edit_timeline",
                                                    "reveal_item",        "save_item_copy",      "list_targets"};

void check(bool holds) {
    if (!holds) std::abort();
}

// A home folder with a picture, a sound and the folders the rule keeps out, made once per run.
const KnownFolders& folders() {
    static const KnownFolders made = [] {
        const fs::path root = fs::temp_directory_path() / ("vx-fence-fuzz-" + std::to_string(::getpid()));
        const fs::path home = root / "home";
        for (const auto& folder : {home / "Documents", home / ".hidden", home / "Library", home / "own"})
            fs::create_directories(folder);
        for (const auto& file : {home / "Documents/logo.png", home / "Documents/tune.mp3", home / ".hidden/x.png"})
            std::ofstream(file) << "x";
        return KnownFolders{fs::canonical(home), {fs::canonical(home) / "own"}};
    }();
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const auto tool = kTools[data[0] % kTools.size()];
    auto args = nlohmann::json::parse(data + 1, data + size, nullptr, false);
    if (args.is_discarded()) return 0;
    const auto& known = folders();
    auto fenced = vx::ai_bridge::fence_job_args(tool, std::move(args), known);
    if (!fenced) return 0;
    for (const auto& [pointer, path] : fenced->input_files) {
        check(fenced->args.contains(pointer));
        check(path.native().starts_with(known.home.native() + "/"));
    }
    return 0;
}
