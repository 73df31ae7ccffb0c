/*
 * Ties the platform checks and links to the shared table and gives targets their default cancel.
 * The small functions at the top adapt checks to the signatures of `PublishTargetInfo`, adding the
 * current time for Facebook. Both lookups return a pointer into storage owned by someone else, or
 * null for an unknown name.
 */
#include "desktop/src/publish/targets.hpp"

#include <chrono>

#include "desktop/src/publish/target_checks.hpp"
#include "desktop/src/publish/youtube_api.hpp"

namespace vx::publish {
namespace {

std::optional<std::string> youtube_check(const StartArgs& args, const nlohmann::json&) {
    return youtube_validate(args.ext);
}

// Fills the YouTube row's `scheduled_text`, so callers can call that field without a null test.
std::optional<std::string> never(const StartArgs&, const nlohmann::json&) { return std::nullopt; }

std::optional<std::string> facebook_check(const StartArgs& args, const nlohmann::json& request) {
    // Taken from the wall clock and rounded down to whole seconds, the unit `facebook_validate`
    // compares with `publishAt`.
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    return facebook_validate(args, request, now.time_since_epoch().count());
}

std::optional<std::string> facebook_schedule(const StartArgs&, const nlohmann::json& request) {
    const auto found = request.find("publishAt");
    // A value that is not text is treated like a missing one here; `facebook_check` is what
    // refuses it.
    if (found == request.end() || !found->is_string()) return facebook_schedule_text(std::nullopt);
    return facebook_schedule_text(found->get_ref<const std::string&>());
}

}  // namespace

Result<void> PublishTarget::cancel(PublishDb& db, const PublishJob& job) const {
    return cancel_by_default(db, job, already_published_text());
}

const PublishTarget* find_target(const Targets& targets, std::string_view name) {
    for (const auto& target : targets) {
        // The pointer stays valid as long as the list keeps its target.
        if (target->name() == name) return target.get();
    }
    return nullptr;
}

Result<void> cancel_by_default(PublishDb& db, const PublishJob& job, std::string_view already_published_text) {
    // The store step gets a copy, so the caller's job stays as passed.
    auto stored_job = job;
    const auto stored = VX_TRY(store_job(db, stored_job, StoreBy::cancel));
    // A refusal is a normal answer of the store step, not an error, and becomes one here. Database
    // errors have already returned through `VX_TRY`.
    if (stored == Stored::refused)
        return std::unexpected(failure(FailureKind::invalid, std::string(already_published_text)));
    return {};
}

const std::vector<PublishTargetInfo>& target_infos() {
    // The values follow the field order of `PublishTargetInfo`, and the tray lists its rows in
    // this order. The last field may be null and must be tested before a call. The table is built
    // once and never changed, so pointers from `find_target_info` stay good.
    static const std::vector<PublishTargetInfo> rows = {
        {"youtube", "YouTube", youtube_check, youtube_view_link, "Open in YouTube Studio", never, nullptr},
        {"facebook", "Facebook", facebook_check, facebook_view_link, "Open on Facebook", facebook_schedule,
         facebook_scheduled_link},
    };
    return rows;
}

const PublishTargetInfo* find_target_info(std::string_view id) {
    for (const auto& row : target_infos()) {
        if (row.id == id) return &row;
    }
    return nullptr;
}

}  // namespace vx::publish
