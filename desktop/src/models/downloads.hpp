#pragma once
// The running bundle and file downloads of `Models`, and the bookkeeping their progress events need.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "desktop/src/models/models.hpp"
#include "desktop/src/verified/flight.hpp"

namespace vx::models {

// The stop request of one bundle download; set once, never cleared.
struct CancelFlag {
    std::stop_source stop;
};

class Downloads {
public:
    verified::FlightMap bundles;  // by bundle word
    verified::FlightMap files;    // by download name

    std::mutex cancel_lock;
    std::map<Bundle, std::shared_ptr<CancelFlag>> cancel_flags;

    std::mutex received_lock;
    std::map<std::string, std::uint64_t> received;

    std::mutex report_lock;
    std::map<Bundle, std::optional<std::chrono::steady_clock::time_point>> last_report;
};

// The bundle download, shared by every caller for that bundle; blocks until it ends.
Result<void> fetch_models(Models& models, Bundle bundle);
// Tells the bundle download in flight to stop: true when there was one.
bool cancel_models(Models& models, Bundle bundle);
// One `models://progress` for the bundle unless one went out less than 250 ms ago (`force` sends anyway).
void report_bundle_progress(Models& models, Bundle bundle, bool force);

}  // namespace vx::models
