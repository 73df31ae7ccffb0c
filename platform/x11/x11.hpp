#pragma once
// Owners for what Xlib hands out, and the one X error trap of the process.
//
// Xlib has one error handler per process and calls it from whichever thread reads the error. The trap
// installs ours once and never puts another back: errors on the connections opened here are kept per
// connection, errors on any other connection (the toolkit's) go to the handler that was there before.
// Code that wants to know whether its requests failed opens a scope (`ErrorScope`) on its connection;
// scopes on one connection nest, and one connection's errors never land in another's scope.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vx::platform::x11 {

// Memory Xlib allocated and the caller frees with XFree (properties, window lists, visual infos).
struct XFreeDeleter {
    void operator()(void* memory) const {
        if (memory) XFree(memory);
    }
};
template <class T>
using XMemory = std::unique_ptr<T, XFreeDeleter>;

struct ImageDeleter {
    void operator()(XImage* image) const {
        if (image) XDestroyImage(image);
    }
};
using Image = std::unique_ptr<XImage, ImageDeleter>;

struct ModifierMapDeleter {
    void operator()(XModifierKeymap* map) const {
        if (map) XFreeModifiermap(map);
    }
};
using ModifierMap = std::unique_ptr<XModifierKeymap, ModifierMapDeleter>;

// A window's place in the tree, as XQueryTree answers it: its parent and its children, bottom to top.
struct Tree {
    Window parent = None;
    std::vector<Window> children;
};
// Empty when the window is gone.
std::optional<Tree> query_tree(Display* display, Window window);

// A window property as the server answered it. `data` is empty when the window lacks the property;
// `count` is in items of `format` bits (32-bit items come as longs).
struct Property {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long bytes_after = 0;
    XMemory<unsigned char> data;
};
// Reads `length` 32-bit units of `property` from `offset` (both in those units), of `type` or
// AnyPropertyType; empty when the request failed.
std::optional<Property> get_property(Display* display, Window window, Atom property, long offset, long length,
                                     Atom type);

// A display connection whose errors the trap keeps; closing forgets them.
struct DisplayCloser {
    void operator()(Display* display) const;
};
using Connection = std::unique_ptr<Display, DisplayCloser>;

// Opens `name` (nullptr: $DISPLAY) as a connection of ours; empty when the server cannot be reached.
Connection open_connection(const char* name = nullptr);
// Takes an open display into the trap's care (and closes it when the owner ends).
Connection adopt(Display* display);

// A server-side pixmap, freed on the connection it came from.
class OwnedPixmap {
public:
    OwnedPixmap() = default;
    OwnedPixmap(Display* display, Pixmap pixmap) : display_(display), pixmap_(pixmap) {}
    OwnedPixmap(OwnedPixmap&& other) noexcept
        : display_(std::exchange(other.display_, nullptr)), pixmap_(std::exchange(other.pixmap_, None)) {}
    OwnedPixmap& operator=(OwnedPixmap&& other) noexcept {
        if (this != &other) {
            reset();
            display_ = std::exchange(other.display_, nullptr);
            pixmap_ = std::exchange(other.pixmap_, None);
        }
        return *this;
    }
    OwnedPixmap(const OwnedPixmap&) = delete;
    OwnedPixmap& operator=(const OwnedPixmap&) = delete;
    ~OwnedPixmap() { reset(); }

    Pixmap get() const { return pixmap_; }
    explicit operator bool() const { return pixmap_ != None; }
    void reset() {
        if (display_ && pixmap_ != None) XFreePixmap(display_, pixmap_);
        pixmap_ = None;
    }

private:
    Display* display_ = nullptr;
    Pixmap pixmap_ = None;
};

// An image whose pixels live in a shared-memory segment the server writes into (MIT-SHM), so a grab
// costs one copy. The segment is marked for removal once attached, so it goes away with the last
// detach even when the process dies; the owner detaches it from the server and from this process.
// Not movable: the image keeps the address of its segment's description.
class SharedImage {
public:
    // An attached image of 32-bit pixels, `width` × `height` at `depth`; the reason (a sentence of the
    // screen's) when the format, the system or the server would not have it.
    static std::expected<std::unique_ptr<SharedImage>, std::string> create(Display* display, Visual* visual, int depth,
                                                                           unsigned width, unsigned height);
    SharedImage(const SharedImage&) = delete;
    SharedImage& operator=(const SharedImage&) = delete;
    ~SharedImage();

    XImage* image() const { return image_; }
    Visual* visual() const { return visual_; }

private:
    SharedImage(Display* display, Visual* visual) : display_(display), visual_(visual) {}

    Display* display_;
    Visual* visual_;
    XImage* image_ = nullptr;
    XShmSegmentInfo segment_{};
    bool attached_ = false;
};

// The data of a generic event (an XInput2 raw event, say), fetched for the cookie and freed when the
// owner ends; empty when the event carries none.
class EventData {
public:
    EventData(Display* display, XGenericEventCookie& cookie)
        : display_(display), cookie_(&cookie), held_(XGetEventData(display, &cookie) != 0) {}
    EventData(const EventData&) = delete;
    EventData& operator=(const EventData&) = delete;
    ~EventData() {
        if (held_) XFreeEventData(display_, cookie_);
    }

    explicit operator bool() const { return held_; }
    template <class T>
    const T& as() const {
        return *static_cast<const T*>(cookie_->data);
    }

private:
    Display* display_;
    XGenericEventCookie* cookie_;
    bool held_;
};

// Catches the errors of the requests made on `display` while it lives. The display must be one of
// ours (opened or adopted above). The scope syncs with the server at its start, so errors of earlier
// requests are not counted, and `failed` syncs again, so every request made so far has been answered.
class ErrorScope {
public:
    // `settled`: the caller knows every earlier request was answered (its last one waited for a
    // reply), so the scope need not sync first. Lists of many windows use it to save a round trip each.
    enum class Start { sync, settled };
    explicit ErrorScope(Display* display, Start start = Start::sync);
    ErrorScope(const ErrorScope&) = delete;
    ErrorScope& operator=(const ErrorScope&) = delete;
    ~ErrorScope();

    // Whether any request since the scope began failed; `code` is the first error's code.
    bool failed();
    // The same without a sync: enough after requests that waited for their replies.
    bool failed_so_far() const;
    int first_error_code();
    // Whether any request since the scope began failed with `code` (BadAccess, BadWindow, ...).
    bool saw(unsigned char code);

private:
    Display* display_;
};

// Runs `requests` in a scope of its own: true when any of them failed.
bool refused(Display* display, const std::function<void()>& requests);

// The handler that was in place when the trap was installed, or nullptr when none is installed yet.
// For tests that check errors of other connections still reach it.
XErrorHandler previous_handler();

}  // namespace vx::platform::x11
