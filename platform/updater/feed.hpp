#pragma once
// The update server's answer to a check, read strictly. Pure: no network.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vx::platform::updater {

struct Offer {
    std::string version;  // always a valid semantic version
    std::string notes;    // as sent; empty when absent
    std::string url;
    std::string signature;  // base64 of a minisign signature file
};

// 204 is "no update"; another status outside 2xx, a body that is not the expected JSON object, or a
// `version` that is not a semantic version is an error. An offer not newer than `current_version` is
// no update. `platform_key` picks the entry of `platforms` ("linux-x86_64"); without one, `url` and
// `signature` are read from the top level.
std::expected<std::optional<Offer>, std::string> read_check_answer(int status, std::string_view body,
                                                                   std::string_view platform_key,
                                                                   std::string_view current_version);

// The endpoint with its placeholders filled.
std::string fill_endpoint(std::string_view endpoint, std::string_view target, std::string_view arch,
                          std::string_view current_version);

}  // namespace vx::platform::updater
