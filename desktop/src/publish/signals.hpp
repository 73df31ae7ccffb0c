#pragma once
// What the engine and the publish commands tell the rest of the program, as one signal each: a usage
// event for the local analytics queue, the job list for the pages and the tray's uploads section, a
// toast, or a changed history. The sink runs on the sender's thread and never fails to it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/src/notify/notice.hpp"
#include "desktop/src/tray/uploads.hpp"

namespace vx {
class App;
}

namespace vx::publish {

namespace signal {
struct Usage {
    std::string event;  // a usage event name
    std::string target;
    std::optional<std::string> reason;
};
// The job list as "publish://jobs" carries it: the JSON array of job summaries (camelCase members,
// in the order the pages read them, which the event keeps).
struct Jobs {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
};
struct Notice {
    notify::Notice notice;
};
struct History {};
}  // namespace signal

using PublishSignal = std::variant<signal::Usage, signal::Jobs, signal::Notice, signal::History>;
using SignalSink = std::function<void(PublishSignal)>;

// The program's sink: analytics, events to every window, toasts, and the tray's uploads section.
void handle_publish_signal(App& app, PublishSignal signal);
SignalSink make_signal_sink(App& app);

// The tray's seam: the platform rows (from the target table) with the time readers and the wall
// clock. Set-up registers it as a managed state; it fixes the start of the listed history now.
std::shared_ptr<tray::UploadsSeam> make_uploads_seam(std::vector<tray::UploadTargetRow> targets,
                                                     std::int64_t set_up_at_ms);

// The summaries of a "publish://jobs" list as the tray reads them; members of the wrong type count
// as absent.
std::vector<tray::UploadJob> upload_jobs_of(const nlohmann::ordered_json& list);

}  // namespace vx::publish
