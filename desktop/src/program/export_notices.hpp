#pragma once
// Notices about exported files, shown by the notification service: the exchange module's poster.
#include "desktop/src/core/app.hpp"

namespace vx::program {

// Registers the poster before the exchange states, whose log-only stand-in then stays out.
void register_export_notices(App& app);

}  // namespace vx::program
