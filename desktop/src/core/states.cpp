/*
 * Does the registry's untyped work: it stores states by type, releases them and words the errors.
 * Both registration templates go through insert and differ in what they do when it returns false.
 */
#include "desktop/src/core/states.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <stdexcept>

#include <fmt/format.h>

namespace vx {

std::string type_name(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle hands back malloc memory, hence free as the deleter. When it fails, the
    // mangled name is used.
    std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                          &std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(type.name());
}

bool StateRegistry::insert(std::type_index type, std::shared_ptr<void> state) {
    std::lock_guard lock(mutex_);
    // emplace leaves an existing entry alone, so the first state of a type stays.
    return states_.emplace(type, std::move(state)).second;
}

void StateRegistry::clear() {
    decltype(states_) released;
    {
        std::lock_guard lock(mutex_);
        released.swap(states_);
    }
}

void StateRegistry::fail_twice(const std::type_info& type) {
    throw std::logic_error(fmt::format("state for type '{}' is already being managed", type_name(type)));
}

void StateRegistry::fail_missing(const std::type_info& type) {
    throw std::logic_error(fmt::format("state() called before manage() for {}", type_name(type)));
}

}  // namespace vx
