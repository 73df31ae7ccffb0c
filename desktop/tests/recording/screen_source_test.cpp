// A display take's frame source on a real X server without a window manager: the pointer drawn into
// the pictures where it is, DAMAGE-driven change detection, and the program's own windows left out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrender.h>

#include "desktop/src/capture/exclusion.hpp"
#include "desktop/src/recording/screen_source.hpp"
#include "platform/screen/screen.hpp"
#include "platform/x11/x11.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::recording {
namespace {

using namespace std::chrono_literals;

using platform::x11::Connection;

// The colours are written as 0xRRGGBB, the form rgb_at returns. They also serve directly as X
// pixel values, which assumes a root visual with that channel layout.
constexpr std::uint32_t kBlue = 0x0000ff, kRed = 0xff0000, kMagenta = 0xff00ff, kGreen = 0x00ff00;

// A solid window mapped at once (a root child: no window manager); `ours` says it is this process's.
// The others state another process as theirs: the server knows this process made them, and a window
// stating no process is taken for its maker's.
Window solid(Display* d, int x, int y, unsigned width, unsigned height, unsigned long colour, bool ours = false) {
    XSetWindowAttributes attributes{};
    attributes.background_pixel = colour;
    // Depth and visual come from the root, so the pixel value means the same in this window as on
    // the screen. The border is 0, so the given corner is also the corner of the visible colour.
    const Window w = XCreateWindow(d, DefaultRootWindow(d), x, y, width, height, 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWBackPixel, &attributes);
    // Xlib expects format 32 property data as an array of long, even where a long has 64 bits, so
    // a 32-bit variable would be read past its end.
    const unsigned long pid = ours ? static_cast<unsigned long>(::getpid()) : 1;
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapWindow(d, w);
    // The sources are read through other connections, so the server must have handled these
    // requests before anything is opened or grabbed.
    XSync(d, False);
    return w;
}

// An 8 × 8 opaque red pointer with its hot spot at its top-left corner.
Cursor red_square(Display* d) {
    // The cursor needs an alpha channel, hence the ARGB format and a pixmap of depth 32, whatever
    // depth the screen has.
    XRenderPictFormat* argb = XRenderFindStandardFormat(d, PictStandardARGB32);
    const platform::x11::OwnedPixmap pixmap(d, XCreatePixmap(d, DefaultRootWindow(d), 8, 8, 32));
    const ::Picture picture = XRenderCreatePicture(d, pixmap.get(), argb, 0, nullptr);
    const XRenderColor red{0xffff, 0, 0, 0xffff};
    // A new pixmap has undefined contents. PictOpSrc replaces them, while a blending operation
    // would mix them in.
    XRenderFillRectangle(d, PictOpSrc, picture, &red, 0, 0, 8, 8);
    const Cursor cursor = XRenderCreateCursor(d, picture, 0, 0);
    XRenderFreePicture(d, picture);
    // The cursor no longer needs the picture it was made from, but the caller has to free the
    // cursor itself.
    return cursor;
}

std::uint32_t rgb_at(const GrabbedFrame& frame, int x, int y) {
    // Rows are stepped by the pitch, not by width × 4, since a row may be padded. The bytes of a
    // pixel lie in the order blue, green, red, so the red byte is at index 2.
    const auto* px = frame.pixels.pixels + static_cast<std::size_t>(y) * frame.pixels.pitch + std::size_t(x) * 4;
    return (std::uint32_t{px[2]} << 16) | (std::uint32_t{px[1]} << 8) | px[0];
}

// Opens display 1 as a whole at 30 pictures a second. A failure is recorded with its message and
// comes back as null, so callers must assert the pointer before using it.
std::unique_ptr<FrameSource> open_display(ScreenSourceFactory& factory, bool draw_pointer,
                                          bool include_own_windows = false) {
    auto source = factory.open({TargetKind::display, 1, std::nullopt, include_own_windows}, draw_pointer, 30);
    EXPECT_TRUE(source) << source.error().message;
    return source ? std::move(*source) : nullptr;
}

// Looks until the source reports a change, for at most two seconds.
bool changes(FrameSource& source) {
    // The wait is cut into slices of 50 ms, so a slow server gets the full two seconds while a
    // quick one costs little.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < deadline)
        if (source.wait_for_change(50ms)) return true;
    return false;
}

TEST(ScreenSource, DrawsThePointerWhereItIsOnlyWhenAskedAndFollowsItsMoves) {
    Connection d(XOpenDisplay(nullptr));
    ASSERT_TRUE(d) << "run under with_display.sh";
    const Window back = solid(d.get(), 100, 100, 400, 300, kBlue);
    const Cursor cursor = red_square(d.get());
    // The cursor belongs to this window alone and shows only while the pointer is over it. Both
    // pointer positions used, (200, 200) and (300, 250), therefore lie inside its 400 × 300 area
    // at (100, 100).
    XDefineCursor(d.get(), back, cursor);
    XWarpPointer(d.get(), None, DefaultRootWindow(d.get()), 0, 0, 0, 0, 200, 200);
    XSync(d.get(), False);

    ScreenSourceFactory factory;
    auto drawn = open_display(factory, true);
    // Both sources watch the same screen at the same time, so the difference between their
    // pictures comes only from the pointer setting.
    auto plain = open_display(factory, false);
    ASSERT_TRUE(drawn && plain);
    auto picture = drawn->grab();
    ASSERT_TRUE(picture) << picture.error().message;
    struct Case {
        const char* what;
        int x, y;
        std::uint32_t colour;
    };
    // The square covers 200 to 207 in both directions, so 207 is its last pixel, while 199 and 208
    // are the first ones outside it.
    const Case at_first[] = {{"the hot spot", 200, 200, kRed},
                             {"the pointer's far corner", 207, 207, kRed},
                             {"left of the pointer", 199, 200, kBlue},
                             {"below the pointer", 200, 208, kBlue}};
    for (const auto& c : at_first) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rgb_at(*picture, c.x, c.y), c.colour);
    }
    auto without = plain->grab();
    ASSERT_TRUE(without);
    EXPECT_EQ(rgb_at(*without, 200, 200), kBlue) << "a take without the pointer shows none";

    // Only the pointer moves: that is a change, and its old place is read again without it.
    EXPECT_FALSE(drawn->wait_for_change(100ms)) << "nothing moved yet";
    XWarpPointer(d.get(), None, DefaultRootWindow(d.get()), 0, 0, 0, 0, 300, 250);
    XSync(d.get(), False);
    ASSERT_TRUE(changes(*drawn));
    picture = drawn->grab();
    ASSERT_TRUE(picture);
    // Three pixels inside each place, so the points are clear of the square's edges. A pointer
    // left behind at the old place would still be red there.
    const Case after_move[] = {{"the new place", 303, 253, kRed}, {"the old place", 203, 203, kBlue}};
    for (const auto& c : after_move) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rgb_at(*picture, c.x, c.y), c.colour);
    }
    XFreeCursor(d.get(), cursor);
    XDestroyWindow(d.get(), back);
    XSync(d.get(), False);
}

