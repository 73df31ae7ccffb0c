// Grabs that leave marked windows out, on a real X server without a window manager.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/screen/screen.hpp"
#include "platform/x11/x11.hpp"

namespace vx::platform::screen {
namespace {

// A solid window mapped at once; without a window manager it is a child of the root.
Window solid(Display* d, int x, int y, unsigned width, unsigned height, unsigned long colour) {
    // The server paints the background pixel itself, so the helper needs no drawing code and no
    // expose handling.
    XSetWindowAttributes attributes{};
    attributes.background_pixel = colour;
    const Window w = XCreateWindow(d, DefaultRootWindow(d), x, y, width, height, 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWBackPixel, &attributes);
    XMapWindow(d, w);
    // The grabs come from another connection. Without this round trip the create and map requests
    // could still sit in this client's buffer when the screen is read.
    XSync(d, False);
    return w;
}

// Packs a pixel as 0xRRGGBB, dropping alpha, so it compares directly with the window colours. The
// point must lie inside the picture, as nothing checks it.
std::uint32_t rgb_at(const Picture& p, std::uint32_t x, std::uint32_t y) {
    const auto* px = p.pixels.data() + (std::size_t{y} * p.width + x) * 4;
    return (std::uint32_t{px[0]} << 16) | (std::uint32_t{px[1]} << 8) | px[2];
}

// What any other client sees at a point of the screen.
std::uint32_t screen_at(Display* d, int x, int y) {
    // Reads through the plain Xlib connection, so marks kept by this process play no part. The
    // mask drops whatever lies above the 24 colour bits.
    const x11::Image image(XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap));
    return static_cast<std::uint32_t>(XGetPixel(image.get(), 0, 0)) & 0xffffffu;
}

// Stacks three windows, marks the top one and compares our grabs with a plain X read, then removes
// the mark and grabs again.
TEST(Exclusion, AMarkedWindowIsLeftOutOfOurGrabsOnlyAndComesBackUnmarked) {
    x11::Connection d(XOpenDisplay(nullptr));
    ASSERT_TRUE(d) << "run under with_display.sh";
    constexpr std::uint32_t red = 0xff0000, green = 0x00ff00, magenta = 0xff00ff;
    // Creation order is stacking order, since a new window starts on top of its siblings. The
    // overlay must therefore come last to hide the other two.
    solid(d.get(), 100, 100, 400, 300, red);
    solid(d.get(), 300, 200, 300, 200, green);  // covers part of the red window
    const Window overlay = solid(d.get(), 200, 150, 500, 300, magenta);
    auto opened = Screen::open();
    ASSERT_TRUE(opened) << opened.error();
    auto& s = *opened;

    EXPECT_TRUE(set_excluded_from_capture(static_cast<std::uint32_t>(overlay), true));
    // Marking again changes nothing, so the answer is false although the window stays excluded.
    EXPECT_FALSE(set_excluded_from_capture(static_cast<std::uint32_t>(overlay), true));
    auto whole = s.grab(0, 0, 1920, 1080);
    ASSERT_TRUE(whole);
    struct Case {
        const char* what;
        std::uint32_t x, y, colour;
    };
    // The overlay spans x 200 to 699 and y 150 to 449. The first three points lie under it, where
    // magenta would show if it were not left out; (120, 120) lies outside it.
    const Case cases[] = {
        {"below the overlay: the red window, part of it covered before", 250, 175, red},
        {"below the overlay: the green window above the red one", 350, 250, green},
        {"the green window where the red one lies below it", 550, 390, green},
        {"beside the overlay: as on the screen", 120, 120, red},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rgb_at(*whole, c.x, c.y), c.colour);
    }
    EXPECT_EQ(screen_at(d.get(), 250, 175), magenta) << "other clients still see the overlay";

