/*
 * Composes an export's frames on a thread of its own and feeds them to the encoder.
 * `call_compose_session` queues a request through `send`, `run` takes requests strictly by number,
 * and `handle` stores a picture, writes sound, or composes a frame and passes it on with the reply
 * the encoder will answer. The queue, its counters and the closed and broken flags are shared
 * under `mutex_`; the sources, pictures and canvases are used by the session's thread alone once
 * `open` has started it. Ending a session means `close` first, then the join.
 */
#include "desktop/src/compose/session.hpp"

#include <algorithm>
#include <cstring>
#include <future>
#include <span>

#include <fmt/format.h>

#include "common/log/log.hpp"
#include "platform/process/owned_thread.hpp"

namespace vx::compose {
namespace {

using platform::encode::ComposeRect;
using platform::encode::LayerPlacement;
using platform::encode::PictureView;

// Uses the same prefix as the description reader, so the page gets one form of text whether a
// frame fails in reading or in drawing.
CommandFailure cannot_draw(std::string_view why) {
    return failure(FailureKind::invalid, fmt::format("{}{}", kCannotDraw, why));
}

// One answer serves both a full queue and a closed session.
CommandFailure busy_or_closed() { return failure(FailureKind::capture, std::string(kComposeBusy)); }

// Copies bytes because an offset into a string need not be aligned for `T`. The body must already
// be large enough; nothing here checks that.
template <class T>
void put(std::string& body, std::size_t at, T value) {
    std::memcpy(body.data() + at, &value, sizeof(T));
}

ComposeRect whole(int width, int height) { return {0, 0, static_cast<double>(width), static_cast<double>(height)}; }

}  // namespace

ComposeSession::ComposeSession(std::string label, video_encoder::Config config, platform::encode::StreamCodec codec)
    : label_(std::move(label)), config_(config), codec_(codec) {}

// Does the steps that can fail before the thread exists. An early return destroys the half-built
// session, which is why `close` tests `encoder_` for null.
Result<std::shared_ptr<ComposeSession>> ComposeSession::open(std::string label, video_encoder::Config config,
                                                             std::vector<SourceFile> sources,
                                                             platform::encode::StreamCodec codec,
                                                             std::shared_ptr<platform::encode::MediaWriter> file) {
    std::shared_ptr<ComposeSession> session(new ComposeSession(label, config, codec));
    // Copied, not moved, because the writer goes to the encoder as well: sound is written through
    // `file_`, packets by the encoder. An empty one means there is no track for sound.
    session->file_ = file;
    for (auto& source : sources) {
        auto video = platform::encode::VideoSource::open(std::move(source.file));
        if (!video) return std::unexpected(video.error());
        session->sources_.emplace(source.id, std::move(*video));
    }
    const int w = static_cast<int>(config.width), h = static_cast<int>(config.height);
    session->canvas_ = std::make_unique<platform::encode::ComposeCanvas>(w, h);
    session->converter_ = VX_TRY(platform::encode::I420Converter::open(w, h));
    session->pool_ = VX_TRY(platform::encode::I420Pool::open(w, h));
    session->encoder_ =
        VX_TRY(video_encoder::EncoderSession::open(std::move(label), config, {}, codec, std::move(file)));
    // Started last, so `run` finds the members built. The thread holds a plain pointer: a shared
    // one would let it keep its own session alive, and the destructor that stops it would not run.
    // The destructor joins before the members go, so the pointer stays valid.
    auto thread = platform::process::OwnedThread::start(
        "vx-compose", [self = session.get()](const std::stop_token&) { self->run(); });
    if (!thread) return std::unexpected(failure(FailureKind::busy, "no thread for the composition: " + thread.error()));
    session->thread_ = std::move(*thread);
    return session;
}

ComposeSession::~ComposeSession() {
    // Has to come before the join: a thread waiting for its next number would otherwise not wake,
    // and the join would not return.
    close();
    thread_.join();
}

// Returns nothing when the request was queued, or the text of the refusal. A refused request is
// not moved from, and its reply is left for the caller to answer. Numbers may arrive out of order.
std::optional<std::string_view> ComposeSession::send(ComposeRequest& request) {
    std::vector<ComposeRequest> lost;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return kComposeBusy;
        if (broken_) return kComposeGap;
        // A request without a number goes behind the highest one queued so far: after 7, it
        // becomes 8.
        const auto number = request.sequence.value_or(after_last_);
        // A number below `next_` was already taken by `run`; one in the map is still waiting. Both
        // count as sent twice.
        if (number < next_ || requests_.contains(number)) return kComposeTwice;
        if (requests_.size() >= kComposeChannelSize) {
            // The page keeps fewer requests in flight than the channel holds: a full channel still
            // waiting for the next number means that request is lost, and waiting longer would only
            // turn the failure into a stall.
            if (requests_.contains(next_)) return kComposeBusy;
            // Stays set, so later requests are refused at once. The held ones are moved out under
            // the lock and answered after it is released, so that the code behind a reply does not
            // run with the mutex held.
            broken_ = true;
            for (auto& [_, held] : requests_) lost.push_back(std::move(held));
            requests_.clear();
        } else {
            requests_.emplace(number, std::move(request));
            // The maximum matters when numbers arrive out of order: 7 and then 6 leave this at 8,
            // not 7.
            after_last_ = std::max(after_last_, number + 1);
        }
    }
    if (!lost.empty()) {
        log::get("vestrolux_lib::compose")->warn("compose: {} lost a request: {} held ones fail", label_, lost.size());
        for (auto& held : lost) held.reply->answer(failure(FailureKind::invalid, std::string(kComposeGap)));
        return kComposeGap;
    }
    // The thread waits for one particular number, so a wake-up for another one sends it back to
    // sleep.
    changed_.notify_all();
    return std::nullopt;
}

