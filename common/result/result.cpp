#include "common/result/result.hpp"

#include <array>
#include <cstring>

#include <fmt/format.h>

namespace vx {
namespace {

// The shell's own word: it names the shell that reports the error.
constexpr std::array<std::string_view, 15> kKindWords = {
    "io",       "json",    "webkit",  "permission", "unsupported", "invalid", "capture",  "folder",
    "database", "service", "network", "cancelled",  "verify",      "busy",    "download",
};

std::string os_description(int error_number) {
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(error_number, buffer, sizeof buffer);
    return fmt::format("{} (os error {})", text, error_number);
}

}  // namespace

std::string_view kind_word(FailureKind kind) { return kKindWords.at(static_cast<std::size_t>(kind)); }

nlohmann::ordered_json serialize_command_failure(const CommandFailure& failure) {
    nlohmann::ordered_json object;
    object["kind"] = kind_word(failure.kind);
    object["message"] = failure.message;
    return object;
}

CommandFailure failure(FailureKind kind, std::string message) { return CommandFailure{kind, std::move(message)}; }

CommandFailure os_failure(int error_number) { return {FailureKind::io, os_description(error_number)}; }

CommandFailure os_failure(int error_number, std::string_view context) {
    return {FailureKind::io, fmt::format("{}: {}", context, os_description(error_number))};
}

CommandFailure json_failure(const nlohmann::json::exception& error) {
    // The library prefixes its own error id ("[json.exception.parse_error.101] "); pages get the text.
    std::string_view text = error.what();
    if (text.starts_with("[json.exception.")) {
        if (auto end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
    }
    return {FailureKind::json, std::string(text)};
}

}  // namespace vx
