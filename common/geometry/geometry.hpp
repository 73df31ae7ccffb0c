#pragma once
// Points, sizes, rectangles and colours as every layer passes them: the shell's windows and monitors,
// window placement, saved frames and the accent colour.
#include <cstdint>
#include <string>

namespace vx {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// Left and top edges inside, right and bottom edges outside.
struct Rect {
    double x = 0, y = 0, width = 0, height = 0;

    bool contains(double px, double py) const { return x <= px && px < x + width && y <= py && py < y + height; }
    bool contains(Point p) const { return contains(p.x, p.y); }
    Point position() const { return {x, y}; }
    Size size() const { return {width, height}; }
    Point centre() const { return {x + width / 2, y + height / 2}; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Rgba {
    std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// "#rrggbb", lower case; the alpha is left out.
std::string hex_rgb(Rgba colour);

}  // namespace vx