void ComposeSession::close() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so the thread cannot test its wait condition, miss the change and
        // then sleep through the notification.
        closed_ = true;
    }
    changed_.notify_all();
    // A frame waiting for room at the encoder is let go.
    if (encoder_) encoder_->close();
}

// Handles one request at a time with the mutex free, so `send` and `close` do not wait for a
// drawing. With `next_` at 2, requests 3 and 4 stay in the map; when 2 arrives, 2, 3 and 4 are
// handled in turn.
void ComposeSession::run() {
    for (;;) {
        ComposeRequest request;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return closed_ || requests_.contains(next_); });
            // Closing wins over requests that are ready: they are left in the map and answered
            // below as closed.
            if (closed_) break;
            request = std::move(requests_.extract(next_).mapped());
            ++next_;
        }
        handle(request);
    }
    std::map<std::uint64_t, ComposeRequest> left;
    {
        std::lock_guard lock(mutex_);
        // `send` adds nothing once `closed_` is set, so this takes everything that will ever be
        // left.
        left.swap(requests_);
    }
    for (auto& [_, request] : left) request.reply->answer(busy_or_closed());
}

// Pictures and sound are answered here on the thread; frames and flushes are answered through the
// encoder. As all go through the same queue, a picture numbered before a frame is stored by the
// time that frame is drawn.
void ComposeSession::handle(ComposeRequest& request) {
    using Kind = ComposeRequest::Kind;
    if (request.kind == Kind::picture) return keep_picture(request);
    if (request.kind == Kind::frames) return encode_frames(request);
    if (request.kind == Kind::sound) return write_sound(request);
    // A flush is the default; a frame replaces it below with its composed push.
    video_encoder::EncoderRequest encode{.kind = video_encoder::EncoderRequest::Kind::flush};
    if (request.kind == Kind::frame) {
        auto made = compose(request.frame);
        if (!made) {
            log::get("vestrolux_lib::compose")->warn("compose: {}", made.error().message);
            // Fails this frame only; the thread goes on with the next number.
            request.reply->answer(made.error());
            return;
        }
        encode = std::move(*made);
    }
    // Shared, not moved, so the request can still be answered when the encoder does not take it.
    encode.reply = request.reply;
    // In order behind the frames before it, so a flush is answered once they all are.
    if (!encoder_->send_waiting(encode)) request.reply->answer(busy_or_closed());
}

