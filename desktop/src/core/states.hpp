#pragma once
// Process-wide objects registered once and looked up by type for the life of the process.
//
// Thread-safe: lookups may come from any thread. Each state guards its own contents.
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

namespace vx {

std::string type_name(const std::type_info& type);

class StateRegistry {
public:
    // Registration made while the application is assembled: a second state of one type is a
    // programming error that stops start-up ("state for type '{}' is already being managed").
    template <class T>
    void manage(std::shared_ptr<T> state) {
        if (!insert(typeid(T), std::move(state))) fail_twice(typeid(T));
    }

    // Registration during setup: a second state of a type that is present is dropped silently.
    template <class T>
    bool manage_if_absent(std::shared_ptr<T> state) {
        return insert(typeid(T), std::move(state));
    }

    // Asking for a type never registered is a programming error ("state() called before manage() for {}").
    template <class T>
    T& get() const {
        auto found = find<T>();
        if (!found) fail_missing(typeid(T));
        return *found;
    }

    template <class T>
    std::shared_ptr<T> find() const {
        std::lock_guard lock(mutex_);
        auto found = states_.find(typeid(T));
        if (found == states_.end()) return nullptr;
        return std::static_pointer_cast<T>(found->second);
    }

    template <class T>
    bool contains() const {
        return find<T>() != nullptr;
    }

    // Releases every state, outside the lock: a state's destructor may look up another.
    void clear();

private:
    bool insert(std::type_index type, std::shared_ptr<void> state);
    [[noreturn]] static void fail_twice(const std::type_info& type);
    [[noreturn]] static void fail_missing(const std::type_info& type);

    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace vx
