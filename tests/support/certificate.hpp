#pragma once
// A self-signed certificate made at test time (by the openssl tool), so fakes can speak TLS and the
// client under test can be pointed at it as its own authority.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace vx::test {

// Writes `cert` and `key` for the subject names given (such as "IP:127.0.0.1,DNS:example.com"),
// valid for a day; false when openssl could not make them.
inline bool make_self_signed_certificate(const std::filesystem::path& cert, const std::filesystem::path& key,
                                         std::string_view names = "IP:127.0.0.1") {
    std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=vx-test -addext subjectAltName=";
    command += names;
    command += " -keyout '" + key.string() + "' -out '" + cert.string() + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

}  // namespace vx::test
