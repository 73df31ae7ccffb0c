/*
 * Keeps secrets in a sorted map behind one mutex, which also guards the refusal setting. Calls
 * through the interface and the test's own put and snapshot work on the same map, so each sees the
 * other's changes.
 */
#include "platform/secret/secret.hpp"

namespace vx::platform::secret {

std::expected<std::optional<std::string>, std::string> MemoryKeyring::read(std::string_view target) {
    std::lock_guard lock(mutex_);
    auto found = secrets_.find(target);
    if (found == secrets_.end()) return std::nullopt;
    return found->second;
}

std::expected<void, std::string> MemoryKeyring::write(std::string_view target, std::string_view bytes) {
    std::lock_guard lock(mutex_);
    // An empty fragment means no refusal and needs its own test, because searching for it would
    // match every target. With "token" set, writing "app/token" fails and keeps the old value.
    if (!failing_fragment_.empty() && target.find(failing_fragment_) != std::string_view::npos) {
        return std::unexpected("writing " + std::string(target) + ": refused");
    }
    secrets_.insert_or_assign(std::string(target), std::string(bytes));
    return {};
}

std::expected<void, std::string> MemoryKeyring::remove(std::string_view target) {
    std::lock_guard lock(mutex_);
    if (auto found = secrets_.find(target); found != secrets_.end()) secrets_.erase(found);
    return {};
}

std::map<std::string, std::string> MemoryKeyring::snapshot() const {
    std::lock_guard lock(mutex_);
    return {secrets_.begin(), secrets_.end()};
}

void MemoryKeyring::put(const std::string& target, std::string bytes) {
    std::lock_guard lock(mutex_);
    // Skips the fragment check, so a value can be planted where writes are refused.
    secrets_.insert_or_assign(target, std::move(bytes));
}

void MemoryKeyring::fail_writes_containing(std::string fragment) {
    std::lock_guard lock(mutex_);
    failing_fragment_ = std::move(fragment);
}

}  // namespace vx::platform::secret
