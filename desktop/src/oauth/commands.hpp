#pragma once
// The loopback sign-in of Google, Microsoft and Dropbox accounts (`oauth_authorize`) and the token
// relay that exchanges its code (`oauth_token`).
#include "desktop/src/core/app.hpp"

namespace vx::oauth {

// `OAuthState` and `SignInThreads`, empty.
void register_oauth_states(App& app);
void bind_oauth_commands(App& app);
// Wakes every listener still waiting and joins its thread.
void stop_sign_ins(App& app);

// The shell's refusal of a call that did not come from a page's window.
ShellRejection not_a_window();

// The shell's reading of a port argument: an unsigned 16-bit number or nothing.
std::optional<std::string> port_problem(const Json& value);

}  // namespace vx::oauth
