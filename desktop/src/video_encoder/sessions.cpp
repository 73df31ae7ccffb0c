/*
 * Each encoder session runs one thread that takes requests from a small queue, encodes them in
 * order and answers them itself. `call_encoder_session` wraps the caller's responder in a
 * `PendingReply`, queues the request and then hands the same reply to `Deadlines`, whose own
 * thread answers it if the time limit comes first. The two threads race for that reply, and its
 * mutex lets one answer through. Closing a session wakes its thread, which answers what is still
 * queued and returns, so the destructor can join it.
 */
#include "desktop/src/video_encoder/sessions.hpp"

#include <future>

#include "common/log/log.hpp"
#include "platform/process/owned_thread.hpp"

namespace vx::video_encoder {
namespace {

CommandFailure busy_or_closed() { return failure(FailureKind::capture, std::string(kBusyOrClosed)); }

}  // namespace

// The responder is taken out under the lock and called after it is released, so a slow responder,
// or one that asks `answered()`, does not block on this mutex. The loser of the race finds it
// empty and its reply is dropped.
bool PendingReply::answer(Reply reply) {
    Responder respond;
    {
        std::lock_guard lock(mutex_);
        if (!respond_) return false;
        respond = std::exchange(respond_, nullptr);
    }
    respond(std::move(reply));
    return true;
}

// Turns true as soon as the responder is taken, which can be a moment before the call to it has
// returned.
bool PendingReply::answered() const {
    std::lock_guard lock(mutex_);
    return !respond_;
}

EncoderSession::EncoderSession(std::string label, Config config, SessionSeams seams,
                               platform::encode::StreamCodec codec, std::shared_ptr<platform::encode::MediaWriter> file)
    : label_(std::move(label)), config_(config), codec_(codec), file_(std::move(file)), seams_(seams) {}

Result<std::shared_ptr<EncoderSession>> EncoderSession::open(std::string label, Config config, SessionSeams seams,
                                                             platform::encode::StreamCodec codec,
                                                             std::shared_ptr<platform::encode::MediaWriter> file) {
    std::shared_ptr<EncoderSession> session(
        new EncoderSession(std::move(label), config, seams, codec, std::move(file)));
    std::promise<Result<void>> opened;
    auto result = opened.get_future();
    // The thread holds a bare pointer to the session. That holds because the destructor joins the
    // thread before the members go away, also when opening fails below.
    auto thread = platform::process::OwnedThread::start(
        "vx-h264-session", [self = session.get(), opened = std::move(opened)](const std::stop_token&) mutable {
            const auto& c = self->config_;
            auto stream = platform::encode::open_frame_stream(
                self->codec_, {.width = c.width, .height = c.height, .bitrate = c.bitrate, .frame_rate = c.frame_rate});
            if (!stream) {
                opened.set_value(std::unexpected(stream.error()));
                return;
            }
            // Set on the session's thread before `run()` and used on that thread from then on, so
            // `stream_` needs no lock.
            self->stream_ = std::move(*stream);
            opened.set_value({});
            self->run();
        });
    // Returns before `result.get()`: without a thread nobody would fulfil the promise.
    if (!thread) return std::unexpected(failure(FailureKind::busy, "no thread for the encoder: " + thread.error()));
    // The thread is stored before its result is awaited, so a session whose encoder failed to open
    // is still joined when it is dropped here.
    session->thread_ = std::move(*thread);
    VX_TRY_VOID(result.get());
    return session;
}

EncoderSession::~EncoderSession() {
    close();
    thread_.join();
}

bool EncoderSession::send(EncoderRequest& request) {
    {
        std::lock_guard lock(mutex_);
        // The request being handled has already left the queue, so with a size of 4 one can be in
        // work and four waiting, and the next is refused. The move comes after this test, which is
        // why a refused caller still has its request.
        if (closed_ || requests_.size() >= kRequestChannelSize) return false;
        requests_.push_back(std::move(request));
    }
    // One condition variable serves both the session thread and the producers waiting for room, so
    // all are woken and each checks its own condition.
    changed_.notify_all();
    return true;
}

bool EncoderSession::send_waiting(EncoderRequest& request) {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return closed_ || requests_.size() < kRequestChannelSize; });
        if (closed_) return false;
        requests_.push_back(std::move(request));
    }
    changed_.notify_all();
    return true;
}

