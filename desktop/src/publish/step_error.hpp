#pragma once
// How a platform step failed, as the engine's retry policy reads it.
#include <optional>
#include <string>
#include <variant>

namespace vx::publish {

namespace step_error {
struct Network {};       // not through, or a passing failure of the platform: try again later
struct Unauthorised {};  // the access token was refused
struct SessionLost {};   // the platform no longer knows the upload session
struct Failed {          // the job cannot succeed
    std::string kind;    // "refused", "reconnect", "quota_api", "rejected:<reason>", ...
    std::optional<std::string> detail;
    bool operator==(const Failed&) const = default;
};
inline bool operator==(Network, Network) { return true; }
inline bool operator==(Unauthorised, Unauthorised) { return true; }
inline bool operator==(SessionLost, SessionLost) { return true; }
}  // namespace step_error

using StepError =
    std::variant<step_error::Network, step_error::Unauthorised, step_error::SessionLost, step_error::Failed>;

inline bool is_failed_with(const StepError& error, std::string_view kind) {
    const auto* failed = std::get_if<step_error::Failed>(&error);
    return failed && failed->kind == kind;
}

}  // namespace vx::publish