namespace {

// The answers of a batch's frames, each as the encoder gives it, gathered into the batch's one answer
// once the last is in; the first failure is the batch's.
class BatchAnswer : public std::enable_shared_from_this<BatchAnswer> {
public:
    // `packets_` has its full size from the start, so an answer can be stored at its frame's index
    // whatever order the answers come in.
    BatchAnswer(std::size_t count, std::shared_ptr<video_encoder::PendingReply> reply)
        : packets_(count), left_(count), reply_(std::move(reply)) {}

    Responder slot(std::size_t index) {
        // Each responder holds the batch, which lives until the last of them is gone. This needs
        // the batch to be owned by a `shared_ptr`, as `make_shared` provides.
        return [self = shared_from_this(), index](Reply reply) { self->take(index, std::move(reply)); };
    }

    void fail(Reply failure) {
        {
            std::lock_guard lock(mutex_);
            // Set before answering, so that answers still on their way from the encoder are
            // dropped in `take`.
            done_ = true;
        }
        reply_->answer(std::move(failure));
    }

private:
    // Stores one frame's packet, and the call that brings `left_` to 0 joins them in frame order,
    // each behind a 4-byte length. Packets of 10, 0 and 5 bytes make 4+10 + 4+0 + 4+5 = 27 bytes.
    void take(std::size_t index, Reply reply) {
        std::string all;
        {
            std::lock_guard lock(mutex_);
            if (done_) return;
            auto* bytes = std::get_if<RawBytes>(&reply);
            // A reply that is not raw bytes ends the batch and is passed on as its answer.
            if (bytes == nullptr) {
                done_ = true;
            } else {
                packets_[index] = std::move(bytes->bytes);
                if (--left_ != 0) return;
                done_ = true;
                std::size_t size = 0;
                for (const auto& packet : packets_) size += 4 + packet.size();
                all.reserve(size);
                for (const auto& packet : packets_) {
                    const auto length = static_cast<std::uint32_t>(packet.size());
                    all.append(reinterpret_cast<const char*>(&length), 4);
                    all += packet;
                }
                packets_.clear();
            }
        }
        // Moving the bytes out left the variant holding `RawBytes`, so this test still tells
        // success from failure. The answer goes out after the lock is released.
        if (std::holds_alternative<RawBytes>(reply)) reply_->answer(RawBytes{std::move(all)});
        else reply_->answer(std::move(reply));
    }

    std::mutex mutex_;
    std::vector<std::string> packets_;
    std::size_t left_;
    bool done_ = false;
    std::shared_ptr<video_encoder::PendingReply> reply_;
};

}  // namespace

// Each frame gets its own reply that feeds the batch. If frame 2 of 0 to 3 fails, 0 and 1 are
// already with the encoder and their later answers are ignored, and 3 is not composed.
void ComposeSession::encode_frames(ComposeRequest& request) {
    auto batch = std::make_shared<BatchAnswer>(request.frames.size(), request.reply);
    for (std::size_t i = 0; i < request.frames.size(); ++i) {
        auto encode = compose(request.frames[i]);
        if (!encode) {
            log::get("vestrolux_lib::compose")->warn("compose: {}", encode.error().message);
            batch->fail(encode.error());
            return;
        }
        encode->reply = std::make_shared<video_encoder::PendingReply>(batch->slot(i));
        if (!encoder_->send_waiting(*encode)) {
            batch->fail(busy_or_closed());
            return;
        }
    }
}

