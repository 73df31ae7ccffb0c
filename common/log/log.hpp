#pragma once
// One logger per module, all writing to the same sinks: Info and above, UTC time stamps, lines
// "[date][time][target][LEVEL] message". Secrets in a message never reach a sink (see redact.hpp).
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

#include <spdlog/logger.h>

namespace vx::log {

// The log file never grows past this; on reaching it the file starts afresh and no older file is kept.
inline constexpr std::size_t kMaxFileBytes = 2'097'152;

struct Options {
    std::filesystem::path folder;       // empty: no file
    std::string_view file_stem;         // the file is <folder>/<file_stem>.log
    bool to_stdout = true;
    bool to_stderr = false;             // for console programs whose stdout carries a protocol
};

// Sets the sinks of every logger, present and future. Safe to call again (tests do).
void init(const Options& options);

// The logger of one module; `target` is the full target name, e.g. "vestrolux_lib::capture".
std::shared_ptr<spdlog::logger> get(std::string_view target);

}  // namespace vx::log
