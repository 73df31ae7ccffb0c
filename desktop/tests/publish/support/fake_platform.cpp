/*
 * Plays the video platform on a loopback HTTP or HTTPS server, so uploads can be tested with real
 * connections and planned failures. A client gets a token, opens an upload session, sends its
 * bytes in ranges, polls the processing status and may add a thumbnail or playlist item. These
 * handlers log the request first, then take a matching fault if one is waiting, and only then
 * check the token and answer. Requests run on server threads while the test reads the log and
 * counters, so shared state is guarded by mutex_, which is never held while a body is read or an
 * exchange is held.
 */
#include "desktop/tests/publish/support/fake_platform.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>

namespace vx::publish::testing {
namespace {

using namespace std::chrono_literals;

// The upload route and the Location header use this same prefix, and on_put cuts off its length to
// get the session's name; all three must agree.
constexpr std::string_view kSessionPath = "/upload/session/";
// A stalled or held exchange never outlives this, so a forgotten release cannot hang a test's end.
constexpr auto kLongestHold = 60s;

// A parsed Content-Range header. Both ends are inclusive, and for a query first and last stay 0
// and mean nothing.
struct ContentRange {
    bool query = false;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t total = 0;
};

// The whole text must be digits: an empty text, "12x", "-1" or a value too large for 64 bits gives
// nothing.
std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "bytes */N" or "bytes A-B/N".
std::optional<ContentRange> parse_range(std::string_view text) {
    if (!text.starts_with("bytes ")) return std::nullopt;
    text.remove_prefix(6);
    const auto slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto total = number(text.substr(slash + 1));
    if (!total) return std::nullopt;
    const auto span = text.substr(0, slash);
    if (span == "*") return ContentRange{.query = true, .total = *total};
    const auto dash = span.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto first = number(span.substr(0, dash));
    const auto last = number(span.substr(dash + 1));
    if (!first || !last || *last < *first) return std::nullopt;
    return ContentRange{.first = *first, .last = *last, .total = *total};
}

// Accepts each token that on_token hands out, older ones included, since only the prefix is
// compared.
bool bearer(const httplib::Request& req) { return req.get_header_value("Authorization").starts_with("Bearer tok-"); }

// Reads the body and throws it away, so the client can finish sending before it gets its answer.
void drain(const httplib::ContentReader& reader) {
    reader([](const char*, std::size_t) { return true; });
}

// An answer whose body never comes: the connection closes after the headers.
void break_off(httplib::Response& res) {
    res.status = 500;
    // The headers promise 1024 bytes and the provider fails at once, so the client sees a broken
    // exchange rather than a short answer. Callers do not record a status for it in the log.
    res.set_content_provider(1024, "application/octet-stream",
                             [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
}

}  // namespace

// The fixed seed gives the same bytes on each call, and a shorter result is the beginning of a
// longer one. The varied content makes a misplaced or repeated chunk show up in a comparison. The
// seed must not be zero, because these shifts would then produce nothing but zeros.
std::string varied_bytes(std::uint64_t size) {
    std::string bytes(size, '\0');
    std::uint32_t x = 2463534242U;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<char>(x);
    }
    return bytes;
}

FakePlatform::FakePlatform(FakePlatformOptions options) : options_(std::move(options)) {
    if (options_.certificate && options_.key)
        server_ = std::make_unique<httplib::SSLServer>(options_.certificate->c_str(), options_.key->c_str());
    else server_ = std::make_unique<httplib::Server>();
    // Both timeouts are longer than kLongestHold, so the server does not cut off an exchange that
    // a test is holding.
    server_->set_read_timeout(120s);
    server_->set_write_timeout(120s);
    server_->set_payload_max_length(std::numeric_limits<std::size_t>::max());
    server_->Post("/token", [this](const httplib::Request& req, httplib::Response& res) { on_token(req, res); });
    server_->Post("/upload/youtube/v3/videos",
                  [this](const httplib::Request& req, httplib::Response& res) { on_session(req, res); });
    // This form of handler receives the body as a stream, which lets on_put store part of a chunk
    // and stop in the middle.
    server_->Put(R"(/upload/session/.+)", [this](const httplib::Request& req, httplib::Response& res,
                                                 const httplib::ContentReader& reader) { on_put(req, res, reader); });
    server_->Get("/youtube/v3/videos",
                 [this](const httplib::Request& req, httplib::Response& res) { on_status(req, res); });
    server_->Post("/upload/youtube/v3/thumbnails/set", [this](const httplib::Request& req, httplib::Response& res) {
        on_follow_up(Exchange::thumbnail, req, res);
    });
    server_->Post("/youtube/v3/playlistItems", [this](const httplib::Request& req, httplib::Response& res) {
        on_follow_up(Exchange::playlist, req, res);
    });
    // The two list routes keep no log and take no faults; they wait for lists_delay even before
    // looking at the token.
    server_->Get("/youtube/v3/videoCategories", [this](const httplib::Request& req, httplib::Response& res) {
        std::this_thread::sleep_for(options_.lists_delay);
        if (!bearer(req)) {
            res.status = 401;
            return;
        }
        const auto category = [](const char* id, const char* title, bool assignable) {
            return nlohmann::json{{"id", id}, {"snippet", {{"title", title}, {"assignable", assignable}}}};
        };
        // One category is not assignable, so a client that should filter them has something to
        // drop.
        res.set_content(
            nlohmann::json{{"items",
                            {category("27", "Education", true), category("28", "Science & Technology", true),
                             category("18", "Short Movies", false)}}}
                .dump(),
            "application/json");
    });
    server_->Get("/youtube/v3/playlists", [this](const httplib::Request& req, httplib::Response& res) {
        std::this_thread::sleep_for(options_.lists_delay);
        if (!bearer(req)) {
            res.status = 401;
            return;
        }
        res.set_content(nlohmann::json{{"items", {{{"id", "PL1"}, {"snippet", {{"title", "Tutorials"}}}}}}}.dump(),
                        "application/json");
    });
    // The system picks a free port, so servers can run side by side. Binding comes before the
    // thread starts, so port_ is already known to origin().
    port_ = server_->bind_to_any_port("127.0.0.1");
    // The constructor then waits until the server is listening, so a test can send its first
    // request, or destroy the object, straight away.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::yield();
}

FakePlatform::~FakePlatform() {
    // Held handlers must be let go first, or stopping the server would wait for them. The files
    // are closed only after the join, when no handler can still be writing to them.
    release();
    server_->stop();
    thread_.join();
    for (auto& [name, session] : sessions_)
        if (session.fd >= 0) ::close(session.fd);
}

std::string FakePlatform::origin() const {
    return std::string(options_.certificate ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void FakePlatform::add_fault(Fault fault) {
    std::lock_guard lock(mutex_);
    faults_.push_back(std::move(fault));
}

void FakePlatform::set_processing_polls(int polls) {
    std::lock_guard lock(mutex_);
    options_.processing_polls = polls;
}

void FakePlatform::release() {
    std::lock_guard lock(mutex_);
    // Nothing here clears the flag again, so an exchange that is held after the release goes on at
    // once.
    released_ = true;
    changed_.notify_all();
}

std::vector<LoggedRequest> FakePlatform::requests() const {
    std::lock_guard lock(mutex_);
    return log_;
}

// The Content-Range headers as they were sent, chunks and queries together, in the order they were
// logged.
std::vector<std::string> FakePlatform::ranges() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& r : log_)
        if (r.exchange == Exchange::chunk || r.exchange == Exchange::query) out.push_back(r.content_range);
    return out;
}

std::size_t FakePlatform::count(Exchange exchange) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::ranges::count_if(log_, [&](const LoggedRequest& r) { return r.exchange == exchange; }));
}