TEST(ScreenSource, ReadsAgainWhatWasDrawnAndIsStillOtherwise) {
    Connection d(XOpenDisplay(nullptr));
    ASSERT_TRUE(d);
    const Window w = solid(d.get(), 600, 500, 200, 100, kBlue);
    ScreenSourceFactory factory;
    auto source = open_display(factory, false);
    ASSERT_TRUE(source);
    // The first grab sets what later changes are measured against. Without it the still check
    // below could see the source's opening state as a change.
    ASSERT_TRUE(source->grab());
    EXPECT_FALSE(source->wait_for_change(200ms)) << "a still screen is no change";
    // Setting the background draws nothing by itself. XClearWindow repaints the window with it,
    // and that drawing is what DAMAGE reports.
    XSetWindowBackground(d.get(), w, kGreen);
    XClearWindow(d.get(), w);
    XSync(d.get(), False);
    ASSERT_TRUE(changes(*source));
    auto picture = source->grab();
    ASSERT_TRUE(picture);
    EXPECT_EQ(rgb_at(*picture, 650, 550), kGreen);
    // The window starts at x = 600, so 599 is the column directly to its left.
    EXPECT_EQ(rgb_at(*picture, 599, 550), 0u) << "the black root beside it";
    XDestroyWindow(d.get(), w);
    XSync(d.get(), False);
}

