#pragma once
// What never reaches a log line: tokens, codes, secrets and passwords, in the forms they travel in.
// Every line written through common/log passes through `redact_secrets`. Lines that reach the log
// from elsewhere are held to the same rules by their sender before they are handed over, so a
// change here is a change of those rules too.
#include <string>
#include <string_view>

namespace vx::log {

inline constexpr std::string_view kRedacted = "[redacted]";

// A name whose value is a secret: tokens, secrets, passwords, authorisation, credentials, API keys,
// cookies and codes ("code", "auth_code", "authCode"), but not codes that only say what happened
// ("status_code", "errorCode", "keyCode").
bool is_secret_name(std::string_view name);

// The text with the value replaced by "[redacted]" wherever a secret travels:
//   name=value        URL queries and fragments, form bodies (`code=`, `access_token=`, ...)
//   "name": value     JSON text, also inside an escaped JSON string (\"name\":\"value\"); a number
//                     under a code's name ("code": 190) is an error code and stays
//   Authorization: …  the authorisation and cookie headers, to the end of the line
//   Bearer value      a bearer token anywhere
//   scheme://user:password@   the password of a URL
// for every secret name. Everything else stays byte for byte.
std::string redact_secrets(std::string_view text);

}  // namespace vx::log
