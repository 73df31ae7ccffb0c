#pragma once
// The user's credential store: small binary secrets, each under a target name.
//
// On Linux this is the Secret Service (libsecret). Calls never show an unlock prompt: a keyring that
// is locked or missing counts as no keyring, and the caller keeps its secrets in memory instead.
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vx::platform::secret {

class Keyring {
public:
    virtual ~Keyring() = default;
    // The bytes stored under the target, nothing when there is no such secret, or a failure text.
    virtual std::expected<std::optional<std::string>, std::string> read(std::string_view target) = 0;
    // Creates the secret or replaces the one with the same target.
    virtual std::expected<void, std::string> write(std::string_view target, std::string_view bytes) = 0;
    // Succeeds also when there is no such secret.
    virtual std::expected<void, std::string> remove(std::string_view target) = 0;
};

// The session's Secret Service with its default collection unlocked, or why it cannot be used.
std::expected<std::shared_ptr<Keyring>, std::string> connect_secret_service();

// A keyring in memory, for tests: its contents are open to inspection and tampering.
class MemoryKeyring final : public Keyring {
public:
    std::expected<std::optional<std::string>, std::string> read(std::string_view target) override;
    std::expected<void, std::string> write(std::string_view target, std::string_view bytes) override;
    std::expected<void, std::string> remove(std::string_view target) override;

    std::map<std::string, std::string> snapshot() const;
    void put(const std::string& target, std::string bytes);
    // Makes every write of a target that contains `fragment` fail.
    void fail_writes_containing(std::string fragment);

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> secrets_;
    std::string failing_fragment_;
};

}  // namespace vx::platform::secret