// Lets a test wait until an exchange is really stuck before it acts.
bool FakePlatform::holding() const {
    std::lock_guard lock(mutex_);
    return held_ > 0;
}

std::size_t FakePlatform::videos() const {
    std::lock_guard lock(mutex_);
    return video_sessions_.size();
}

std::size_t FakePlatform::sessions() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

// A file is named after its session, and sessions are listed by when their video was completed,
// not by when they were opened. Without keep_in no bytes are stored and there is no path.
std::optional<std::filesystem::path> FakePlatform::first_video_file() const {
    std::lock_guard lock(mutex_);
    if (video_sessions_.empty() || !options_.keep_in) return std::nullopt;
    return *options_.keep_in / video_sessions_.front();
}

// Hands out a fault at most once. Only the first one for the exchange is looked at: with after set
// to 2 two requests pass, each lowering the count, and the third takes the fault. A second fault
// for the same exchange begins its own count only once the first is gone.
std::optional<Fault> FakePlatform::take_fault(Exchange exchange) {
    std::lock_guard lock(mutex_);
    const auto found = std::ranges::find_if(faults_, [&](const Fault& f) { return f.exchange == exchange; });
    if (found == faults_.end()) return std::nullopt;
    if (found->after > 0) {
        --found->after;
        return std::nullopt;
    }
    Fault fault = std::move(*found);
    faults_.erase(found);
    return fault;
}

