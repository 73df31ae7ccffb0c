/*
 * Remembers recently saved paths under one mutex, dropping the oldest when a 33rd arrives, and
 * answers whether a path is among them.
 */
#include "desktop/src/exchange/saved.hpp"

#include <cstdlib>
#include <memory>

#include "desktop/src/media/names.hpp"

namespace vx::exchange {

std::optional<fs::path> canonical_path(const fs::path& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return fs::path(resolved.get());
}

void Saved::remember(const fs::path& path) {
    // Links are resolved before locking, so file system access does not hold up other threads.
    auto kept = canonical_path(path).value_or(path);
    std::lock_guard lock(mutex_);
    if (paths_.size() == kSavedCapacity) paths_.pop_front();
    paths_.push_back(std::move(kept));
}

bool Saved::contains(const fs::path& path) const {
    std::lock_guard lock(mutex_);
    for (const auto& kept : paths_) {
        if (media::same_folder(kept, path)) return true;
    }
    return false;
}

}  // namespace vx::exchange
