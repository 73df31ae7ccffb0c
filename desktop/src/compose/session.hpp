#pragma once
// A page's compose session: the export's frames drawn in the program. Each request is handled in
// order on the session's own thread: a picture the page drew is kept by its id; a frame description
// has its sources decoded at the frames it names, its layers composed and the frame made 4:2:0, and
// is then handed to the session's own encoder session, whose thread encodes it and answers the page
// with its packet while this thread already composes the next frame. A session opened with a file
// writes the finished MP4 or WebM itself: the packets go into the file, the page's mixed sound comes
// as numbered requests among the frames and is encoded into the same file, and a frame's answer is
// its header alone (times and key flag), which the page checks against what it asked for.
//
// The page keeps several requests in flight so that it describes while the program composes and
// encodes; requests over separate connections may arrive in any order, so each carries its number in
// the page's sequence and is held until every one before it was handled. A number that comes twice,
// or a gap that outlasts the channel, fails the requests with a clear text: never a frame out of
// order.
//
// Threads: `send` and `close` from any thread; everything else on the session's thread.
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/fd/unique_fd.hpp"
#include "common/result/result.hpp"
#include "desktop/src/compose/description.hpp"
#include "desktop/src/video_encoder/registry.hpp"
#include "desktop/src/video_encoder/sessions.hpp"
#include "platform/encode/compose.hpp"
#include "platform/encode/compose_effects.hpp"
#include "platform/encode/i420.hpp"
#include "platform/encode/video_source.hpp"
#include "platform/process/owned_thread.hpp"

namespace vx::compose {

// Requests that may wait for a session (held for the ones before them, or waiting their turn) before
// more are refused as busy.
inline constexpr std::size_t kComposeChannelSize = 16;
// Descriptions one request may carry: a batch is answered once all its frames are encoded.
inline constexpr std::size_t kMostFramesPerRequest = 32;
// What the kept pictures of one session may hold together: a few full-size backdrops and frames.
inline constexpr std::size_t kPictureBytesLimit = std::size_t{512} << 20;

inline constexpr std::string_view kNoComposeSession = "No compose session for this window";
inline constexpr std::string_view kComposeBusy = "The compose session is busy or closed";
inline constexpr std::string_view kComposeTwice = "A request of the export reached the program twice";
inline constexpr std::string_view kComposeGap = "A request of the export never reached the program";
inline constexpr std::string_view kNoSoundTrack = "This export's sound is not written by the program";

struct SourceFile {
    std::string id;
    UniqueFd file;
};

struct ComposeRequest {
    // `frames`: several descriptions, answered together with one record (a 32-bit little-endian
    // length, then the frame's packet answer) per frame, in order.
    // `sound`: the next block of the file's mixed sound, float planar samples in `pixels`.
    enum class Kind { frame, picture, flush, frames, sound } kind = Kind::frame;
    FrameDescription frame;
    std::string picture_id;
    int width = 0, height = 0;
    std::string pixels;  // straight RGBA, as the page's canvas reads it back; empty forgets the picture
    std::shared_ptr<video_encoder::PendingReply> reply;
    std::vector<FrameDescription> frames;
    int channels = 0;
    std::uint64_t first_sample = 0;  // where a sound block starts on the track
    // The request's place in the page's sequence, counted from 0; without one it comes after every
    // request received so far.
    std::optional<std::uint64_t> sequence;
};

class ComposeSession {
public:
    // Opens every source and the encoder; a source that cannot be read fails the open with its
    // reason, so an export never starts on a video it cannot show. H.264 and VP9 frames are handed
    // over as 4:2:0 planes, a GIF's as the composed RGBA. With `file` (an H.264 or VP9 session), the
    // session writes the export's file there.
    static Result<std::shared_ptr<ComposeSession>> open(
        std::string label, video_encoder::Config config, std::vector<SourceFile> sources,
        platform::encode::StreamCodec codec = platform::encode::StreamCodec::h264,
        std::shared_ptr<platform::encode::MediaWriter> file = nullptr);
    ~ComposeSession();
    ComposeSession(const ComposeSession&) = delete;
    ComposeSession& operator=(const ComposeSession&) = delete;

