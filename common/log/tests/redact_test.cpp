#include "common/log/redact.hpp"

#include <string>

#include <gtest/gtest.h>

namespace vx::log {
namespace {

struct Case {
    const char* what;
    std::string text;
    std::string logged;
};

TEST(RedactSecrets, ReplacesTheValueWhereverASecretTravels) {
    const Case cases[] = {
        {"a code in a redirect's query",
         "shell: navigation refused: https://accounts.example/cb?state=s1&code=4/0Ab-xyz&scope=email",
         "shell: navigation refused: https://accounts.example/cb?state=s1&code=[redacted]&scope=email"},
        {"tokens in a fragment", "https://app.example/#access_token=ya29.a0&expires_in=3599",
         "https://app.example/#access_token=[redacted]&expires_in=3599"},
        {"a refresh form body", "grant_type=refresh_token&refresh_token=1//0g&client_id=abc&client_secret=GOCSPX-1",
         "grant_type=refresh_token&refresh_token=[redacted]&client_id=abc&client_secret=[redacted]"},
        {"an answer's JSON text",
         R"(publish: answered 200: {"access_token":"ya29.x","expires_in":3599,"refresh_token":"1//0g"})",
         R"(publish: answered 200: {"access_token":"[redacted]","expires_in":3599,"refresh_token":"[redacted]"})"},
        {"JSON with spaces, a code and a harmless code", R"({"code": "4/0Ab", "status_code": 401})",
         R"({"code": "[redacted]", "status_code": 401})"},
        // A number under a code's name is an error code; a grant never is, and a token stays secret.
        {"a Graph error", R"(answered 400: {"error":{"message":"x","code":190,"error_subcode":460,"fbtrace_id":"A"}})",
         R"(answered 400: {"error":{"message":"x","code":190,"error_subcode":460,"fbtrace_id":"A"}})"},
        {"a number under a token's name", R"({"token": 1234, "authCode": -1.5e3, "code": 12a})",
         R"({"token": [redacted], "authCode": -1.5e3, "code": [redacted]})"},
        {"an escaped Graph error", R"({"body":"{\"code\":4,\"auth_code\":\"x\"}"})",
         R"({"body":"{\"code\":4,\"auth_code\":\"[redacted]\"}"})"},
        {"an escaped quote inside the value", R"({"password":"a\"b","name":"clip"})",
         R"({"password":"[redacted]","name":"clip"})"},
        {"JSON text inside a JSON string", R"({"body":"{\"refresh_token\":\"1//0g\",\"ok\":true}"})",
         R"({"body":"{\"refresh_token\":\"[redacted]\",\"ok\":true}"})"},
        {"an authorisation header", "upload failed: Authorization: Bearer ya29.abc",
         "upload failed: Authorization: [redacted]"},
        {"a cookie header up to the end of its line", "Cookie: sid=1; other=2\nAccept: */*",
         "Cookie: [redacted]\nAccept: */*"},
        {"a bearer token in an error text", "token refused (Bearer ya29.abc)", "token refused (Bearer [redacted])"},
        {"a URL's password", "fetch https://me:hunter2@example.com/x failed",
         "fetch https://me:[redacted]@example.com/x failed"},
        {"a page's address in its line's tag", "[/windows/settings.html?code=4/0Ab] signed in",
         "[/windows/settings.html?code=[redacted]] signed in"},
        {"an error message carrying a URL", "oauth: request to https://oauth2.example/token?code=abc failed: timed out",
         "oauth: request to https://oauth2.example/token?code=[redacted] failed: timed out"},
    };
    for (const auto& c : cases) EXPECT_EQ(redact_secrets(c.text), c.logged) << c.what;
}

TEST(RedactSecrets, LeavesEverythingElseByteForByte) {
    const std::string untouched[] = {
        "store: index unreadable (eof); starting empty",
        "status_code=500 errorCode=7 keyCode=13 codec=h264 key=vestrolux_theme",
        "https://example.com:8443/path?page=2&state=abc#top",
        R"({"token":null,"name":"clip","kind":"recording"})",
        "time: 12:30, authorization pending",
        "[webview][ERROR] [/windows/home.html] x {\"a\":1}",
        "code= and token= with no value",
        "",
    };
    for (const auto& text : untouched) EXPECT_EQ(redact_secrets(text), text);
    for (const std::string text : {"https://x/cb?code=abc]", R"({"code": 1})", "Bearer t]", "[a?token=t]"}) {
        const std::string once = redact_secrets(text);
        EXPECT_EQ(redact_secrets(once), once) << "redacting twice changes nothing: " << text;
    }
}

TEST(IsSecretName, TellsSecretsFromCodesThatOnlyReport) {
    const std::pair<const char*, bool> cases[] = {
        {"token", true},         {"id_token", true},      {"x-api-key", true},  {"apiKey", true},
        {"client_secret", true}, {"Authorization", true}, {"code", true},       {"authCode", true},
        {"auth_code", true},     {"tokenizer", true},     {"errorCode", false}, {"status_code", false},
        {"keyCode", false},      {"codec", false},        {"state", false},     {"grant_type", false},
        {"label", false},
    };
    for (const auto& [name, secret] : cases) EXPECT_EQ(is_secret_name(name), secret) << name;
}

}  // namespace
}  // namespace vx::log
