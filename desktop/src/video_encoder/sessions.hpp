#pragma once
// The encoder sessions of the pages: `EncoderState`, the registry of sessions by window and id; each
// session one thread of its own fed by a bounded request channel, which answers a push or a flush
// itself; and the time limit within which a request is answered, or else answered for the session.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result/result.hpp"
#include "desktop/src/core/dispatch.hpp"
#include "desktop/src/video_encoder/registry.hpp"
#include "desktop/src/video_encoder/rules.hpp"
#include "platform/encode/frame_stream.hpp"
#include "platform/encode/media_writer.hpp"
#include "platform/process/owned_thread.hpp"

namespace vx::video_encoder {

// How long a caller waits for the session's answer.
inline constexpr std::chrono::seconds kReplyLimit{30};
// Requests that may wait for a session before more are refused as busy.
inline constexpr std::size_t kRequestChannelSize = 4;

// One request's answer, given once by whoever comes first: the session or the time limit.
class PendingReply {
public:
    explicit PendingReply(Responder respond) : respond_(std::move(respond)) {}
    // False when it was answered already.
    bool answer(Reply reply);
    bool answered() const;

private:
    mutable std::mutex mutex_;
    Responder respond_;  // empty once answered
};

// A picture the program made itself, pushed without a body: its header as read, its planes lent.
struct LentFrame {
    FrameHeader frame;
    platform::encode::I420Picture picture;
};

struct EncoderRequest {
    enum class Kind { push, flush } kind = Kind::push;
    std::string body;  // a push's frame, as a page sends it
    std::optional<LentFrame> lent;  // or one the program made (then the body is empty)
    std::shared_ptr<PendingReply> reply;
};

// Test programs only: what a session does beside its work, so that tests can reach its edges.
struct SessionSeams {
    // The session holds back its first request this long (or until it closes).
    std::chrono::milliseconds first_request_stall{0};
};

class EncoderSession {
public:
    // Starts the session's thread, which opens the encoder itself (so the encoder's own threads are
    // the session's too), and answers once it is open; its failure is the encoder's. The pages' own
    // session is H.264; the compose session also makes VP9 and GIF ones. With `file`, each packet goes
    // into that file instead of into its answer, which then carries the frame's header alone (its
    // times and key flag, no data), and a flush finishes the file and answers `{"bytes": <length>}`.
    static Result<std::shared_ptr<EncoderSession>> open(
        std::string label, Config config, SessionSeams seams = {},
        platform::encode::StreamCodec codec = platform::encode::StreamCodec::h264,
        std::shared_ptr<platform::encode::MediaWriter> file = nullptr);
    // Closes the channel and joins the thread: requests still waiting are answered as closed.
    ~EncoderSession();
    EncoderSession(const EncoderSession&) = delete;
    EncoderSession& operator=(const EncoderSession&) = delete;

    const std::string& label() const { return label_; }
    // False, keeping the request, when the channel is full or closed.
    bool send(EncoderRequest& request);
    // Waits for room in the channel: for a producer in the program that must not drop a frame. False,
    // keeping the request, once the session is closed.
    bool send_waiting(EncoderRequest& request);
    void close();

private:
    EncoderSession(std::string label, Config config, SessionSeams seams, platform::encode::StreamCodec codec,
                   std::shared_ptr<platform::encode::MediaWriter> file);
    void run();
    void handle(EncoderRequest& request);
    // A push's header and what its stream made of it; nothing when the frame does not fit the session.
    std::optional<std::pair<FrameHeader, Result<platform::encode::StreamPiece>>> encode(const EncoderRequest& request);

    const std::string label_;
    const Config config_;
    const platform::encode::StreamCodec codec_;
    std::unique_ptr<platform::encode::FrameStream> stream_;
    const std::shared_ptr<platform::encode::MediaWriter> file_;
    SessionSeams seams_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<EncoderRequest> requests_;
    bool closed_ = false;
    platform::process::OwnedThread thread_;
};

// Answers requests that their session did not answer within their time.
class Deadlines {
public:
    Deadlines() = default;
    ~Deadlines();
    Deadlines(const Deadlines&) = delete;
    Deadlines& operator=(const Deadlines&) = delete;

    void add(std::chrono::steady_clock::time_point at, std::shared_ptr<PendingReply> reply);
    // Ends the thread; requests still waiting are left to their sessions.
    void stop();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::multimap<std::chrono::steady_clock::time_point, std::shared_ptr<PendingReply>> waiting_;
    bool stopped_ = false;
    platform::process::OwnedThread thread_;
};

class EncoderState {
public:
    EncoderState() = default;
    ~EncoderState();
    EncoderState(const EncoderState&) = delete;
    EncoderState& operator=(const EncoderState&) = delete;

    // Test programs only, before the first session opens.
    void use_seams(SessionSeams seams);
    SessionSeams seams() const;
    SessionRegistry<EncoderSession>& sessions() { return sessions_; }
    const SessionRegistry<EncoderSession>& sessions() const { return sessions_; }

    Deadlines& deadlines() { return deadlines_; }

private:
    SessionSeams seams_;
    mutable std::mutex mutex_;
    SessionRegistry<EncoderSession> sessions_;
    Deadlines deadlines_;
};

// The window's session under `id`, or the failure `invalid` "No native video encoder session for
// this window".
std::expected<std::shared_ptr<EncoderSession>, CommandFailure> find_encoder_session(const EncoderState& state,
                                                                                    const std::string& label,
                                                                                    const std::string& id);

// Hands the request to the session, which answers through `respond`; a full or closed channel is
// answered at once, and a session that does not answer within `kReplyLimit` is answered for.
void call_encoder_session(EncoderState& state, EncoderSession& session, EncoderRequest::Kind kind, std::string body,
                          Responder respond);

}  // namespace vx::video_encoder
