/*
 * Spreads one text over several keyring entries and joins it again on load. The head entry sits
 * under the plain service name and says which generation of parts counts; the parts carry their
 * generation and number in their names. Saving writes new parts, then the head, then drops the old
 * parts, and loading follows the head and checks the joined text against its digest. Nothing is
 * cached between calls, so each load, save or delete starts by reading the head from the keyring.
 * Failures travel back as texts, apart from old parts that cannot be removed after a save, which
 * are only logged.
 */
#include "desktop/src/secrets/credential_vault.hpp"

#include <fmt/format.h>

#include "common/crypto/sha256.hpp"
#include "common/identity/identity.hpp"
#include "common/json/raw_json.hpp"
#include "common/log/log.hpp"
#include "common/text/text.hpp"

namespace vx::secrets {
namespace {

constexpr std::string_view kServicePrefix = identity::kIdentifier;

std::shared_ptr<spdlog::logger> vault_log() {
    static const auto logger = log::get("vestrolux_lib::secrets::linux");
    return logger;
}

}  // namespace

// Members may come in any order, but each of the three must be there exactly once and have the
// right type. Unknown members are skipped.
std::expected<Head, std::string> parse_head(std::string_view bytes) {
    const auto unreadable = [](std::string_view why) {
        return std::unexpected(fmt::format("unreadable secrets head: {}", why));
    };
    json::raw::Reader reader(bytes);
    Head head;
    // Separate flags, because 0 and an empty string are values a member can really have and so
    // cannot stand for "not seen".
    bool has_parts = false, has_gen = false, has_sha = false;
    auto read = json::raw::read_members(
        reader, "struct Head", [&](std::string key, json::raw::Reader& at) -> std::expected<void, std::string> {
            const auto twice = [&] { return std::unexpected(at.error(fmt::format("duplicate field `{}`", key))); };
            if (key == "parts") {
                if (has_parts) return twice();
                has_parts = true;
                auto parts = at.unsigned_integer("u64");
                if (!parts) return std::unexpected(parts.error());
                head.parts = *parts;
                return {};
            }
            if (key == "gen") {
                if (has_gen) return twice();
                has_gen = true;
                // Kept because the reader is past the number by the time its range is checked, and
                // the message should point at where the number starts. 4294967296 is the first
                // value refused.
                const auto start = at.position();
                auto gen = at.unsigned_integer("u32");
                if (!gen) return std::unexpected(gen.error());
                if (*gen > UINT32_MAX) {
                    return std::unexpected(
                        at.error_at(fmt::format("invalid value: integer `{}`, expected u32", *gen), start));
                }
                head.gen = static_cast<std::uint32_t>(*gen);
                return {};
            }
            if (key == "sha256") {
                if (has_sha) return twice();
                has_sha = true;
                at.skip_whitespace();
                if (at.peek() != '"') return std::unexpected(json::raw::type_problem(at, "a string"));
                auto digest = at.string();
                if (!digest) return std::unexpected(digest.error());
                head.sha256 = std::move(*digest);
                return {};
            }
            // The value of an unknown member still has to be read, so that the reader stands at
            // the next member; a malformed one fails the head.
            auto ignored = at.value();
            if (!ignored) return std::unexpected(ignored.error());
            return {};
        });
    if (!read) return unreadable(read.error());
    if (auto done = reader.finish(); !done) return unreadable(done.error());
    for (auto [present, name] : {std::pair{has_parts, "parts"}, {has_gen, "gen"}, {has_sha, "sha256"}}) {
        if (!present) return unreadable(reader.error(fmt::format("missing field `{}`", name)));
    }
    // Bounds the loop in `vault_load`, which reads as many entries as the head names: 16 passes,
    // 17 does not.
    if (head.parts > kMaxParts)
        return std::unexpected(fmt::format("secrets head names {} parts, more than {}", head.parts, kMaxParts));
    return head;
}

// Writes what `parse_head` reads. The doubled braces are fmt's way to print a single one. The
// digest goes in unescaped, which suits hex digits.
std::string head_text(const Head& head) {
    return fmt::format("{{\"parts\":{},\"gen\":{},\"sha256\":\"{}\"}}", head.parts, head.gen, head.sha256);
}

// Service "svc", generation 3 and index 1 give "svc#3.1". With the generation in the name, new
// parts can lie beside the old ones without overwriting them. Indexes start at 1.
std::string CredentialVault::part_target(std::uint32_t gen, std::uint64_t index) const {
    return fmt::format("{}#{}.{}", service_, gen, index);
}

std::expected<std::optional<std::string>, std::string> CredentialVault::read_credential(const std::string& target) {
    return keyring_->read(target);
}

std::expected<void, std::string> CredentialVault::write_credential(const std::string& target, std::string_view bytes) {
    // Parts are cut to this size beforehand and a head is far shorter, so this guards the limit
    // against later changes to the callers.
    if (bytes.size() > kPartBytes) {
        return std::unexpected(
            fmt::format("writing {}: {} bytes is more than one credential holds", target, bytes.size()));
    }
    return keyring_->write(target, bytes);
}

std::expected<void, std::string> CredentialVault::delete_credential(const std::string& target) {
    return keyring_->remove(target);
}

std::expected<std::optional<Head>, std::string> CredentialVault::read_head() {
    auto bytes = read_credential(service_);
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) return std::nullopt;
    auto head = parse_head(**bytes);
    // An unreadable head counts as no head here, unlike in `vault_load`, which reports it. That
    // lets a save replace a damaged head, starting again at generation 1, and lets a delete remove
    // it.
    if (!head) return std::nullopt;
    return *head;
}

