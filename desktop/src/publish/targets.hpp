#pragma once
// A publishing platform as the engine and the job commands reach it: one `PublishTarget` object per
// platform, found by its name, and beside it a static table of what the start command and the tray
// read without an object.
//
// Targets are immutable after construction and shared by the engine thread and command tasks. Their
// `upload` and `poll` run only on the engine thread, one at a time, and block until the step's outcome
// is recorded through the helpers of engine_steps.hpp.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result/result.hpp"
#include "desktop/src/notify/notice.hpp"
#include "desktop/src/publish/database.hpp"

namespace vx::publish {

struct PublishEngine;
class YouTubeApi;

class PublishTarget {
public:
    virtual ~PublishTarget() = default;

    // The word stored in a job's `target`, compared byte for byte.
    virtual std::string_view name() const = 0;
    virtual void upload(PublishEngine& engine, PublishJob job) const = 0;
    virtual void poll(PublishEngine& engine, PublishJob job) const = 0;
    // A text when the job may not be cancelled now.
    virtual std::optional<std::string_view> busy_reason(const PublishJob&) const { return std::nullopt; }
    virtual std::string_view already_published_text() const = 0;
    // Stores the job as the caller set it (state `cancelled`), unless it has moved past uploading.
    virtual Result<void> cancel(PublishDb& db, const PublishJob& job) const;
    // A text when the failed job may not be retried.
    virtual std::optional<std::string_view> error_text(const PublishJob&) const { return std::nullopt; }
    virtual notify::Notice success_notice(const PublishJob& job) const = 0;
    virtual std::optional<notify::Notice> failure_notice(const PublishJob& job) const = 0;
    virtual const YouTubeApi* youtube_api() const { return nullptr; }
};

using Targets = std::vector<std::unique_ptr<PublishTarget>>;

// The first target of that name, or null.
const PublishTarget* find_target(const Targets& targets, std::string_view name);

// Writes only a row that is still queued, uploading or waiting for the network: a job the engine
// has meanwhile moved to processing or finished cannot be turned back into a cancelled one. Such a
// job answers `invalid` with the target's already-published text.
Result<void> cancel_by_default(PublishDb& db, const PublishJob& job, std::string_view already_published_text);

// What `publish_start` reads from the page, texts as received.
struct StartArgs {
    std::string id;
    std::string target;
    std::string account_id;
    std::optional<std::string> account_name;
    std::string title;
    std::string request;
    std::string requested_privacy;
    std::string ext;
    std::optional<std::string> thumb_ext;
    std::optional<std::string> playlist_id;
    std::optional<std::string> source;
};

struct PublishTargetInfo {
    std::string_view id;
    std::string_view label;
    // The platform's refusal of the publish, or nothing.
    std::optional<std::string> (*validate)(const StartArgs& args, const nlohmann::json& request);
    std::optional<std::string> (*view_link)(std::string_view media, std::string_view platform_id);
    std::string_view open_label;
    // The scheduled publication time the job stores, or nothing.
    std::optional<std::string> (*scheduled_text)(const StartArgs& args, const nlohmann::json& request);
    // Absent for a platform without a list of scheduled posts.
    std::optional<std::string> (*scheduled_link)(std::string_view page_id);
};

const std::vector<PublishTargetInfo>& target_infos();
const PublishTargetInfo* find_target_info(std::string_view id);

}  // namespace vx::publish
