// The one X error trap on an X server of its own: errors land in the scope of the connection that
// made them, scopes nest, other connections' errors reach the handler that was there before, and a
// connection adopted while another's scope is open does not undo the trap.
#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/x11/x11.hpp"

namespace vx::platform::x11 {
namespace {

// Stands in for the toolkit's handler: installed before any connection of ours exists.
std::atomic<int> g_foreign_errors{0};
int count_foreign(Display*, XErrorEvent*) {
    ++g_foreign_errors;
    return 0;
}

// A window id no client has, so a request on it fails with BadWindow.
constexpr Window kNoSuchWindow = 0x1fffff0;

void bad_request(Display* display) { XMapWindow(display, kNoSuchWindow); }

TEST(ErrorTrap, ErrorsLandInTheScopeOfTheirOwnConnectionOnly) {
    auto a = open_connection();
    auto b = open_connection();
    ASSERT_TRUE(a && b);
    ErrorScope on_a(a.get());
    ErrorScope on_b(b.get());
    bad_request(a.get());
    EXPECT_TRUE(on_a.failed());
    EXPECT_EQ(on_a.first_error_code(), BadWindow);
    XFreePixmap(a.get(), kNoSuchWindow);
    EXPECT_EQ(on_a.first_error_code(), BadWindow) << "the first error stays the first";
    EXPECT_TRUE(on_a.saw(BadPixmap));
    EXPECT_FALSE(on_a.saw(BadAccess));
    EXPECT_FALSE(on_b.failed());
    EXPECT_FALSE(refused(b.get(), [&] { XSync(b.get(), False); }));
    EXPECT_TRUE(refused(b.get(), [&] { bad_request(b.get()); }));
}

TEST(ErrorTrap, ScopesNestAndEarlierErrorsAreNotCounted) {
    auto display = open_connection();
    ASSERT_TRUE(display);
    bad_request(display.get());  // before any scope: not counted by the ones below
    ErrorScope outer(display.get());
    {
        ErrorScope inner(display.get());
        EXPECT_FALSE(inner.failed());
    }
    EXPECT_FALSE(outer.failed());
    {
        ErrorScope inner(display.get());
        bad_request(display.get());
        EXPECT_TRUE(inner.failed());
    }
    EXPECT_TRUE(outer.failed()) << "an outer scope covers the requests of the scopes inside it";
}

TEST(ErrorTrap, ErrorsOfOtherConnectionsReachThePreviousHandler) {
    auto ours = open_connection();
    ASSERT_TRUE(ours);
    EXPECT_EQ(previous_handler(), &count_foreign);
    Display* theirs = XOpenDisplay(nullptr);
    ASSERT_NE(theirs, nullptr);
    const int before = g_foreign_errors.load();
    ErrorScope scope(ours.get());
    bad_request(theirs);
    XSync(theirs, False);
    EXPECT_EQ(g_foreign_errors.load(), before + 1);
    EXPECT_FALSE(scope.failed()) << "another connection's error must not land in our scope";
    XCloseDisplay(theirs);
}

// A key grab checks its requests in a scope while the screen opens its first connection on another
// thread: both go through the one trap, so nothing puts a handler back behind the other's back and a
// failed request on the newer connection is still told apart from a good one.
TEST(ErrorTrap, AConnectionAdoptedDuringAnotherScopeKeepsTheTrap) {
    auto grabber = open_connection();
    ASSERT_TRUE(grabber);
    Connection screen;
    {
        ErrorScope grab(grabber.get());
        screen = open_connection();
        ASSERT_TRUE(screen);
        bad_request(grabber.get());
        EXPECT_TRUE(grab.failed());
    }
    EXPECT_TRUE(refused(screen.get(), [&] { bad_request(screen.get()); }));
    EXPECT_FALSE(refused(screen.get(), [&] { XSync(screen.get(), False); }));
    const int before = g_foreign_errors.load();
    EXPECT_TRUE(refused(screen.get(), [&] { bad_request(screen.get()); }));
    EXPECT_EQ(g_foreign_errors.load(), before) << "our connection's error went to the previous handler";
}

TEST(ErrorTrap, OwnersFreeWhatXlibHandedOut) {
    auto display = open_connection();
    ASSERT_TRUE(display);
    const Window root = DefaultRootWindow(display.get());
    OwnedPixmap pixmap(display.get(), XCreatePixmap(display.get(), root, 8, 8, DefaultDepth(display.get(), 0)));
    ASSERT_TRUE(pixmap);
    Image image(XGetImage(display.get(), pixmap.get(), 0, 0, 8, 8, AllPlanes, ZPixmap));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 8);
    const Pixmap id = pixmap.get();
    pixmap.reset();
    EXPECT_TRUE(refused(display.get(), [&] { XFreePixmap(display.get(), id); })) << "the pixmap was not freed";
}

// How many shared-memory segments this process has mapped now.
int mapped_segments() {
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);) count += line.find("SYSV") != std::string::npos ? 1 : 0;
    return count;
}

