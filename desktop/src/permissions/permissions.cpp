/*
 * Answers the permission commands with fixed values. Status and request both take a device's
 * answer from privacy_device_off through device_state, so the two cannot disagree. Commands with
 * an argument are bound together with a check from one_of, which gives none for an accepted word
 * and the rejection text for another.
 */
#include "desktop/src/permissions/permissions.hpp"

#include <array>

#include <fmt/format.h>

namespace vx::permissions {
namespace {

constexpr std::array kPanes{"screen", "camera", "microphone", "accessibility", "inputMonitoring", "speechRecognition"};
constexpr std::array kDevices{"camera", "microphone"};

// The returned check keeps a reference to `words`, so the array has to outlive the binding; the
// two lists above are namespace constants and do.
template <std::size_t N>
ArgumentCheck one_of(const std::array<const char*, N>& words) {
    return [&words](const Json& value) -> std::optional<std::string> {
        // get_ref throws on anything but a JSON string, so the value's type must be settled before
        // this check runs.
        const auto& word = value.get_ref<const std::string&>();
        for (const char* accepted : words)
            if (word == accepted) return std::nullopt;
        std::string expected;
        for (std::size_t i = 0; i < N; ++i) {
            // Commas separate the words and "or" stands before the last. For `x` against kDevices
            // the text ends "expected `camera` or `microphone`"; the six panes also get "one of "
            // in front.
            if (i > 0) expected += i + 1 == N ? " or " : ", ";
            expected += fmt::format("`{}`", words[i]);
        }
        return fmt::format("unknown variant `{}`, expected {}{}", word, N > 2 ? "one of " : "", expected);
    };
}

std::string_view device_state(std::string_view device) { return privacy_device_off(device) ? "denied" : "granted"; }

}  // namespace

bool privacy_device_off(std::string_view) { return false; }

void bind_permission_commands(App& app) {
    auto& commands = app.commands();
    commands.bind("permissions_status", [](Invocation&) -> Outcome {
        Json status = Json::object();
        status["screen"] = "granted";
        status["camera"] = device_state("camera");
        status["microphone"] = device_state("microphone");
        status["accessibility"] = "granted";
        return status;
    });
    commands.bind("permissions_request", [](Invocation& in) -> Outcome { return Json(device_state(in.text("kind"))); },
                  {{"kind", one_of(kDevices)}});
    commands.bind("permissions_request_screen", [](Invocation&) -> Outcome { return Json("granted"); });
    auto yes = [](Invocation&) -> Outcome { return Json(true); };
    commands.bind("permissions_input_monitoring", yes);
    commands.bind("permissions_request_input_monitoring", yes);
    commands.bind("permissions_accessibility", yes);
    commands.bind("permissions_request_accessibility", yes);
    commands.bind("permissions_open_settings",
                  [](Invocation&) -> Outcome {
                      return std::unexpected(failure(FailureKind::unsupported,
                                                     "opening this privacy setting is not available on Linux yet"));
                  },
                  {{"pane", one_of(kPanes)}});
}

}  // namespace vx::permissions
