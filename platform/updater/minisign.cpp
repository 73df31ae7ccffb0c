/*
 * Checks a minisign signature over a block of bytes and gives back the trusted comment, which can
 * then be searched for a version. Key and signature each arrive as base64 of a whole minisign
 * file, whose own lines are base64 again, so both are decoded twice. Two signatures must hold: one
 * over the bytes, and one over the first signature together with the comment. The comment is
 * returned only after both do.
 */
#include "platform/updater/minisign.hpp"

#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include <sodium.h>

namespace vx::platform::updater {
namespace {

constexpr std::size_t kKeyIdBytes = 8;
// Algorithm, key id and key make 2 + 8 + 32 = 42 bytes; a signature has 2 + 8 + 64 = 74.
constexpr std::size_t kPublicKeyFileBytes = 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t kSignatureBytes = 2 + kKeyIdBytes + crypto_sign_BYTES;
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Decoded data is shorter than its base64, 3 bytes for 4 characters, so a buffer of the text's
// size is enough. Blanks and line ends are skipped; with no end pointer passed, other trailing
// characters make the call fail.
std::optional<std::string> from_base64(std::string_view text) {
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), " \t\r\n",
                          &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    out.resize(length);
    return out;
}

// The views point into `text`, which must outlive them. `a\r\nb\n` gives `a` and `b`: the final
// newline adds no empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

std::expected<std::string, std::string> verify_minisign(std::string_view bytes, std::string_view signature_base64,
                                                        std::string_view public_key_base64) {
    if (sodium_init() < 0) return std::unexpected("the signature library did not start");
    if (public_key_base64.empty()) return std::unexpected("no public key is configured");

    auto key_file = from_base64(public_key_base64);
    if (!key_file) return std::unexpected("the public key is not base64");
    auto key_lines = lines_of(*key_file);
    if (key_lines.size() < 2) return std::unexpected("the public key is not a minisign key file");
    auto key = from_base64(key_lines[1]);
    // The exact size is checked here, so the fixed offsets used below stay inside the key.
    if (!key || key->size() != kPublicKeyFileBytes || key->compare(0, 2, "Ed") != 0)
        return std::unexpected("the public key is not a minisign Ed25519 key");

    auto signature_file = from_base64(signature_base64);
    if (!signature_file) return std::unexpected("the signature is not base64");
    auto lines = lines_of(*signature_file);
    if (lines.size() < 4 || !lines[2].starts_with(kTrustedPrefix))
        return std::unexpected("the signature is not a minisign signature file");
    auto signature = from_base64(lines[1]);
    auto global = from_base64(lines[3]);
    if (!signature || signature->size() != kSignatureBytes) return std::unexpected("the signature cannot be decoded");
    if (!global || global->size() != crypto_sign_BYTES)
        return std::unexpected("the trusted comment's signature cannot be decoded");

    const std::string_view algorithm(signature->data(), 2);
    if (algorithm != "Ed" && algorithm != "ED") return std::unexpected("the signature's algorithm is unknown");
    // Comparing the key ids tells a wrong key from damaged data; the proof itself is the
    // verification below.
    if (std::memcmp(signature->data() + 2, key->data() + 2, kKeyIdBytes) != 0)
        return std::unexpected("the signature was made with another key");

    const auto* public_key = bytes_of(*key) + 2 + kKeyIdBytes;
    const auto* detached = bytes_of(*signature) + 2 + kKeyIdBytes;
    int verified = -1;
    // `ED` signs a 64-byte BLAKE2b digest of the bytes, `Ed` the bytes themselves, so the same
    // check runs on different input.
    if (algorithm == "ED") {
        std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash(digest.data(), digest.size(), bytes_of(bytes), bytes.size(), nullptr, 0);
        verified = crypto_sign_verify_detached(detached, digest.data(), digest.size(), public_key);
    } else {
        verified = crypto_sign_verify_detached(detached, bytes_of(bytes), bytes.size(), public_key);
    }
    if (verified != 0) return std::unexpected("the signature does not verify");

    const auto comment = lines[2].substr(kTrustedPrefix.size());
    // The second signature covers the 64 raw signature bytes followed by the comment without its
    // prefix. This ties the comment to this signature, so one taken from another release does not
    // verify.
    std::string signed_comment(signature->data() + 2 + kKeyIdBytes, crypto_sign_BYTES);
    signed_comment += comment;
    if (crypto_sign_verify_detached(bytes_of(*global), bytes_of(signed_comment), signed_comment.size(), public_key) !=
        0)
        return std::unexpected("the trusted comment does not verify");
    return std::string(comment);
}

bool comment_names_version(std::string_view trusted_comment, std::string_view version) {
    // Without this, an empty version would match the empty piece in a name like `app__x`.
    if (version.empty()) return false;
    constexpr std::string_view kFileField = "file:";
    for (std::string_view rest = trusted_comment; !rest.empty();) {
        const auto tab = rest.find('\t');
        const auto field = rest.substr(0, tab);
        rest = tab == std::string_view::npos ? std::string_view() : rest.substr(tab + 1);
        if (!field.starts_with(kFileField)) continue;
        // A piece must equal the version in full. In `file:app_1.2.0_amd64.deb` the pieces are
        // `app`, `1.2.0` and `amd64.deb`, so `1.2.0` matches and `1.2` does not.
        for (std::string_view name = field.substr(kFileField.size()); !name.empty();) {
            const auto underscore = name.find('_');
            if (name.substr(0, underscore) == version) return true;
            name = underscore == std::string_view::npos ? std::string_view() : name.substr(underscore + 1);
        }
        // The first `file:` field decides; later ones are not looked at.
        return false;
    }
    return false;
}

}  // namespace vx::platform::updater
