#pragma once
// A throwaway store folder, a vault whose failures the test chooses, and the log lines written meanwhile.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/log/log.hpp"
#include "desktop/src/core/app.hpp"
#include "desktop/src/secrets/secret_vault.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wait.hpp"

namespace vx::testing {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void spit(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

using vx::test::eventually;

// A store folder of the test's own, named for the store tests.
class TempFolder : public vx::test::TempFolder {
public:
    TempFolder() : vx::test::TempFolder("vx-store-test") {}
};

// Log lines go to a file of the test's own, read back with `lines()`.
class LogCapture {
public:
    explicit LogCapture(const fs::path& folder) : folder_(folder / "logs") {
        log::init({.folder = folder_, .file_stem = "test", .to_stdout = false});
    }
    ~LogCapture() { log::init({.folder = {}, .file_stem = "", .to_stdout = false}); }
    std::string lines() const { return slurp(folder_ / "test.log"); }

private:
    fs::path folder_;
};

// A vault in memory; each operation can be made to fail.
class FakeVault final : public secrets::SecretVault {
public:
    std::expected<std::optional<std::string>, std::string> load() override {
        std::lock_guard lock(mutex);
        ++loads;
        if (fail_load) return std::unexpected(std::string("keyring locked"));
        return content;
    }
    std::expected<void, std::string> save(std::string_view text) override {
        std::lock_guard lock(mutex);
        ++saves;
        if (fail_save) return std::unexpected(std::string("disk full"));
        content = std::string(text);
        return {};
    }
    std::expected<void, std::string> remove() override {
        std::lock_guard lock(mutex);
        ++removes;
        if (fail_save) return std::unexpected(std::string("disk full"));
        content.reset();
        return {};
    }
    std::optional<std::string> stored() {
        std::lock_guard lock(mutex);
        return content;
    }

    std::mutex mutex;
    std::optional<std::string> content;
    bool fail_load = false;
    bool fail_save = false;
    int loads = 0, saves = 0, removes = 0;
};

// Keeps every event a command emits.
class RecordingEvents final : public EventSink {
public:
    void emit(std::string_view event, std::string_view payload, std::optional<std::string_view>) override {
        std::lock_guard lock(mutex_);
        // Pages read payloads that nlohmann refuses (a lone surrogate escape); those are kept as discarded.
        seen_.emplace_back(std::string(event), nlohmann::json::parse(payload, nullptr, false));
        texts_.emplace_back(payload);
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return texts_.size();
    }
    std::vector<std::pair<std::string, nlohmann::json>> take() {
        std::lock_guard lock(mutex_);
        texts_.clear();
        return std::exchange(seen_, {});
    }
    // The payloads exactly as the pages receive them.
    std::vector<std::string> take_texts() {
        std::lock_guard lock(mutex_);
        seen_.clear();
        return std::exchange(texts_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, nlohmann::json>> seen_;
    std::vector<std::string> texts_;
};

}  // namespace vx::testing
