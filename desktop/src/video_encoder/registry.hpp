#pragma once
// The open sessions of the pages by window and id, for any session kind with `label()` and `close()`.
// Sessions taken out are closed at once (a caller still holding one is told) and end when their last
// holder drops them, outside the registry's lock.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vx::video_encoder {

template <class Session>
class SessionRegistry {
public:
    // Registers the session under its window and `id`; a session of that window with that id is
    // closed. Another window's session under the same id is not touched.
    void insert(const std::string& id, std::shared_ptr<Session> session) {
        std::shared_ptr<Session> replaced;
        {
            std::lock_guard lock(mutex_);
            auto& slot = sessions_[{session->label(), id}];
            replaced = std::exchange(slot, std::move(session));
        }
        if (replaced) replaced->close();
    }
    std::shared_ptr<Session> find(const std::string& label, const std::string& id) const {
        std::lock_guard lock(mutex_);
        auto found = sessions_.find({label, id});
        return found == sessions_.end() ? nullptr : found->second;
    }
    std::shared_ptr<Session> remove(const std::string& label, const std::string& id) {
        std::lock_guard lock(mutex_);
        auto found = sessions_.find({label, id});
        if (found == sessions_.end()) return nullptr;
        auto session = std::move(found->second);
        sessions_.erase(found);
        session->close();
        return session;
    }
    std::vector<std::shared_ptr<Session>> remove_window(const std::string& label) {
        std::vector<std::shared_ptr<Session>> removed;
        std::lock_guard lock(mutex_);
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            if (it->first.first != label) {
                ++it;
                continue;
            }
            it->second->close();
            removed.push_back(std::move(it->second));
            it = sessions_.erase(it);
        }
        return removed;
    }
    std::vector<std::shared_ptr<Session>> remove_all() {
        std::vector<std::shared_ptr<Session>> removed;
        std::lock_guard lock(mutex_);
        for (auto& [key, session] : sessions_) {
            session->close();
            removed.push_back(std::move(session));
        }
        sessions_.clear();
        return removed;
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return sessions_.size();
    }

private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::shared_ptr<Session>> sessions_;
};

}  // namespace vx::video_encoder