// Entries are only ever added, so the returned index stays good for filling in the status later.
std::size_t FakePlatform::log(LoggedRequest request) {
    request.at = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(request));
    return log_.size() - 1;
}

void FakePlatform::set_status(std::size_t index, int status) {
    std::lock_guard lock(mutex_);
    log_[index].status = status;
}

void FakePlatform::wait_released() {
    std::unique_lock lock(mutex_);
    ++held_;
    // Waiting gives up the mutex, so other requests and release() can go on meanwhile. The
    // condition is checked first, so a release that came earlier is not missed.
    changed_.wait_for(lock, kLongestHold, [this] { return released_; });
    --held_;
}

// Handles the two faults that replace the answer, and returns true when the response is complete.
// For other faults it returns false, and the handler must deal with them itself.
bool FakePlatform::apply_answer_fault(const std::optional<Fault>& fault, std::size_t index, httplib::Response& res) {
    if (!fault) return false;
    if (fault->action == FaultAction::answer) {
        res.status = fault->status;
        for (const auto& [name, value] : fault->headers) res.set_header(name, value);
        res.set_content(fault->body, "application/json");
        set_status(index, fault->status);
        return true;
    }
    if (fault->action == FaultAction::huge_answer) {
        res.status = fault->status;
        const auto size = fault->huge_bytes;
        res.set_content_provider(size, "application/octet-stream",
                                 [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     // One block of zeros is sent again and again until the
                                     // promised size is reached, so a huge answer takes no more
                                     // than 64 KiB of memory here.
                                     static const std::string zeros(std::size_t{64} * 1024, '\0');
                                     (void)offset;
                                     return sink.write(zeros.data(), std::min(length, zeros.size()));
                                 });
        set_status(index, fault->status);
        return true;
    }
    return false;
}

std::string FakePlatform::video_answer(const std::string& video, const std::string& privacy) const {
    return nlohmann::json{{"id", video}, {"status", {{"privacyStatus", privacy}}}}.dump();
}

void FakePlatform::on_token(const httplib::Request& req, httplib::Response& res) {
    const auto index = log({.exchange = Exchange::token, .body_bytes = req.body.size()});
    if (apply_answer_fault(take_fault(Exchange::token), index, res)) return;
    int n = 0;
    {
        std::lock_guard lock(mutex_);
        // Each granted request gets a new token, tok-1 and then tok-2, so the log shows which one
        // a later request used. A request answered by a fault does not use up a number.
        n = ++tokens_;
    }
    // The grant a connected channel has: uploads, and managing its videos (playlists).
    res.set_content(
        nlohmann::json{
            {"access_token", "tok-" + std::to_string(n)},
            {"expires_in", 3600},
            {"scope",
             "https://www.googleapis.com/auth/youtube.upload " "https://www.googleapis.com/auth/youtube.force-ssl"}}
            .dump(),
        "application/json");
    set_status(index, 200);
}