TEST(Owners, TheTreeListsChildrenBottomToTopAndNothingForAGoneWindow) {
    auto display = open_connection();
    ASSERT_TRUE(display);
    Display* d = display.get();
    const Window root = DefaultRootWindow(d);
    const Window parent = XCreateSimpleWindow(d, root, 0, 0, 40, 40, 0, 0, 0);
    const Window lower = XCreateSimpleWindow(d, parent, 0, 0, 10, 10, 0, 0, 0);
    const Window upper = XCreateSimpleWindow(d, parent, 5, 5, 10, 10, 0, 0, 0);
    XRaiseWindow(d, lower);  // now above `upper`

    const auto tree = query_tree(d, parent);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->parent, root);
    EXPECT_EQ(tree->children, (std::vector<Window>{upper, lower}));
    const auto leaf = query_tree(d, lower);
    ASSERT_TRUE(leaf);
    EXPECT_EQ(leaf->parent, parent);
    EXPECT_TRUE(leaf->children.empty());

    XDestroyWindow(d, parent);
    ErrorScope gone(d);
    EXPECT_FALSE(query_tree(d, lower)) << "a destroyed window has no place in the tree";
    EXPECT_TRUE(gone.saw(BadWindow));
}

TEST(Owners, APropertyReadsAsItWasSetAndAnAbsentOneHasNoData) {
    auto display = open_connection();
    ASSERT_TRUE(display);
    Display* d = display.get();
    const Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
    const Atom title = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
    const std::string text = "Quarterly report — draft 3.odt";
    XChangeProperty(d, window, title, utf8, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
    const Atom desktop = XInternAtom(d, "_NET_WM_DESKTOP", False);
    const long on_desktop[] = {2};
    XChangeProperty(d, window, desktop, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(on_desktop), 1);

    const auto read = get_property(d, window, title, 0, 4096, utf8);
    ASSERT_TRUE(read && read->data);
    EXPECT_EQ(read->type, utf8);
    EXPECT_EQ(read->format, 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read->data.get()), read->count), text);
    EXPECT_EQ(read->bytes_after, 0U);

    // A read of a few units from an offset leaves the rest for another read.
    const auto part = get_property(d, window, title, 1, 2, utf8);
    ASSERT_TRUE(part && part->data);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(part->data.get()), part->count), text.substr(4, 8));
    EXPECT_EQ(part->bytes_after, text.size() - 12);

    const auto number = get_property(d, window, desktop, 0, 1, XA_CARDINAL);
    ASSERT_TRUE(number && number->data);
    EXPECT_EQ(number->format, 32);
    EXPECT_EQ(*reinterpret_cast<const unsigned long*>(number->data.get()), 2UL);

    const auto absent = get_property(d, window, XInternAtom(d, "WM_STATE", False), 0, 0, AnyPropertyType);
    ASSERT_TRUE(absent) << "a window without the property still answers";
    EXPECT_EQ(absent->type, static_cast<Atom>(None));
    EXPECT_FALSE(absent->data);

    XDestroyWindow(d, window);
    ErrorScope gone(d);
    EXPECT_FALSE(get_property(d, window, title, 0, 4096, utf8));
}

TEST(Owners, ASharedImageHoldsWhatTheServerDrewAndLeavesNoSegmentBehind) {
    auto display = open_connection();
    ASSERT_TRUE(display);
    Display* d = display.get();
    if (!XShmQueryExtension(d)) GTEST_SKIP() << "the X server has no MIT-SHM";
    const int screen = DefaultScreen(d);
    const Window root = DefaultRootWindow(d);
    const int depth = DefaultDepth(d, screen);
    const OwnedPixmap canvas(d, XCreatePixmap(d, root, 64, 48, static_cast<unsigned>(depth)));
    const GC gc = XCreateGC(d, canvas.get(), 0, nullptr);
    // Left half one colour, right half another: a mix-up of rows, columns or halves shows.
    XSetForeground(d, gc, 0x3366cc);
    XFillRectangle(d, canvas.get(), gc, 0, 0, 32, 48);
    XSetForeground(d, gc, 0xee8800);
    XFillRectangle(d, canvas.get(), gc, 32, 0, 32, 48);
    XFreeGC(d, gc);

    const int before = mapped_segments();
    {
        auto shared = SharedImage::create(d, DefaultVisual(d, screen), depth, 64, 48);
        ASSERT_TRUE(shared) << shared.error();
        EXPECT_EQ(mapped_segments(), before + 1);
        XImage* image = (*shared)->image();
        EXPECT_EQ((*shared)->visual(), DefaultVisual(d, screen));
        ASSERT_FALSE(refused(d, [&] { XShmGetImage(d, canvas.get(), image, 0, 0, AllPlanes); }));
        const auto pixel = [&](int x, int y) { return XGetPixel(image, x, y) & 0xffffff; };
        EXPECT_EQ(pixel(0, 0), 0x3366ccUL);
        EXPECT_EQ(pixel(31, 47), 0x3366ccUL);
        EXPECT_EQ(pixel(32, 0), 0xee8800UL);
        EXPECT_EQ(pixel(63, 47), 0xee8800UL);
    }
    XSync(d, False);
    EXPECT_EQ(mapped_segments(), before) << "the segment stayed mapped after its owner ended";
}

}  // namespace
}  // namespace vx::platform::x11

int main(int argc, char** argv) {
    XSetErrorHandler(vx::platform::x11::count_foreign);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
