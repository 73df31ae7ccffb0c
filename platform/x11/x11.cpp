#include "platform/x11/x11.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>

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

std::optional<Tree> query_tree(Display* display, Window window) {
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return std::nullopt;
    const XMemory<Window> owned(children);
    Tree tree{parent, {}};
    if (owned) tree.children.assign(owned.get(), owned.get() + count);
    return tree;
}

std::optional<Property> get_property(Display* display, Window window, Atom property, long offset, long length,
                                     Atom type) {
    Property read;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, offset, length, False, type, &read.type, &read.format,
                           &read.count, &read.bytes_after, &data) != Success)
        return std::nullopt;
    read.data.reset(data);
    return read;
}

namespace {

// shmat reports failure as (void*)-1; that sentinel is the API's own.
char* const kNotAttached = reinterpret_cast<char*>(-1);  // NOLINT(performance-no-int-to-ptr)

}  // namespace

std::expected<std::unique_ptr<SharedImage>, std::string> SharedImage::create(Display* display, Visual* visual,
                                                                             int depth, unsigned width,
                                                                             unsigned height) {
    std::unique_ptr<SharedImage> shared(new SharedImage(display, visual));
    auto& segment = shared->segment_;
    shared->image_ =
        XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &segment, width, height);
    if (!shared->image_ || shared->image_->bits_per_pixel != 32)
        return std::unexpected("the screen's pixel format is not 32 bits");
    segment.shmid =
        shmget(IPC_PRIVATE, static_cast<std::size_t>(shared->image_->bytes_per_line) * height, IPC_CREAT | 0600);
    if (segment.shmid < 0) return std::unexpected("no shared memory for the picture");
    segment.shmaddr = shared->image_->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
    segment.readOnly = False;
    const bool attach_refused = refused(display, [&] { shared->attached_ = XShmAttach(display, &segment); });
    // Marked for removal at once: the segment goes away with the last detach, even after a crash.
    shmctl(segment.shmid, IPC_RMID, nullptr);
    if (segment.shmaddr == kNotAttached || attach_refused || !shared->attached_)
        return std::unexpected("the server did not take the shared memory");
    return shared;
}

SharedImage::~SharedImage() {
    if (attached_) XShmDetach(display_, &segment_);
    if (image_) XDestroyImage(image_);  // the header only: the pixels are the segment's
    if (segment_.shmaddr && segment_.shmaddr != kNotAttached) shmdt(segment_.shmaddr);
}

XErrorHandler previous_handler() {
    std::lock_guard lock(g_mutex);
    return g_previous;
}

}  // namespace vx::platform::x11