void ComposeSession::write_sound(ComposeRequest& request) {
    if (!file_) {
        request.reply->answer(failure(FailureKind::invalid, std::string(kNoSoundTrack)));
        return;
    }
    // A negative count becomes 0 instead of a huge unsigned number, and the test for 0 below then
    // stops before the remainder would divide by it.
    const std::size_t channels = request.channels > 0 ? static_cast<std::size_t>(request.channels) : 0;
    const std::string& body = request.pixels;
    if (channels == 0 || channels > 2 || body.size() % (channels * sizeof(float)) != 0) {
        request.reply->answer(failure(FailureKind::invalid, "a sound block's size does not match its channels"));
        return;
    }
    // Frames here are samples per channel: 8192 bytes in two channels are 8192 / (2 × 4) = 1024,
    // and the second channel starts at float 1024.
    const std::size_t frames = body.size() / (channels * sizeof(float));
    // Planar: each channel's samples one after the other, copied out so they are aligned as floats.
    std::vector<float> samples(frames * channels);
    std::memcpy(samples.data(), body.data(), body.size());
    // `body` refers to these bytes, so it must not be read after this line.
    request.pixels = {};
    std::vector<const float*> planes;
    planes.reserve(channels);
    for (std::size_t c = 0; c < channels; ++c) planes.push_back(samples.data() + (c * frames));
    auto written = file_->add_sound(planes, frames, request.first_sample);
    if (!written) {
        log::get("vestrolux_lib::compose")->warn("compose: {}", written.error().message);
        request.reply->answer(written.error());
        return;
    }
    request.reply->answer(Json(nullptr));
}

void ComposeSession::keep_picture(ComposeRequest& request) {
    // The old picture goes even when its replacement is refused: a frame that names it then fails
    // instead of showing what the page meant to change.
    if (auto kept = pictures_.find(request.picture_id); kept != pictures_.end()) {
        // Taken off first, so that a replacement is measured against the limit without its
        // predecessor.
        picture_bytes_ -= kept->second.pixels.size();
        pictures_.erase(kept);
    }
    // Empty pixels ask for removal only, and the answer is the same whether or not the id was
    // known.
    if (request.pixels.empty()) {
        request.reply->answer(Json(nullptr));
        return;
    }
    // Four bytes per pixel: 1920 × 1080 needs 8,294,400.
    const std::size_t bytes = static_cast<std::size_t>(request.width) * static_cast<std::size_t>(request.height) * 4;
    if (request.width <= 0 || request.height <= 0 || request.width > 16'384 || request.height > 16'384 ||
        bytes != request.pixels.size()) {
        request.reply->answer(failure(FailureKind::invalid, "the picture's size does not match its pixels"));
        return;
    }
    if (picture_bytes_ + bytes > kPictureBytesLimit) {
        request.reply->answer(failure(FailureKind::invalid, "the export's pictures do not fit in memory"));
        return;
    }
    Kept kept{request.width, request.height, std::vector<std::uint8_t>(request.pixels.begin(), request.pixels.end())};
    request.pixels = {};
    // Done in place once, when the picture arrives, so drawing it in many frames does not repeat
    // the work.
    kept.opaque = platform::encode::premultiply(kept.pixels.data(), kept.pixels.size() / 4);
    // A new number for each stored picture lets `draw_base` notice that an id now stands for other
    // pixels.
    kept.version = ++picture_versions_;
    picture_bytes_ += bytes;
    pictures_.insert_or_assign(request.picture_id, std::move(kept));
    request.reply->answer(Json(nullptr));
}

Result<void> ComposeSession::draw_layer(platform::encode::ComposeCanvas& onto, const VideoLayer& video) {
    auto found = sources_.find(video.source);
    if (found == sources_.end()) return std::unexpected(cannot_draw(fmt::format("no video `{}`", video.source)));
    auto& source = *found->second;
    // Before a video's first frame the stage shows nothing of it either.
    if (!VX_TRY(source.show(video.time_s))) return {};
    // A copy, because `from` is filled in and the clipping may change both boxes while the
    // description stays const.
    LayerPlacement placement = video.placement;
    if (video.whole_frame) placement.from = whole(source.width(), source.height());
    // A part reaching past the frame (a recording smaller than the project's frame) draws only what
    // the frame holds, as the stage's canvas does.
    if (!platform::encode::clip_to_picture(source.width(), source.height(), placement)) return {};
    // Must follow `show`, which selects the frame these pixels come from; only the clipped part is
    // asked for.
    const auto picture = VX_TRY(source.rgba(placement.from));
    onto.draw(picture, placement);
    return {};
}

