#pragma once
// Checks a minisign signature over bytes held in memory. The key and the signature each come as the
// base64 of a whole minisign file (the form update feeds carry), so they fit one setting or one JSON
// text. Both the plain Ed25519 form ("Ed") and the prehashed one ("ED", Ed25519 over the bytes'
// BLAKE2b-512) are read; the trusted comment is checked with the global signature.
#include <expected>
#include <string>
#include <string_view>

namespace vx::platform::updater {

// The trusted comment (without "trusted comment: ") when the signature is good; else why not (an empty
// key, undecodable text, a key id that differs, a signature that does not verify).
std::expected<std::string, std::string> verify_minisign(std::string_view bytes, std::string_view signature_base64,
                                                        std::string_view public_key_base64);

// Whether a trusted comment ties the signed bytes to `version`. The comment is minisign's own
// "timestamp:<seconds>\tfile:<name>[\thashed]", and release files carry their version as one
// "_"-separated field of the name ("Vestrolux_1.2.0_x86_64.tar.gz"). The version offered beside a
// signature is not signed itself; without this check an older signed release could be offered as newer.
bool comment_names_version(std::string_view trusted_comment, std::string_view version);

}  // namespace vx::platform::updater