void EncoderSession::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

void EncoderSession::run() {
    bool first = true;
    for (;;) {
        EncoderRequest request;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return closed_ || !requests_.empty(); });
            // Closing wins over queued work: the request in hand is finished, but those behind it
            // are not encoded.
            if (closed_) break;
            request = std::move(requests_.front());
            requests_.pop_front();
            // A producer waiting for room hears it now.
            changed_.notify_all();
            // The wait releases the mutex, so producers can fill the channel while the first
            // request is held back.
            if (std::exchange(first, false) && seams_.first_request_stall.count() > 0)
                changed_.wait_for(lock, seams_.first_request_stall, [&] { return closed_; });
        }
        handle(request);
    }
    // Closed: whatever still waits is told so now rather than at its time limit.
    std::deque<EncoderRequest> left;
    {
        std::lock_guard lock(mutex_);
        // No request can join the queue once `closed_` is set, so this swap catches all of them,
        // and they are answered without holding the lock.
        left.swap(requests_);
    }
    for (auto& request : left) request.reply->answer(busy_or_closed());
}

std::optional<std::pair<FrameHeader, Result<platform::encode::StreamPiece>>> EncoderSession::encode(
    const EncoderRequest& request) {
    using platform::encode::PixelLayout;
    if (request.lent) {
        const auto& lent = *request.lent;
        // The stream was opened for one fixed size, so a lent picture of another size is refused
        // before it reaches the encoder.
        if (lent.picture.width != static_cast<int>(config_.width) ||
            lent.picture.height != static_cast<int>(config_.height))
            return std::nullopt;
        return std::pair{lent.frame,
                         stream_->encode_lent(lent.picture, lent.frame.key, lent.frame.time, lent.frame.duration)};
    }
    const auto frame = read_frame(request.body, config_);
    // An unreadable frame gets `rgba` only as a placeholder; the next test returns before the
    // layout is used.
    const auto layout = !frame        ? PixelLayout::rgba
                        : frame->i420 ? PixelLayout::i420
                        : frame->bgra ? PixelLayout::bgra
                                      : PixelLayout::rgba;
    if (!frame || !stream_->takes(layout)) return std::nullopt;
    // The pixels follow the header in the same buffer and are passed by pointer, so `request.body`
    // must stay unchanged until `encode` returns.
    const auto* pixels = reinterpret_cast<const std::uint8_t*>(request.body.data()) + kFrameHeaderBytes;
    return std::pair{*frame, stream_->encode(pixels, layout, frame->key, frame->time, frame->duration)};
}

void EncoderSession::handle(EncoderRequest& request) {
    if (request.kind == EncoderRequest::Kind::flush) {
        // Every push was answered with its own packet; what a stream still holds (a GIF's last
        // pictures and its end) is the flush's answer.
        auto rest = stream_->finish();
        if (!rest) {
            log::get("vestrolux_lib::video_encoder")->warn("video encoder: {}", rest.error().message);
            request.reply->answer(rest.error());
            return;
        }
        if (file_) {
            auto length = file_->finish();
            if (!length) {
                log::get("vestrolux_lib::video_encoder")->warn("video encoder: {}", length.error().message);
                request.reply->answer(length.error());
                return;
            }
            request.reply->answer(Json{{"bytes", *length}});
            return;
        }
        request.reply->answer(RawBytes{std::move(*rest)});
        return;
    }
    auto encoded = encode(request);
    // The result carries its own copy of the frame header, so the pixels and the lent picture can
    // be dropped before the file is written or the answer is given.
    request.body = {};
    request.lent.reset();
    if (!encoded) {
        request.reply->answer(failure(FailureKind::invalid, std::string(kFrameMismatch)));
        return;
    }
    auto& [frame, packet] = *encoded;
    if (!packet) {
        log::get("vestrolux_lib::video_encoder")->warn("video encoder: {}", packet.error().message);
        request.reply->answer(packet.error());
        return;
    }
    // The stream's configuration record goes along with key packets alone; for other packets it is
    // empty.
    const std::string_view record = packet->key ? std::string_view(stream_->config_record()) : std::string_view();
    if (file_) {
        if (auto written = file_->add_video(packet->data, packet->key, frame.time, frame.duration, record); !written) {
            log::get("vestrolux_lib::video_encoder")->warn("video encoder: {}", written.error().message);
            request.reply->answer(written.error());
            return;
        }
        request.reply->answer(RawBytes{packet_answer(frame, packet->key, {}, {})});
        return;
    }
    request.reply->answer(RawBytes{packet_answer(frame, packet->key, record, packet->data)});
}