// No head means no secrets and gives an empty optional. A head with 0 parts gives an empty text
// instead, so a saved empty text is not mistaken for nothing stored.
std::expected<std::optional<std::string>, std::string> CredentialVault::vault_load() {
    auto bytes = read_credential(service_);
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) return std::nullopt;
    auto head = parse_head(**bytes);
    if (!head) return std::unexpected(head.error());
    std::string text;
    for (std::uint64_t i = 1; i <= head->parts; ++i) {
        auto part = read_credential(part_target(head->gen, i));
        if (!part) return std::unexpected(part.error());
        // A missing part is a failure and not "nothing stored", so the caller can tell damaged
        // secrets from absent ones.
        if (!*part)
            return std::unexpected(
                fmt::format("secrets part {} of {} (generation {}) is missing", i, head->parts, head->gen));
        if ((*part)->size() > kPartBytes) {
            return std::unexpected(
                fmt::format("secrets part {} is {} bytes, more than {}", i, (*part)->size(), kPartBytes));
        }
        text += **part;
    }
    // The digest covers the joined text, so a changed or swapped part is noticed even when every
    // entry could be read. Hex digits mean the same in either case.
    if (!text::equals_ignoring_ascii_case(crypto::sha256_hex(text), head->sha256))
        return std::unexpected(std::string("secrets parts do not match their head's hash"));
    return text;
}

std::expected<void, std::string> CredentialVault::vault_save(std::string_view text) {
    auto old = read_head();
    if (!old) return std::unexpected(old.error());
    // The new number only has to differ from the old one, so that the parts the current head names
    // stay untouched.
    const std::uint32_t gen = *old ? (*old)->gen + 1 : 1;  // wraps to 0 after the largest
    // Rounds up: 2560 bytes make 1 piece, 2561 make 2 and an empty text makes none. The limit of
    // 16 * 2560 = 40960 bytes is checked before anything is written.
    const std::size_t pieces = (text.size() + kPartBytes - 1) / kPartBytes;
    if (pieces > kMaxParts) {
        return std::unexpected(
            fmt::format("secrets are {} bytes, more than the {} the vault holds", text.size(), kPartBytes * kMaxParts));
    }
    const Head head{pieces, gen, crypto::sha256_hex(text)};
    for (std::size_t i = 0; i < pieces; ++i) {
        // A text of 5000 bytes gives part 1 with 2560 bytes and part 2 with 2440. A cut may fall
        // inside a UTF-8 character, which is whole again once the parts are joined. Returning
        // early here leaves the old head and its parts in force.
        auto written = write_credential(part_target(gen, i + 1), text.substr(i * kPartBytes, kPartBytes));
        if (!written) return written;
    }
    // This one write switches generations: until it succeeds a load follows the old head,
    // afterwards the new one. It must stay after the parts and before the removals.
    if (auto written = write_credential(service_, head_text(head)); !written) return written;
    if (!*old) return {};
    for (std::uint64_t i = 1; i <= (*old)->parts; ++i) {
        // The new text is already in force, so a failed removal is no reason to report a failed
        // save.
        if (auto removed = delete_credential(part_target((*old)->gen, i)); !removed)
            vault_log()->warn("secrets: {}", removed.error());
    }
    return {};
}

std::expected<void, std::string> CredentialVault::vault_delete() {
    auto head = read_head();
    if (!head) return std::unexpected(head.error());
    // The head was read first because it alone tells how many parts there are and of which
    // generation. It is removed before them, so a stop midway leaves a vault that loads as empty
    // and not one with missing parts.
    if (auto removed = delete_credential(service_); !removed) return removed;
    if (!*head) return {};
    for (std::uint64_t i = 1; i <= (*head)->parts; ++i) {
        if (auto removed = delete_credential(part_target((*head)->gen, i)); !removed) return removed;
    }
    return {};
}

// The path goes in as spelled, so each store folder has its own vault, and "/a/b" and "/a/./b"
// count as two.
std::string vault_service_name(const std::filesystem::path& store_folder) {
    // Bytes that are not UTF-8 become U+FFFD, so the service name is always text.
    return fmt::format("{}/{}", kServicePrefix, text::utf8_or_replacement(store_folder.string()));
}

std::shared_ptr<SecretVault> open_credential_vault(const std::filesystem::path& store_folder) {
    auto keyring = platform::secret::connect_secret_service();
    // A failed connection still yields a vault, one that answers each call with the reason, so
    // callers need no null check.
    if (!keyring) return std::make_shared<UnreachableVault>(keyring.error());
    return std::make_shared<CredentialVault>(vault_service_name(store_folder), std::move(*keyring));
}

}  // namespace vx::secrets