Result<void> ComposeSession::draw_layer(platform::encode::ComposeCanvas& onto, const PictureLayer& still) {
    auto found = pictures_.find(still.id);
    if (found == pictures_.end())
        return std::unexpected(cannot_draw(fmt::format("the picture `{}` was not sent", still.id)));
    const auto& kept = found->second;
    // Points into the kept pixels without copying them; rows follow each other with no padding,
    // hence the width times 4.
    const PictureView picture{kept.pixels.data(), kept.width, kept.height, static_cast<std::size_t>(kept.width) * 4,
                              kept.opaque};
    onto.draw(picture, {.from = whole(kept.width, kept.height), .to = still.to, .opacity = still.opacity});
    return {};
}

// Draws the inner layers onto a second canvas of the same size, at the places they would have in
// the frame, then lays that canvas down as one picture.
Result<void> ComposeSession::draw_group(const GroupLayer& group) {
    const int w = canvas_->width(), h = canvas_->height();
    if (!group_) group_ = std::make_unique<platform::encode::ComposeCanvas>(w, h);
    // The canvas is reused between groups, so the last group's picture would show through without
    // this.
    group_->clear_transparent();
    for (const auto& layer : group.layers)
        VX_TRY_VOID(std::visit([&](const auto& plain) { return draw_layer(*group_, plain); }, layer));
    LayerPlacement placement = group.placement;
    // The description has no `from` for a group, so it is set here to the whole canvas.
    placement.from = whole(w, h);
    if (group.whole_frame) placement.to = placement.from;
    if (group.effect.any()) effects_.draw(*canvas_, group_->view(), placement, group.effect);
    else canvas_->draw(group_->view(), placement);
    return {};
}

// Draws the pictures at the bottom of the frame and returns how many layers that covered. For
// background, title, video it returns 2. The first frame with this list draws it and notes it, the
// second draws it again and keeps a copy of the canvas, and later ones start from that copy. A
// list that changes with each frame thus costs no copy.
Result<std::size_t> ComposeSession::draw_base(const FrameDescription& frame) {
    std::vector<std::pair<PictureLayer, std::uint64_t>> layers;
    for (const auto& layer : frame.layers) {
        const auto* still = std::get_if<PictureLayer>(&layer);
        // Layers run bottom to top, so a picture above a video cannot be part of the base.
        if (!still) break;
        const auto found = pictures_.find(still->id);
        // Left to `draw`, where the same lookup fails with the picture's id in the text.
        if (found == pictures_.end()) break;
        layers.emplace_back(*still, found->second.version);
    }
    // Compares id, place, opacity and version. An empty list does not count as the same, so no
    // copy is kept of a bare canvas.
    const bool same = !layers.empty() && layers == base_.layers;
    if (same && base_.canvas) {
        canvas_->copy_from(*base_.canvas);
        return layers.size();
    }
    canvas_->clear();
    for (const auto& [still, _] : layers) VX_TRY_VOID(draw_layer(*canvas_, still));
    if (same) {
        base_.canvas = std::make_unique<platform::encode::ComposeCanvas>(canvas_->width(), canvas_->height());
        base_.canvas->copy_from(*canvas_);
    } else {
        // Drops the old copy together with the list it belonged to.
        base_ = {std::move(layers), nullptr};
    }
    // `layers` may have been moved from by now; `base_.layers` equals it in both cases.
    return base_.layers.size();
}