void FakePlatform::on_session(const httplib::Request& req, httplib::Response& res) {
    const auto index = log({.exchange = Exchange::session,
                            .authorization = req.get_header_value("Authorization"),
                            .body_bytes = req.body.size(),
                            .headers = req.headers,
                            .body = req.body,
                            .target = req.target});
    const auto fault = take_fault(Exchange::session);
    if (apply_answer_fault(fault, index, res)) return;
    if (!bearer(req)) {
        res.status = 401;
        set_status(index, 401);
        return;
    }
    // The full size must be known when the session opens, since each later range is compared with
    // it.
    const auto total = number(req.get_header_value("X-Upload-Content-Length"));
    if (!total) {
        res.status = 400;
        set_status(index, 400);
        return;
    }
    std::string name;
    {
        std::lock_guard lock(mutex_);
        // Sessions are never removed, so the count plus one gives a name not used before: s1, s2
        // and so on.
        name = "s" + std::to_string(sessions_.size() + 1);
        Session session{.total = *total};
        // Parsing without exceptions turns a bad body into a value that is not an object, and the
        // session then keeps its default privacy.
        const auto request = nlohmann::json::parse(req.body, nullptr, false);
        if (request.is_object() && request.contains("status") && request["status"].is_object() &&
            request["status"].contains("privacyStatus") && request["status"]["privacyStatus"].is_string())
            session.privacy = request["status"]["privacyStatus"].get<std::string>();
        if (options_.keep_in)
            session.fd = ::open((*options_.keep_in / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        sessions_.emplace(name, session);
    }
    // The session already exists at this point, but the client never learns its address, as when
    // an answer is lost on the way. The wait stands outside the block above because wait_released
    // takes the same mutex.
    if (fault && fault->action == FaultAction::hold) {
        wait_released();
        break_off(res);
        return;
    }
    res.status = 200;
    res.set_header("Location", origin() + std::string(kSessionPath) + name);
    set_status(index, 200);
}

// Takes a chunk or a query for one session. A chunk is stored as far as its fault allows, and then
// both kinds share the same ending: the finished video with 200, or 308 with what is stored so
// far.
void FakePlatform::on_put(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    const std::string name = req.path.substr(kSessionPath.size());
    const auto header = req.get_header_value("Content-Range");
    const auto range = parse_range(header);
    // A header that cannot be read is logged as a chunk and takes a chunk's faults.
    const auto exchange = range && range->query ? Exchange::query : Exchange::chunk;
    const auto index =
        log({.exchange = exchange, .content_range = header, .authorization = req.get_header_value("Authorization")});
    const auto fault = take_fault(exchange);
    auto answer = [&](int status) {
        res.status = status;
        set_status(index, status);
    };
    // A planned answer comes before the checks on token, range and session, so a test gets it
    // whatever the request holds.
    if (fault && (fault->action == FaultAction::answer || fault->action == FaultAction::huge_answer)) {
        drain(reader);
        apply_answer_fault(fault, index, res);
        return;
    }
    if (!bearer(req) || !range) {
        drain(reader);
        answer(range ? 401 : 400);
        return;
    }

    std::unique_lock lock(mutex_);
    auto found = sessions_.find(name);
    // A range with another total than the session was opened for is treated like an unknown
    // session.
    if (found == sessions_.end() || found->second.total != range->total) {
        lock.unlock();
        drain(reader);
        answer(404);
        return;
    }
    // The pointer is used again after the mutex has been given up and retaken, so sessions_ must
    // keep its entries in place while others are added.
    auto* session = &found->second;
    // A chunk may begin at or before the end of the stored bytes, but may not leave a gap. With 5
    // bytes stored, first 5 or 3 is taken, while first 6 is read, dropped and answered with the
    // true position.
    if (!range->query && range->first <= session->stored && !session->video) {
        const auto length = range->last - range->first + 1;
        std::uint64_t keep = length;
        // Half is rounded down, so 4 of 9 bytes are kept. For a hold, a hold_after of 0 means the
        // whole chunk is taken before the wait.
        if (fault && fault->action == FaultAction::close_midway) keep = length / 2;
        if (fault && fault->action == FaultAction::hold && fault->hold_after != 0) keep = fault->hold_after;
        const int fd = session->fd;
        lock.unlock();
        std::uint64_t received = 0;
        reader([&](const char* data, std::size_t size) {
            // Cuts the last piece to the limit: with keep 5 and 4 bytes received, a piece of 3
            // gives 1.
            const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(size, keep - received));
            // The position comes from the range and not from the end of the file, so bytes sent
            // twice land in the same place.
            if (fd >= 0 && take > 0 && ::pwrite(fd, data, take, static_cast<off_t>(range->first + received)) < 0)
                return false;
            received += take;
            {
                std::lock_guard guard(mutex_);
                // Updated for each piece, so a connection that breaks midway still leaves the
                // right position for the next query. The maximum keeps an older range that is sent
                // again from moving it back.
                session->stored = std::max(session->stored, range->first + received);
                log_[index].body_bytes = received;
            }
            return received < keep;
        });
        // The bytes are stored but the client hears nothing. If they were the last ones, the video
        // is not made here but by the next request to the session, so a client that asks with a
        // query gets its 200 there.
        if (fault && fault->action != FaultAction::answer) {
            if (fault->action != FaultAction::close_midway) wait_released();
            break_off(res);
            return;
        }
        lock.lock();
    } else if (!range->query) {
        lock.unlock();
        drain(reader);
        lock.lock();
    }
    // The platform makes the video once it holds every byte, whichever exchange finds it so.
    if (session->stored == session->total && !session->video) {
        session->video = "vid-" + name;
        video_sessions_.push_back(name);
    }
    // A finished session gives the same video each time it is asked, so a repeated last chunk or
    // query does not make a second one.
    if (session->video) {
        const auto body = video_answer(*session->video, session->privacy);
        lock.unlock();
        res.set_content(body, "application/json");
        answer(200);
        return;
    }
    const auto stored = session->stored;
    lock.unlock();
    // The end is inclusive, so 5 stored bytes give "bytes=0-4". With nothing stored the header is
    // left out, because 0 - 1 would wrap to a huge number.
    if (stored > 0) res.set_header("Range", "bytes=0-" + std::to_string(stored - 1));
    answer(308);
}

void FakePlatform::on_status(const httplib::Request& req, httplib::Response& res) {
    const auto index = log({.exchange = Exchange::status,
                            .authorization = req.get_header_value("Authorization"),
                            .headers = req.headers,
                            .target = req.target});
    if (apply_answer_fault(take_fault(Exchange::status), index, res)) return;
    if (!bearer(req)) {
        res.status = 401;
        set_status(index, 401);
        return;
    }
    const auto id = req.get_param_value("id");
    int polls = 0;
    {
        std::lock_guard lock(mutex_);
        // Polls are counted per video, and a poll answered by a fault or refused for its token
        // does not count.
        polls = ++polls_[id];
    }
    int processing_polls = 0;
    {
        std::lock_guard lock(mutex_);
        // Read again for each poll, so set_processing_polls works on a video that is already being
        // polled.
        processing_polls = options_.processing_polls;
    }
    // With processing_polls at 2 the first two polls say processing and the third says succeeded.
    const char* status = polls <= processing_polls ? "processing" : "succeeded";
    const nlohmann::json item{{"id", id}, {"processingDetails", {{"processingStatus", status}}}};
    // The explicit array keeps the one item inside a list; braces around a single JSON value may
    // be read as a plain copy of it.
    res.set_content(nlohmann::json{{"items", nlohmann::json::array({item})}}.dump(), "application/json");
    set_status(index, 200);
}

// A thumbnail or playlist item: accepted with 200 unless a fault says otherwise.
void FakePlatform::on_follow_up(Exchange exchange, const httplib::Request& req, httplib::Response& res) {
    // The whole body is logged, so a test can check what was sent; the answer itself is an empty
    // object.
    const auto index = log({.exchange = exchange,
                            .authorization = req.get_header_value("Authorization"),
                            .body_bytes = req.body.size(),
                            .headers = req.headers,
                            .body = req.body,
                            .target = req.target});
    if (apply_answer_fault(take_fault(exchange), index, res)) return;
    if (!bearer(req)) {
        res.status = 401;
        set_status(index, 401);
        return;
    }
    res.set_content("{}", "application/json");
    set_status(index, 200);
}

}  // namespace vx::publish::testing
