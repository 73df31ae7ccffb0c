#include "platform/process/process.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/text/text.hpp"

namespace vx::platform::process {
namespace {

constexpr std::size_t kThreadNameBytes = 15;

}  // namespace

std::string restart_self(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string self = "/proc/self/exe";
    if (args.empty()) argv.push_back(self.data());
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // Descriptors opened without close-on-exec (by us or a library) would reach the new run; one holding
    // the single-instance lock would make it think another run is still alive. Kernels without
    // close_range leave them as they are.
    ::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
    ::execv("/proc/self/exe", argv.data());
    return std::strerror(errno);
}

std::string fit_thread_name(std::string_view name) {
    if (name.size() <= kThreadNameBytes) return std::string(name);
    // The cut goes where the sequence holding the first byte past the limit starts.
    return std::string(name.substr(0, text::previous_utf8_start(name, kThreadNameBytes + 1)));
}

void name_current_thread(std::string_view name) { name_thread(::pthread_self(), name); }

void name_thread(std::thread::native_handle_type thread, std::string_view name) {
    ::pthread_setname_np(thread, fit_thread_name(name).c_str());
}

std::string current_thread_name() {
    char name[kThreadNameBytes + 1] = {};
    if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0) return {};
    return name;
}

}  // namespace vx::platform::process
