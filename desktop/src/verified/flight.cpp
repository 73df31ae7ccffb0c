#include "desktop/src/verified/flight.hpp"

#include "common/log/log.hpp"

namespace vx::verified {

std::shared_ptr<Flight> Flight::start(std::string thread_name, Body body) {
    auto flight = std::make_shared<Flight>();
    // The thread holds the flight only by address: the flight's owner joins it before the flight goes.
    Flight* raw = flight.get();
    auto thread = platform::process::OwnedThread::start(std::move(thread_name),
                                                        [raw, body = std::move(body)](const std::stop_token& token) {
                                                            auto result = body(token);
                                                            std::lock_guard lock(raw->lock_);
                                                            raw->result_ = std::move(result);
                                                            raw->ended_.notify_all();
                                                        });
    if (!thread) {
        std::lock_guard lock(flight->lock_);
        flight->result_ = std::unexpected(DownloadError{IoError{thread.error()}});
        return flight;
    }
    flight->thread_ = std::move(*thread);
    return flight;
}

Flight::~Flight() {
    // Joining here (the thread member goes first) also waits for the body's own clean-up.
    thread_.request_stop();
}

void Flight::stop() { thread_.request_stop(); }

bool Flight::has_ended() const {
    std::lock_guard lock(lock_);
    return result_.has_value();
}

std::optional<DownloadResult> Flight::wait(const std::stop_token& until) const {
    std::unique_lock lock(lock_);
    ended_.wait(lock, until, [this] { return result_.has_value(); });
    return result_;
}

std::shared_ptr<Flight> FlightMap::join_or_start(const std::string& key,
                                                 const std::function<std::shared_ptr<Flight>()>& start) {
    std::lock_guard lock(lock_);
    if (auto found = flights_.find(key); found != flights_.end())
        if (auto running = found->second.lock(); running && !running->has_ended()) return running;
    auto flight = start();
    flights_[key] = flight;
    return flight;
}

void FlightMap::remove_own(const std::string& key, const std::shared_ptr<Flight>& mine) {
    std::lock_guard lock(lock_);
    auto found = flights_.find(key);
    if (found == flights_.end()) return;
    auto held = found->second.lock();
    // A handle that no longer leads anywhere was this flight's or an older one's: either way it is dead.
    if (!held || held == mine) flights_.erase(found);
}

bool FlightMap::any_alive() const {
    std::lock_guard lock(lock_);
    for (const auto& [key, flight] : flights_)
        if (auto held = flight.lock()) return true;
    return false;
}

std::vector<std::shared_ptr<Flight>> FlightMap::alive() const {
    std::lock_guard lock(lock_);
    std::vector<std::shared_ptr<Flight>> held;
    for (const auto& [key, flight] : flights_)
        if (auto running = flight.lock()) held.push_back(std::move(running));
    return held;
}

void stop_and_wait(const std::vector<std::shared_ptr<Flight>>& flights) {
    for (const auto& flight : flights) flight->stop();
    for (const auto& flight : flights) (void)flight->wait();
}

}  // namespace vx::verified