TEST(ScreenSource, LeavesTheProgramsOwnWindowsOutOfADisplayTakeWhileItLasts) {
    Connection d(XOpenDisplay(nullptr));
    ASSERT_TRUE(d);
    const Window below = solid(d.get(), 100, 600, 400, 300, kBlue);
    // Created after the blue window, so it is stacked above it. The point (200, 700) lies in both
    // windows, (450, 850) only in the blue one.
    const Window ours = solid(d.get(), 150, 650, 200, 100, kMagenta, true);  // a main window of the program
    test::TempFolder home("vx-screen-source");
    App app(AppPaths::under(home.path() / "roaming", home.path() / "local"), 1);
    // Exclusion learns the program's windows through this callback, so it has to be registered
    // before the factory opens a take with this app.
    capture::register_exclusion_state(app, [ours] { return std::vector<std::uint64_t>{ours}; });

    ScreenSourceFactory factory(&app);
    {
        // The exclusion lasts as long as this source. The inner block destroys it, so that the
        // check after the block sees the window given back.
        auto take = open_display(factory, false);
        ASSERT_TRUE(take);
        EXPECT_TRUE(platform::screen::is_excluded_from_capture(static_cast<std::uint32_t>(ours)));
        auto picture = take->grab();
        ASSERT_TRUE(picture) << picture.error().message;
        EXPECT_EQ(rgb_at(*picture, 200, 700), kBlue) << "what lies below our window";
        EXPECT_EQ(rgb_at(*picture, 450, 850), kBlue);
    }
    EXPECT_FALSE(platform::screen::is_excluded_from_capture(static_cast<std::uint32_t>(ours)))
        << "the take's end gives the window back";
    {
        // Same screen and same windows; only the flag differs. Magenta here also shows that the
        // window was on top all along, so the blue seen earlier came from the exclusion.
        auto asked = open_display(factory, false, true);
        ASSERT_TRUE(asked);
        auto picture = asked->grab();
        ASSERT_TRUE(picture);
        EXPECT_EQ(rgb_at(*picture, 200, 700), kMagenta) << "a take that asks for our windows shows them";
    }
    XDestroyWindow(d.get(), ours);
    XDestroyWindow(d.get(), below);
    XSync(d.get(), False);
}

// Pointer telemetry tells positions from the corner of what is recorded, so each source says where on
// the desktop its pictures lie.
TEST(ScreenSource, SaysWhereOnTheDesktopItsPicturesLie) {
    Connection d(XOpenDisplay(nullptr));
    ASSERT_TRUE(d);
    const Window window = solid(d.get(), 420, 260, 300, 200, kGreen);
    // The screen's size is read from the server, so the test does not depend on the size the
    // display was started with.
    const auto width = static_cast<std::uint32_t>(DisplayWidth(d.get(), DefaultScreen(d.get())));
    const auto height = static_cast<std::uint32_t>(DisplayHeight(d.get(), DefaultScreen(d.get())));
    struct Case {
        const char* what;
        TakeTarget target;
        PixelBox box;
    };
    // The display's corner is at (0, 0), so an area's box equals its region. The window keeps the
    // place it was created at, because no window manager moves or frames it.
    const Case cases[] = {
        {"the display", {TargetKind::display, 1, std::nullopt, false}, {0, 0, width, height}},
        {"an area of it", {TargetKind::display, 1, Rect{100, 50, 300, 200}, false}, {100, 50, 300, 200}},
        {"a window",
         {TargetKind::window, static_cast<std::uint32_t>(window), std::nullopt, false},
         {420, 260, 300, 200}},
    };
    ScreenSourceFactory factory;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each source is closed at the end of its round, so no two are open at once.
        auto source = factory.open(c.target, false, 30);
        ASSERT_TRUE(source) << source.error().message;
        EXPECT_EQ((*source)->desktop_box(), c.box);
    }
    XDestroyWindow(d.get(), window);
    XSync(d.get(), False);
}

}  // namespace
}  // namespace vx::recording
