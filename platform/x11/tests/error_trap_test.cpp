// The one X error trap on an X server of its own: errors land in the scope of the connection that
// made them, scopes nest, other connections' errors reach the handler that was there before, and a
// connection adopted while another's scope is open does not undo the trap.
#include <gtest/gtest.h>

#include <atomic>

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

}  // namespace
}  // namespace vx::platform::x11

int main(int argc, char** argv) {
    XSetErrorHandler(vx::platform::x11::count_foreign);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