Deadlines::~Deadlines() { stop(); }

void Deadlines::add(std::chrono::steady_clock::time_point at, std::shared_ptr<PendingReply> reply) {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        // The thread starts with the first request and, if that failed, is tried again with the
        // next. A new thread blocks on `mutex_` until this call has stored its entry.
        if (!thread_.is_running()) {
            auto thread =
                platform::process::OwnedThread::start("vx-h264-limits", [this](const std::stop_token&) { run(); });
            // Without it a request waits for its session's own answer, however late.
            if (thread) thread_ = std::move(*thread);
            else
                log::get("vestrolux_lib::video_encoder")
                    ->error("no thread for the encoders' time limits: {}", thread.error());
        }
        waiting_.emplace(at, std::move(reply));
    }
    // The new entry may be due before the one the thread is sleeping towards, so it has to look
    // again.
    changed_.notify_all();
}

void Deadlines::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        waiting_.clear();
    }
    changed_.notify_all();
    // Joined after the lock is released, because `run()` needs the mutex to see `stopped_`.
    thread_.join();
}

void Deadlines::run() {
    std::unique_lock lock(mutex_);
    while (!stopped_) {
        if (waiting_.empty()) {
            changed_.wait(lock);
            continue;
        }
        // Copied rather than referenced: the wait below releases the lock, and `stop()` may clear
        // the map meanwhile.
        const auto next = waiting_.begin()->first;
        if (std::chrono::steady_clock::now() < next) {
            changed_.wait_until(lock, next);
            continue;
        }
        auto reply = std::move(waiting_.begin()->second);
        waiting_.erase(waiting_.begin());
        // An answered request stays in the map until its time comes: one answered after 1 s is
        // dropped here 29 s later.
        if (reply->answered()) continue;
        // The entry is already out of the map, so the responder can run without holding up
        // `add()`. The request itself is not withdrawn; its session may still encode it, and that
        // answer is then ignored.
        lock.unlock();
        reply->answer(failure(FailureKind::capture, std::string(kTimedOut)));
        lock.lock();
    }
}

// Sessions go first, while the time limits still run, so a request stuck in a closing session can
// still be answered. Plain member destruction would take `deadlines_` first.
EncoderState::~EncoderState() {
    auto sessions = sessions_.remove_all();
    sessions.clear();
    deadlines_.stop();
}

void EncoderState::use_seams(SessionSeams seams) {
    std::lock_guard lock(mutex_);
    seams_ = seams;
}

SessionSeams EncoderState::seams() const {
    std::lock_guard lock(mutex_);
    return seams_;
}

// The shared pointer keeps the session alive for the caller even if it leaves the registry
// meanwhile.
std::expected<std::shared_ptr<EncoderSession>, CommandFailure> find_encoder_session(const EncoderState& state,
                                                                                    const std::string& label,
                                                                                    const std::string& id) {
    auto session = state.sessions().find(label, id);
    if (!session) return std::unexpected(failure(FailureKind::invalid, std::string(kNoSession)));
    return session;
}

void call_encoder_session(EncoderState& state, EncoderSession& session, EncoderRequest::Kind kind, std::string body,
                          Responder respond) {
    auto reply = std::make_shared<PendingReply>(std::move(respond));
    EncoderRequest request{.kind = kind, .body = std::move(body), .reply = reply};
    // A refused request is answered here and never gets a time limit. An accepted one may be
    // answered before `add` runs, which does no harm, as `Deadlines` checks for that.
    if (!session.send(request)) {
        reply->answer(busy_or_closed());
        return;
    }
    state.deadlines().add(std::chrono::steady_clock::now() + kReplyLimit, std::move(reply));
}

}  // namespace vx::video_encoder
