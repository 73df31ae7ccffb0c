#pragma once
// Answers of a slow look-up kept for a while, and never more than a fixed number of them: the keys come
// from every window that ever showed (programs and window classes), so an unbounded table would grow
// for as long as the program runs.
#include <chrono>
#include <cstddef>
#include <map>
#include <optional>

namespace vx::platform::screen {

template <class Key, class Value>
class KeptAnswers {
public:
    using Clock = std::chrono::steady_clock;

    KeptAnswers(Clock::duration kept_for, std::size_t limit) : kept_for_(kept_for), limit_(limit) {}

    // The answer kept for `key`, when it is still fresh at `now`.
    std::optional<Value> find(const Key& key, Clock::time_point now) const {
        auto found = answers_.find(key);
        if (found == answers_.end() || now - found->second.at >= kept_for_) return std::nullopt;
        return found->second.value;
    }

    // Keeps an answer; stale answers go first, then the oldest while the table is full.
    void keep(Key key, Value value, Clock::time_point now) {
        std::erase_if(answers_, [&](const auto& entry) { return now - entry.second.at >= kept_for_; });
        answers_.erase(key);
        while (!answers_.empty() && answers_.size() >= limit_) {
            auto oldest = answers_.begin();
            for (auto it = answers_.begin(); it != answers_.end(); ++it) {
                if (it->second.at < oldest->second.at) oldest = it;
            }
            answers_.erase(oldest);
        }
        answers_.emplace(std::move(key), Kept{std::move(value), now});
    }

    std::size_t size() const { return answers_.size(); }

private:
    struct Kept {
        Value value;
        Clock::time_point at;
    };
    Clock::duration kept_for_;
    std::size_t limit_;
    std::map<Key, Kept> answers_;
};

}  // namespace vx::platform::screen
