#pragma once
// The picture notifications carry: the 128 × 128 application icon as PNG bytes.
#include <string_view>

namespace vx::notify {

std::string_view notification_icon_png();

}  // namespace vx::notify
