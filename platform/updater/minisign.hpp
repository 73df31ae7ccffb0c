#pragma once
// Checks a minisign signature over bytes held in memory. The key and the signature each come as the
// base64 of a whole minisign file (the form update feeds carry), so they fit one setting or one JSON
// text. Both the plain Ed25519 form ("Ed") and the prehashed one ("ED", Ed25519 over the bytes'
// BLAKE2b-512) are read; the trusted comment is checked with the global signature.
#include <expected>
#include <string>
#include <string_view>

namespace vx::platform::updater {

// Nothing when the signature is good; else why not (an empty key, undecodable text, a key id that
// differs, a signature that does not verify).
std::expected<void, std::string> verify_minisign(std::string_view bytes, std::string_view signature_base64,
                                                 std::string_view public_key_base64);

}  // namespace vx::platform::updater
