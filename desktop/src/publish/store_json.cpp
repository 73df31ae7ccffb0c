/*
 * Reads loosely typed JSON without throwing: a stored value or a platform's number either comes
 * out in the expected form or as nothing. The two functions are independent and keep no state, and
 * the reason for a refusal is not reported.
 */
#include "desktop/src/publish/store_json.hpp"

#include "desktop/src/core/app.hpp"
#include "desktop/src/store/store.hpp"

namespace vx::publish {

std::optional<nlohmann::json> read_store_json(App& app, std::string_view key) {
    // The store answers an object holding the key, or `{}` when it is not set.
    auto text = store::store_read_key(app, key);
    if (!text) return std::nullopt;
    // With exceptions off, bad text gives a discarded value, which is not an object and so falls
    // out at the next check.
    auto object = nlohmann::json::parse(*text, nullptr, false);
    if (!object.is_object()) return std::nullopt;
    auto found = object.find(std::string(key));
    if (found == object.end()) return std::nullopt;
    return std::move(*found);
}

std::optional<std::uint64_t> json_count(const nlohmann::json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    // Reached by signed values, such as -5, which is refused. A fraction like 5.0 is neither
    // integer nor text and gives nothing.
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        return n >= 0 ? std::optional<std::uint64_t>(n) : std::nullopt;
    }
    if (!value.is_string()) return std::nullopt;
    std::string_view text = value.get_ref<const std::string&>();
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since unsigned overflow would wrap silently. For
        // 18446744073709551615 the last step has n = 1844674407370955161 and digit 5, and the
        // limit is that same n, so it passes; a final 6 lowers the limit by one and is refused.
        if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
        n = n * 10 + digit;
    }
    return n;
}

}  // namespace vx::publish