    // A grab that does not meet the overlay is a plain one; one that meets part of it is cut to its rectangle.
    auto corner = s.grab(100, 100, 50, 40);
    ASSERT_TRUE(corner);
    // Picture coordinates start at the grab's corner: (10, 10) here is (110, 110) on the screen,
    // in the red window and clear of the overlay.
    EXPECT_EQ(rgb_at(*corner, 10, 10), red);
    auto part = s.grab(240, 160, 20, 20);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->width, 20u);
    // This is (250, 170) on the screen, under the overlay, so the red has to come from the
    // composed picture even for a small rectangle.
    EXPECT_EQ(rgb_at(*part, 10, 10), red);

    EXPECT_TRUE(set_excluded_from_capture(static_cast<std::uint32_t>(overlay), false));
    auto again = s.grab(0, 0, 1920, 1080);
    ASSERT_TRUE(again);
    EXPECT_EQ(rgb_at(*again, 250, 175), magenta);
}

// The screenshot path encodes straight from the server's memory: the same rectangle, clamped alike,
// composed alike around a marked window, only in the server's byte order.
TEST(Grab, InPlacePixelsAreTheConvertedGrabsInBlueGreenRed) {
    x11::Connection d(XOpenDisplay(nullptr));
    ASSERT_TRUE(d) << "run under with_display.sh";
    solid(d.get(), 100, 100, 400, 300, 0xff0000);
    // Three different channel values make any swapped pair of bytes show up, which magenta's equal
    // red and blue would not.
    solid(d.get(), 1850, 1000, 100, 100, 0x3060c0);  // partly off the screen
    const Window overlay = solid(d.get(), 200, 150, 300, 200, 0xff00ff);
    auto opened = Screen::open();
    ASSERT_TRUE(opened) << opened.error();
    auto& s = *opened;
    // Checked first because `grab_bgrx` fails on a screen with another pixel layout.
    ASSERT_TRUE(s.keeps_bgrx()) << "Xvfb's 24-bit screen";
    struct Case {
        const char* what;
        std::int32_t x, y;
        std::uint32_t width, height;
        bool marked;
    };
    // On a 1920 × 1080 screen the corner case keeps 40 × 40 pixels and the negative one 140 × 120.
    // The 33 × 7 rectangle lies entirely inside the marked window, at an offset of one pixel from
    // its corner.
    const Case cases[] = {
        {"the whole screen", 0, 0, 1920, 1080, false},
        {"the whole screen around a marked window", 0, 0, 1920, 1080, true},
        {"a corner, clamped", 1880, 1040, 100, 100, false},
        {"above and left of the screen, clamped", -10, -20, 150, 140, false},
        {"an odd rectangle over the marked window", 201, 151, 33, 7, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The answer is ignored because neighbouring cases may ask for the state already set.
        set_excluded_from_capture(static_cast<std::uint32_t>(overlay), c.marked);
        const auto converted = s.grab(c.x, c.y, c.width, c.height);
        ASSERT_TRUE(converted);
        // These pixels last only until the next grab on this screen, so this one comes second; the
        // converted picture owns its bytes and can wait.
        const auto in_place = s.grab_bgrx(c.x, c.y, c.width, c.height);
        ASSERT_TRUE(in_place);
        ASSERT_EQ(in_place->width, converted->width);
        ASSERT_EQ(in_place->height, converted->height);
        ASSERT_GE(in_place->stride, std::size_t{in_place->width} * 4);
        std::size_t differing = 0;
        for (std::uint32_t y = 0; y < converted->height; ++y) {
            for (std::uint32_t x = 0; x < converted->width; ++x) {
                const auto* bgrx = in_place->data + y * in_place->stride + std::size_t{x} * 4;
                const auto* rgba = converted->pixels.data() + (std::size_t{y} * converted->width + x) * 4;
                // Counting gives one failure per case instead of up to two million. The fourth
                // byte is not compared, as it carries no colour.
                if (bgrx[0] != rgba[2] || bgrx[1] != rgba[1] || bgrx[2] != rgba[0]) ++differing;
            }
        }
        EXPECT_EQ(differing, 0u);
    }
    // The mark belongs to the process, not to `s`, and would otherwise outlast this test.
    set_excluded_from_capture(static_cast<std::uint32_t>(overlay), false);
    // x = 1920 is the first column past the right edge, so clamping leaves nothing to grab.
    const auto off = s.grab_bgrx(1920, 0, 10, 10);
    ASSERT_FALSE(off);
    EXPECT_EQ(off.error().problem, GrabProblem::failed);
}

// Needs no X server. The image's corner falls at x = 11 - 1 - 10 = 0 and y = 12 - 0 - 10 = 2.
TEST(Cursor, IsDrawnOverThePictureWithItsHotSpotOnThePointer) {
    Picture picture{std::vector<std::uint8_t>(std::size_t{4} * 4 * 4, 0), 4, 4};
    // Every fourth byte is alpha, so this turns the zeroed picture into opaque black.
    for (std::size_t i = 3; i < picture.pixels.size(); i += 4) picture.pixels[i] = 255;
    // 2 × 1 cursor: opaque white, then half-transparent premultiplied red; hot spot on its second pixel.
    const CursorImage cursor{11, 12, 1, 0, 2, 1, {0xffffffffu, 0x80800000u}};
    draw_cursor(picture, 10, 10, cursor);
    const auto at = [&](std::uint32_t x, std::uint32_t y) { return rgb_at(picture, x, y); };
    EXPECT_EQ(at(0, 2), 0xffffffu);
    // Red is 128 + (0 × 127 + 127) / 255 = 128, or 0x80: premultiplied colour is added as it is,
    // not halved again.
    EXPECT_EQ(at(1, 2), 0x800000u);
    EXPECT_EQ(at(2, 2), 0u);
    // Off the picture: nothing drawn, nothing written outside.
    draw_cursor(picture, 100, 100, cursor);
    // Here the image starts at -20 + 10 = -10 on both axes and ends before row 0.
    draw_cursor(picture, -10, -10, CursorImage{-20, -20, 0, 0, 2, 1, {0xffffffffu, 0xffffffffu}});
    EXPECT_EQ(at(0, 0), 0u);
}

TEST(Cursor, IsDrawnOverARecordingsBlueGreenRedPixelsAndNamesTheRowsItCovers) {
    // 4 × 4 pixels with a wider stride, as a shared-memory image may have.
    std::vector<std::uint8_t> memory(std::size_t{24} * 4, 0);
    // Rows are 24 bytes apart but hold only 16 bytes of pixels. Row 2 starts at byte 48; code that
    // assumed packed rows would write at 32, inside row 1.
    const BgraPixels pixels{memory.data(), 24, 4, 4};
    const CursorImage cursor{11, 12, 1, 0, 2, 1, {0xffffffffu, 0x80800000u}};
    EXPECT_EQ(draw_cursor(pixels, 10, 10, cursor), (std::pair<std::uint32_t, std::uint32_t>{2, 1}));
    const auto at = [&](std::uint32_t x, std::uint32_t y) {
        const auto* px = memory.data() + std::size_t{y} * 24 + std::size_t{x} * 4;
        return (std::uint32_t{px[2]} << 16) | (std::uint32_t{px[1]} << 8) | px[0];
    };
    EXPECT_EQ(at(0, 2), 0xffffffu);
    EXPECT_EQ(at(1, 2), 0x800000u) << "red lands in the third byte";
    EXPECT_EQ(memory[std::size_t{2} * 24 + 3], 0) << "the pad byte is left alone";
    struct Case {
        const char* what;
        CursorImage cursor;
        std::pair<std::uint32_t, std::uint32_t> rows;
    };
    // With origin and hot spot at 0, the pointer is the image's corner. Three rows from y = -1
    // cover -1 to 1 and are cut to rows 0 and 1, giving {0, 2}; three from y = 3 keep only row 3,
    // giving {3, 1}. An image off to the side answers {0, 0} even though its rows overlap.
    const Case cases[] = {
        {"above the pixels", {0, -20, 0, 0, 2, 2, {~0u, ~0u, ~0u, ~0u}}, {0, 0}},
        {"right of them", {40, 0, 0, 0, 2, 2, {~0u, ~0u, ~0u, ~0u}}, {0, 0}},
        {"over the top edge", {0, -1, 0, 0, 1, 3, {~0u, ~0u, ~0u}}, {0, 2}},
        {"over the bottom edge", {0, 3, 0, 0, 1, 3, {~0u, ~0u, ~0u}}, {3, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(draw_cursor(pixels, 0, 0, c.cursor), c.rows);
    }
}

}  // namespace
}  // namespace vx::platform::screen