// Returns a push without a reply, which the caller adds. The picture travels in one of three
// forms: colour bytes for a GIF, planes lent by the decoder, or the drawn canvas converted to
// I420.
Result<video_encoder::EncoderRequest> ComposeSession::compose(const FrameDescription& frame) {
    const int w = static_cast<int>(config_.width), h = static_cast<int>(config_.height);
    const video_encoder::FrameHeader header{
        .time = frame.time_s, .duration = frame.duration_s, .key = frame.key, .i420 = true};
    video_encoder::EncoderRequest push{.kind = video_encoder::EncoderRequest::Kind::push};

    // A GIF's palettes are made from the composed colours themselves.
    if (codec_ == platform::encode::StreamCodec::gif) {
        VX_TRY_VOID(draw(frame));
        const std::size_t pixel_bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
        auto& body = push.body;
        // Makes room without filling it with zeros first; the header and the pixels are written
        // over it below.
        body.resize_and_overwrite(video_encoder::kFrameHeaderBytes + pixel_bytes,
                                  [](char*, std::size_t size) { return size; });
        put(body, 0, frame.time_s);
        put(body, 8, frame.duration_s);
        put(body, 16, static_cast<std::uint32_t>(frame.key ? 1 : 0));
        put(body, 20, std::uint32_t{0});
        // Opaque (the canvas starts black and every layer is drawn over it), so premultiplied is straight.
        std::memcpy(body.data() + video_encoder::kFrameHeaderBytes, canvas_->pixels(), pixel_bytes);
        return push;
    }

    // The video shown at its own size over the whole frame is the frame: the decoder's own planes go
    // to the encoder as they are, neither copied nor taken through RGB.
    if (frame.layers.size() == 1 && std::holds_alternative<VideoLayer>(frame.layers[0])) {
        const auto& layer = std::get<VideoLayer>(frame.layers[0]);
        // An unknown source is not refused here: it falls through to `draw`, which names it in its
        // error.
        if (auto found = sources_.find(layer.source); found != sources_.end()) {
            auto& source = *found->second;
            auto shown = VX_TRY(source.show(layer.time_s));
            LayerPlacement placement = layer.placement;
            if (layer.whole_frame) placement.from = whole(source.width(), source.height());
            // Carries only the size for the comparison, hence no pixels.
            const PictureView size{nullptr, source.width(), source.height(), 0};
            if (shown && platform::encode::covers_canvas_exactly(size, placement, w, h)) {
                // If the decoder cannot lend its planes, the frame is drawn like the others.
                if (auto planes = source.lend_i420(w, h)) {
                    push.lent = video_encoder::LentFrame{header, std::move(*planes)};
                    return push;
                }
            }
        }
    }

    VX_TRY_VOID(draw(frame));
    auto planes = VX_TRY(pool_->take());
    // Fills the pooled planes before the next line gives them to the encoder.
    converter_->convert(canvas_->pixels(), planes.pixels);
    push.lent = video_encoder::LentFrame{header, std::move(planes.picture)};
    return push;
}

Result<void> ComposeSession::draw(const FrameDescription& frame) {
    const std::size_t drawn = VX_TRY(draw_base(frame));
    // Starts after the layers `draw_base` has already put down, and keeps the order, since each
    // layer covers those before it.
    for (const auto& layer : std::span(frame.layers).subspan(drawn)) {
        if (const auto* video = std::get_if<VideoLayer>(&layer)) VX_TRY_VOID(draw_layer(*canvas_, *video));
        else if (const auto* still = std::get_if<PictureLayer>(&layer)) VX_TRY_VOID(draw_layer(*canvas_, *still));
        else VX_TRY_VOID(draw_group(std::get<GroupLayer>(layer)));
    }
    return {};
}

ComposeState::~ComposeState() {
    // The sessions go first, while the deadlines still run: releasing the last pointer to a
    // session closes it and joins its thread, which answers what was still queued.
    sessions_.remove_all().clear();
    deadlines_.stop();
}

// The request and the deadline share one reply object. The local pointer is also what answers a
// refused request, with a kind that tells busy or closed from a wrong number.
void call_compose_session(ComposeState& state, ComposeSession& session, ComposeRequest request, Responder respond) {
    auto reply = std::make_shared<video_encoder::PendingReply>(std::move(respond));
    request.reply = reply;
    if (auto refused = session.send(request)) {
        reply->answer(*refused == kComposeBusy ? busy_or_closed()
                                               : failure(FailureKind::invalid, std::string(*refused)));
        return;
    }
    // Added only for a queued request. The time starts here, so waiting in the queue counts
    // towards the limit.
    state.deadlines().add(std::chrono::steady_clock::now() + video_encoder::kReplyLimit, std::move(reply));
}

}  // namespace vx::compose
