/*
 * Turns the platform's microphones and cameras into the JSON that pages receive. Each reading is
 * copied into raw entries, passed through one shared clean-up and then serialised. The two
 * readings are independent, so a failing one leaves the other list intact.
 */
#include "desktop/src/capture/devices.hpp"

#include <algorithm>

#include "common/log/log.hpp"
#include "common/text/text.hpp"
#include "desktop/src/capture/geometry.hpp"
#include "platform/devices/devices.hpp"

namespace vx::capture {
namespace {

constexpr std::size_t kMaxNameCharacters = 120;

// Advances one decoded UTF-8 character at a time, so the cut never falls inside a multi-byte
// sequence; 120 two-byte characters keep 240 bytes. Shorter text comes back whole.
std::string cut_to_characters(const std::string& text, std::size_t characters) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < characters && at < text.size(); ++n) at += text::decode_utf8(text, at).length;
    return text.substr(0, at);
}

}  // namespace

std::vector<CaptureDevice> finish_device_list(const std::vector<RawDevice>& raw,
                                              const std::optional<std::string>& default_id,
                                              std::string_view fallback_name) {
    std::vector<CaptureDevice> kept;
    for (const auto& r : raw) {
        if (r.id.empty()) continue;
        // The first entry with an id wins; a later one's name and size are dropped.
        if (std::any_of(kept.begin(), kept.end(), [&](const CaptureDevice& d) { return d.id == r.id; })) continue;
        // Trimming comes before the empty test, so a name of spaces alone also gets the fallback.
        auto name = trim_unicode(r.name);
        name = name.empty() ? std::string(fallback_name) : cut_to_characters(name, kMaxNameCharacters);
        kept.push_back({r.id, std::move(name), default_id && *default_id == r.id, r.maxSize});
    }
    // Stable, so the devices after the default keep the order the platform gave.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const CaptureDevice& a, const CaptureDevice& b) { return a.isDefault && !b.isDefault; });
    return kept;
}

DeviceLists list_devices() {
    DeviceLists lists;
    auto logger = log::get("vestrolux_lib::capture::devices");
    if (auto sources = platform::devices::microphones()) {
        std::vector<RawDevice> raw;
        for (const auto& s : sources->sources) raw.push_back({s.id, s.name, std::nullopt});
        lists.microphones = finish_device_list(raw, sources->default_id, "Microphone");
    } else {
        logger->warn("devices: microphones could not be listed: {}", sources.error());
    }
    if (auto cameras = platform::devices::cameras()) {
        std::vector<RawDevice> raw;
        for (const auto& c : *cameras) raw.push_back({c.id, c.name, c.max_size});
        // No default is passed for cameras, so none is flagged and the sort leaves their order
        // alone.
        lists.cameras = finish_device_list(raw, std::nullopt, "Camera");
    } else {
        logger->warn("devices: cameras could not be listed: {}", cameras.error());
    }
    return lists;
}

Json devices_json(const DeviceLists& lists) {
    const auto list = [](const std::vector<CaptureDevice>& devices) {
        Json out = Json::array();
        for (const auto& d : devices) {
            Json entry{{"id", d.id}, {"name", d.name}, {"isDefault", d.isDefault}};
            // The key is left out when the size is unknown, rather than written as null, so
            // readers must test for its presence.
            if (d.maxSize) entry["maxSize"] = Json{{"width", d.maxSize->first}, {"height", d.maxSize->second}};
            out.push_back(std::move(entry));
        }
        return out;
    };
    return Json{{"microphones", list(lists.microphones)}, {"cameras", list(lists.cameras)}};
}

}  // namespace vx::capture