    const std::string& label() const { return label_; }
    // Takes the request into its place in the sequence; otherwise keeps it and says why not: the
    // channel is full or closed, its number came before, or a gap held the channel full.
    std::optional<std::string_view> send(ComposeRequest& request);
    void close();

    struct Kept {
        int width = 0, height = 0;
        std::vector<std::uint8_t> pixels;  // premultiplied
        bool opaque = false;
        std::uint64_t version = 0;  // new with every picture kept, so a replaced one is told apart
    };

private:
    ComposeSession(std::string label, video_encoder::Config config, platform::encode::StreamCodec codec);
    void run();
    void handle(ComposeRequest& request);
    void keep_picture(ComposeRequest& request);
    void encode_frames(ComposeRequest& request);
    void write_sound(ComposeRequest& request);
    // The frame as the encoder takes it: its 4:2:0 planes lent (a GIF's RGBA in a body behind its header).
    Result<video_encoder::EncoderRequest> compose(const FrameDescription& frame);
    // Draws the frame's layers onto the canvas.
    Result<void> draw(const FrameDescription& frame);
    Result<void> draw_layer(platform::encode::ComposeCanvas& onto, const VideoLayer& video);
    Result<void> draw_layer(platform::encode::ComposeCanvas& onto, const PictureLayer& still);
    Result<void> draw_group(const GroupLayer& group);
    // Clears the canvas and draws the frame's leading picture layers; answers how many it drew.
    Result<std::size_t> draw_base(const FrameDescription& frame);

    const std::string label_;
    const video_encoder::Config config_;
    const platform::encode::StreamCodec codec_;
    std::shared_ptr<video_encoder::EncoderSession> encoder_;
    std::shared_ptr<platform::encode::MediaWriter> file_;
    std::map<std::string, std::unique_ptr<platform::encode::VideoSource>, std::less<>> sources_;
    std::map<std::string, Kept, std::less<>> pictures_;
    std::size_t picture_bytes_ = 0;
    std::uint64_t picture_versions_ = 0;
    // The frame's leading picture layers (a styled backdrop and its card) drawn onto black, kept once
    // two frames in a row began with the same ones: the next such frame starts from a copy of it.
    struct Base {
        std::vector<std::pair<PictureLayer, std::uint64_t>> layers;  // with their pictures' versions
        std::unique_ptr<platform::encode::ComposeCanvas> canvas;     // null until the second frame
    } base_;
    std::unique_ptr<platform::encode::ComposeCanvas> canvas_;
    std::unique_ptr<platform::encode::ComposeCanvas> group_;  // a group's layers, made when one comes
    platform::encode::EffectCanvas effects_;                  // a group's turn, blur or tiles
    std::unique_ptr<platform::encode::I420Converter> converter_;
    std::unique_ptr<platform::encode::I420Pool> pool_;  // the composed frames' planes, reused
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::uint64_t, ComposeRequest> requests_;  // by number in the sequence
    std::uint64_t next_ = 0;                            // the number handled next
    std::uint64_t after_last_ = 0;                      // one past the highest number received
    bool closed_ = false;
    bool broken_ = false;  // a gap outlasted the channel: nothing more is taken
    platform::process::OwnedThread thread_;
};

class ComposeState {
public:
    ComposeState() = default;
    ~ComposeState();
    ComposeState(const ComposeState&) = delete;
    ComposeState& operator=(const ComposeState&) = delete;

    video_encoder::SessionRegistry<ComposeSession>& sessions() { return sessions_; }
    video_encoder::Deadlines& deadlines() { return deadlines_; }

private:
    video_encoder::SessionRegistry<ComposeSession> sessions_;
    video_encoder::Deadlines deadlines_;
};

// Hands the request to the session, which answers through `respond`; a full or closed channel is
// answered at once, and a request not answered within the encoder's reply limit is answered for.
void call_compose_session(ComposeState& state, ComposeSession& session, ComposeRequest request, Responder respond);

}  // namespace vx::compose
