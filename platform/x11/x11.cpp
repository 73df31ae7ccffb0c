#include "platform/x11/x11.hpp"

#include <bitset>
#include <map>
#include <mutex>
#include <vector>

namespace vx::platform::x11 {
namespace {

// What one open scope has seen: its first error's code (0: none yet) and every code that came.
struct Seen {
    int first = 0;
    std::bitset<256> codes;
};
// Per connection of ours: its open scopes, innermost last.
struct Errors {
    std::vector<Seen> scopes;
};

std::mutex g_mutex;
std::map<Display*, Errors> g_ours;
XErrorHandler g_previous = nullptr;
std::once_flag g_installed;

int on_x_error(Display* display, XErrorEvent* event) {
    XErrorHandler previous = nullptr;
    {
        std::lock_guard lock(g_mutex);
        auto found = g_ours.find(display);
        if (found != g_ours.end()) {
            // Every open scope sees the error: an outer scope covers the inner one's requests too.
            for (auto& seen : found->second.scopes) {
                if (seen.first == 0) seen.first = event->error_code;
                seen.codes.set(event->error_code);
            }
            return 0;
        }
        previous = g_previous;
    }
    // Outside our lock: the previous handler may be the toolkit's, which may exit the process.
    return previous ? previous(display, event) : 0;
}

void install_once() {
    std::call_once(g_installed, [] {
        std::lock_guard lock(g_mutex);
        g_previous = XSetErrorHandler(on_x_error);
    });
}

}  // namespace

void DisplayCloser::operator()(Display* display) const {
    if (!display) return;
    {
        std::lock_guard lock(g_mutex);
        g_ours.erase(display);
    }
    XCloseDisplay(display);
}

Connection adopt(Display* display) {
    if (!display) return {};
    install_once();
    std::lock_guard lock(g_mutex);
    g_ours.try_emplace(display);
    return Connection(display);
}

Connection open_connection(const char* name) { return adopt(XOpenDisplay(name)); }

ErrorScope::ErrorScope(Display* display, Start start) : display_(display) {
    if (start == Start::sync) XSync(display_, False);
    std::lock_guard lock(g_mutex);
    g_ours[display_].scopes.emplace_back();
}

// No sync at the end: an error that comes later belongs to whatever scope is open then, or to none.
ErrorScope::~ErrorScope() {
    std::lock_guard lock(g_mutex);
    auto found = g_ours.find(display_);
    if (found != g_ours.end() && !found->second.scopes.empty()) found->second.scopes.pop_back();
}

int ErrorScope::first_error_code() {
    XSync(display_, False);
    std::lock_guard lock(g_mutex);
    auto found = g_ours.find(display_);
    if (found == g_ours.end() || found->second.scopes.empty()) return 0;
    return found->second.scopes.back().first;
}

bool ErrorScope::saw(unsigned char code) {
    XSync(display_, False);
    std::lock_guard lock(g_mutex);
    auto found = g_ours.find(display_);
    return found != g_ours.end() && !found->second.scopes.empty() && found->second.scopes.back().codes.test(code);
}

bool ErrorScope::failed() { return first_error_code() != 0; }

bool ErrorScope::failed_so_far() const {
    std::lock_guard lock(g_mutex);
    auto found = g_ours.find(display_);
    return found != g_ours.end() && !found->second.scopes.empty() && found->second.scopes.back().first != 0;
}

bool refused(Display* display, const std::function<void()>& requests) {
    ErrorScope scope(display);
    requests();
    return scope.failed();
}

XErrorHandler previous_handler() {
    std::lock_guard lock(g_mutex);
    return g_previous;
}

}  // namespace vx::platform::x11
