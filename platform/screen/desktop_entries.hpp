#pragma once
// The desktop entry of a running program, shared by the name and icon look-ups.
#include <gio/gdesktopappinfo.h>

#include <string_view>

#include "platform/glib/glib.hpp"

namespace vx::platform::screen {

using DesktopEntry = glib::Object<GDesktopAppInfo>;

// The first entry whose StartupWMClass (or desktop id) is the window's class, or whose program is that
// executable; only entries with a name. Reads every entry.
DesktopEntry find_desktop_entry(std::string_view executable_path, std::string_view wm_class);

}  // namespace vx::platform::screen
