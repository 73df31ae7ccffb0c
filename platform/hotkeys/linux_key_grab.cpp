/*
 * Grabs one key on the root window and passes its presses and releases to a callback on a thread
 * of its own. `hold` opens the connection, finds the keycode, grabs and checks the answer before
 * the thread starts; the destructor joins the thread before it ungrabs. That order is what keeps
 * the connection to one thread at a time, as no lock guards it. The error handler and its flag are
 * shared by the whole process, so grabs are checked one after another.
 */
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "platform/hotkeys/key_grab.hpp"

namespace vx::platform::hotkeys {

namespace {

struct DisplayClose {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// Xlib reports a refused grab through the process-wide error handler; the grab is checked with a
// round trip while this handler is installed, under a lock so two grabs never mix their answers.
std::mutex g_error_lock;
std::atomic<bool> g_grab_refused{false};
// Returning at all matters: Xlib's default handler would end the process on a refused grab.
int note_error(Display*, XErrorEvent* error) {
    if (error->error_code == BadAccess) g_grab_refused = true;
    return 0;
}

// Caps Lock and Num Lock must not stop the key from being seen.
constexpr unsigned k_lock_variants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

}  // namespace

// Lives on the heap so that its address stays the same while the thread uses it.
struct KeyGrab::State {
    std::unique_ptr<Display, DisplayClose> display;
    KeyCode code = 0;
    Window root = 0;
    OnKey on_key;
    std::atomic<bool> stop{false};
    std::thread thread;

    void run() {
        pthread_setname_np(pthread_self(), "vx-key-grab");
        pollfd watch{ConnectionNumber(display.get()), POLLIN, 0};
        // The stop flag is looked at between polls, so an idle thread ends within about 50 ms; a
        // running callback delays it further.
        while (!stop.load()) {
            // Queued events are drained before the poll: those that Xlib has already read, as
            // during the `XSync` in `hold`, no longer show on the socket.
            while (XPending(display.get()) > 0) {
                XEvent event;
                XNextEvent(display.get(), &event);
                if ((event.type == KeyPress || event.type == KeyRelease) && event.xkey.keycode == code)
                    on_key(event.type == KeyPress);
            }
            ::poll(&watch, 1, 50);
        }
    }
};

KeyGrab::KeyGrab(std::unique_ptr<State> state) : state_(std::move(state)) {}

KeyGrab::~KeyGrab() {
    state_->stop = true;
    if (state_->thread.joinable()) state_->thread.join();
    for (unsigned modifiers : k_lock_variants) XUngrabKey(state_->display.get(), state_->code, modifiers, state_->root);
    XSync(state_->display.get(), False);
}

Result<std::unique_ptr<KeyGrab>> KeyGrab::hold(std::string_view key, OnKey on_key) {
    auto state = std::make_unique<State>();
    state->display.reset(XOpenDisplay(nullptr));
    if (!state->display) return std::unexpected(failure(FailureKind::unsupported, "no display to hold the key on"));
    std::string name(key);
    KeySym symbol = XStringToKeysym(name.c_str());
    // An unknown name and a symbol missing from this keyboard both end as code 0, which is no
    // valid keycode.
    state->code = symbol == NoSymbol ? 0 : XKeysymToKeycode(state->display.get(), symbol);
    if (state->code == 0) return std::unexpected(failure(FailureKind::unsupported, fmt::format("no key {} on this keyboard", name)));
    state->root = DefaultRootWindow(state->display.get());
    state->on_key = std::move(on_key);
    {
        std::lock_guard guard(g_error_lock);
        g_grab_refused = false;
        auto previous = XSetErrorHandler(note_error);
        for (unsigned modifiers : k_lock_variants)
            XGrabKey(state->display.get(), state->code, modifiers, state->root, False, GrabModeAsync, GrabModeAsync);
        // Grab requests get no reply, so the refusal is known only after this round trip. It must
        // come before the old handler is put back.
        XSync(state->display.get(), False);
        XSetErrorHandler(previous);
        if (g_grab_refused) {
            // Some of the four variants may have been granted before another was refused.
            for (unsigned modifiers : k_lock_variants) XUngrabKey(state->display.get(), state->code, modifiers, state->root);
            XSync(state->display.get(), False);
            return std::unexpected(failure(FailureKind::unsupported, fmt::format("another program holds the key {}", name)));
        }
    }
    // The pointer stays good after `state` is moved into the `KeyGrab`, whose destructor joins the
    // thread before the state is freed.
    State* running = state.get();
    state->thread = std::thread([running] { running->run(); });
    return std::unique_ptr<KeyGrab>(new KeyGrab(std::move(state)));
}

}  // namespace vx::platform::hotkeys
