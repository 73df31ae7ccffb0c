#pragma once
// The YouTube platform client: the resumable upload of a staged video one exchange per engine pass
// (session start, `bytes */N` query or one chunk), then the follow-up passes (thumbnail, playlist,
// status polls until processing ends), and the notices that report the outcome.
//
// Every answer is applied to the job as reloaded after the exchange, and only while the job is still
// in a state the step handles: a cancel that lands meanwhile wins.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/src/publish/targets.hpp"
#include "desktop/src/publish/youtube_api.hpp"
#include "platform/http/session.hpp"

namespace vx::publish {

inline constexpr std::string_view kYouTubeLogTarget = "vestrolux_lib::publish::youtube";

class YouTubeTarget final : public PublishTarget {
public:
    explicit YouTubeTarget(YouTubeApi api) : api_(std::move(api)) {}

    std::string_view name() const override { return "youtube"; }
    void upload(PublishEngine& engine, PublishJob job) const override;
    void poll(PublishEngine& engine, PublishJob job) const override;
    std::string_view already_published_text() const override {
        return "it is on YouTube already; remove it in YouTube Studio";
    }
    notify::Notice success_notice(const PublishJob& job) const override;
    std::optional<notify::Notice> failure_notice(const PublishJob& job) const override;
    const YouTubeApi* youtube_api() const override { return &api_; }

private:
    YouTubeApi api_;
};

// The next byte offset a 308 answer's `range` ("bytes=0-<last>") gives; 0 when it has none or
// another form, so the upload starts again at the first byte.
std::uint64_t read_range_end(const platform::http::Answer& answer);

// "public", or "private, goes public 5 Mar, 14:07" for a private video with a publication time.
std::string youtube_privacy_label(const PublishJob& job);

// The watch page of a video: "https://www.youtube.com/watch?v=<id>".
std::string youtube_watch_link(std::string_view video_id);

}  // namespace vx::publish
