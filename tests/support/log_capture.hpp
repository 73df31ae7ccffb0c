#pragma once
// Catches every log line written while it lives in a file of the test's own, read back with `text()`.
// Logging is process-wide: one capture at a time, and the sinks are emptied when it goes.
#include <filesystem>
#include <string>

#include "common/log/log.hpp"
#include "tests/support/files.hpp"

namespace vx::test {

class LogCapture {
public:
    explicit LogCapture(const std::filesystem::path& folder) : folder_(folder / "logs") {
        log::init({.folder = folder_, .file_stem = "test", .to_stdout = false});
    }
    ~LogCapture() { log::init({.folder = {}, .file_stem = "", .to_stdout = false}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every line written so far (each logger flushes on every line).
    std::string text() const { return read_file(folder_ / "test.log"); }

private:
    std::filesystem::path folder_;
};

}  // namespace vx::test
