#pragma once
// A download shared by everyone who waits for it: it runs on its own thread, every waiter receives a
// copy of the same result, and the maps that let a later caller join it hold only weak handles. When
// the last waiter lets go before the end, the download is stopped and its thread joined (so its .part
// is gone by then).
//
// Thread-safe.
#include <condition_variable>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "desktop/src/verified/verified.hpp"
#include "platform/process/owned_thread.hpp"

namespace vx::verified {

using DownloadResult = std::expected<void, DownloadError>;

class Flight {
public:
    // The body runs on a thread named `thread_name`; its token is stopped by `stop`, by the last
    // waiter letting go, and at exit.
    using Body = std::function<DownloadResult(std::stop_token)>;
    static std::shared_ptr<Flight> start(std::string thread_name, Body body);

    Flight() = default;
    ~Flight();
    Flight(const Flight&) = delete;
    Flight& operator=(const Flight&) = delete;

    void stop();
    bool has_ended() const;
    // The result; nothing when `until` stopped first.
    std::optional<DownloadResult> wait(const std::stop_token& until = {}) const;

private:
    mutable std::mutex lock_;
    mutable std::condition_variable_any ended_;
    std::optional<DownloadResult> result_;
    platform::process::OwnedThread thread_;  // last: joined before the rest goes
};

// Running downloads by key (a file name, a bundle word).
class FlightMap {
public:
    // Joins the download running under `key`, or starts one with `start` and keeps a weak handle of it.
    // A download that has ended (its waiters not yet gone) is never joined: the caller starts afresh.
    std::shared_ptr<Flight> join_or_start(const std::string& key,
                                          const std::function<std::shared_ptr<Flight>()>& start);
    // Removes the entry under `key` only while it is `mine`: a newer download's entry stays.
    void remove_own(const std::string& key, const std::shared_ptr<Flight>& mine);
    // Whether any entry still refers to a download someone holds.
    bool any_alive() const;
    // The downloads still held, for stopping them at exit.
    std::vector<std::shared_ptr<Flight>> alive() const;

private:
    mutable std::mutex lock_;
    std::map<std::string, std::weak_ptr<Flight>> flights_;
};

// Stops every download of the maps and waits for their ends.
void stop_and_wait(const std::vector<std::shared_ptr<Flight>>& flights);

}  // namespace vx::verified
