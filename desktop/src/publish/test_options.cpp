// Apart from the rest of publishing's set-up, so that the variable names are linked only into the test
// programs that read them, never into the program people run.
#include <array>
#include <charconv>
#include <system_error>

#include "desktop/src/publish/test_options.hpp"

namespace vx::publish {
namespace {

// Points at an optional field of the options, so each table below pairs variable names with fields
// of one type and a single loop fills them.
template <class T>
using Member = std::optional<T> PublishTestOptions::*;

constexpr std::array<std::pair<const char*, Member<std::string>>, 4> kOrigins = {{
    {"VX_TEST_PUBLISH_YOUTUBE_API", &PublishTestOptions::youtube_api_origin},
    {"VX_TEST_PUBLISH_TOKEN_URL", &PublishTestOptions::token_url},
    {"VX_TEST_PUBLISH_GRAPH", &PublishTestOptions::graph_origin},
    {"VX_TEST_PUBLISH_GRAPH_VIDEO", &PublishTestOptions::graph_video_origin},
}};
constexpr std::array<std::pair<const char*, Member<std::chrono::milliseconds>>, 5> kDurations = {{
    {"VX_TEST_PUBLISH_CONNECT_MS", &PublishTestOptions::connect_timeout},
    {"VX_TEST_PUBLISH_TOTAL_MS", &PublishTestOptions::total_timeout},
    {"VX_TEST_PUBLISH_RETRY_BASE_MS", &PublishTestOptions::retry_base},
    {"VX_TEST_PUBLISH_RETRY_MAX_MS", &PublishTestOptions::retry_max},
    {"VX_TEST_PUBLISH_POLL_UNIT_MS", &PublishTestOptions::poll_unit},
}};

// Accepts a text only when all of it is one unsigned decimal number: "250" gives 250, while "",
// "+5", "-1", " 7" and a number beyond 64 bits give nothing.
std::optional<std::uint64_t> whole_number(const char* text) {
    std::uint64_t value = 0;
    const std::string_view digits(text);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars reports success after the leading digits, so "250ms" would pass as 250 without
    // the comparison of `end` with the end of the text.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<PublishTestOptions> publish_test_options(const std::function<const char*(const char*)>& variable) {
    PublishTestOptions options;
    bool any = false;
    // A null and an empty value both count as not set. `any` rises for every non-empty value, even
    // one that then fails to read as a number, so the caller gets an options object with that
    // field empty rather than no options.
    auto set = [&](const char* name) -> const char* {
        const char* value = variable(name);
        if (!value || !*value) return nullptr;
        any = true;
        return value;
    };
    for (const auto& [name, member] : kOrigins) {
        if (const char* value = set(name)) options.*member = value;
    }
    for (const auto& [name, member] : kDurations) {
        if (const char* value = set(name)) {
            if (auto ms = whole_number(value)) options.*member = std::chrono::milliseconds(*ms);
        }
    }
    if (const char* value = set("VX_TEST_PUBLISH_CA_FILE")) options.ca_file = value;
    // An unreadable size assigns an empty optional, which is what the field held before.
    if (const char* value = set("VX_TEST_PUBLISH_CHUNK_SIZE")) options.chunk_size = whole_number(value);
    if (!any) return std::nullopt;
    return options;
}

}  // namespace vx::publish
