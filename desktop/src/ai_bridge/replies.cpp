/*
 * Turns the worker's reply for the job in flight into the one outcome the job is finished with.
 * finish_worker_reply looks the job up, has checked_outcome judge the reply, hands the outcome to
 * the queue and then schedules the worker's idle close. The checks run in turn, from consent and
 * the shape of the reply to the tool's schema, the install id, the file paths and the preview, and
 * the first that refuses decides the outcome. The guards return a Failure to refuse and an empty
 * optional to pass.
 */
#include "desktop/src/ai_bridge/replies.hpp"

#include <filesystem>

#include "common/catalogue/catalogue.hpp"
#include "common/text/text.hpp"
#include "common/wire/strict_json.hpp"
#include "desktop/src/ai_bridge/bridge.hpp"
#include "desktop/src/ai_bridge/fence/paths.hpp"
#include "desktop/src/exchange/saved.hpp"
#include "desktop/src/media/names.hpp"
#include "desktop/src/store/store.hpp"

namespace vx::ai_bridge {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::optional<fs::path> canonical_or_none(const fs::path& path) {
    std::error_code error;
    auto resolved = fs::canonical(path, error);
    if (error) return std::nullopt;
    return resolved;
}

// Compares whole path components, so "/a/bc" is not inside "/a/b", which a plain text prefix would
// accept. A folder counts as inside itself. Both paths must be canonical already, or a ".."
// component would slip past the comparison.
bool is_inside(const fs::path& path, const fs::path& folder) {
    auto [folder_end, path_at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return folder_end == folder.end();
}

bool contains_text(const json& value, std::string_view needle) {
    if (value.is_string()) return value.get_ref<const std::string&>().find(needle) != std::string::npos;
    if (value.is_array() || value.is_object()) {
        for (const auto& element : value) {
            if (contains_text(element, needle)) return true;
        }
    }
    return false;
}

// The install id must never reach an assistant, whatever member it hides in.
std::optional<wire::Failure> install_id_guard(App& app, const json& result) {
    auto store = app.states().find<store::Store>();
    if (!store) return std::nullopt;
    auto text = store::store_read_keys(*store, std::vector<std::string>{"vestrolux_install_id"});
    // A store that is there but cannot be read refuses the reply: without the id nothing can show
    // that the result is free of it.
    if (!text) return unexpected_reply_failure();
    auto object = wire::parse_bounded(*text);
    if (!object || !object->is_object()) return unexpected_reply_failure();
    auto id = object->find("vestrolux_install_id");
    // With no id stored there is nothing to look for. An empty id must leave here too, because
    // find matches an empty needle in every string and would refuse each result that holds one.
    if (id == object->end() || !id->is_string() || id->get_ref<const std::string&>().empty()) return std::nullopt;
    if (contains_text(result, id->get_ref<const std::string&>())) return unexpected_reply_failure();
    return std::nullopt;
}

std::vector<fs::path> captures_folders(App& app) {
    auto media = app.states().find<media::MediaDir>();
    if (!media) return {};
    std::vector<fs::path> folders;
    for (const auto& folder : {media->current_media_folder(), media->own_folder()}) {
        if (auto resolved = canonical_or_none(folder)) folders.push_back(*resolved);
    }
    return folders;
}

// Only an export tool may name files that lie outside the captures folders: those this run exported.
SavedExportCheck saved_exports_for(App& app, std::string_view tool) {
    if (!is_export_tool(tool)) return {};
    auto saved = app.states().find<exchange::Saved>();
    if (!saved) return {};
    // The lambda holds its own copy of the handle, since it is called after this function has
    // returned.
    return [saved](const fs::path& path) { return saved->contains(path); };
}

std::optional<wire::Failure> check_member(std::string_view name, const json& value,
                                          const std::vector<fs::path>& captures, const std::optional<fs::path>& save_to,
                                          const SavedExportCheck& exported) {
    if (!value.is_string()) return unexpected_reply_failure();
    // Resolving needs the file to exist and follows symbolic links, so a link within an accepted
    // folder that points elsewhere is judged by where it leads.
    auto resolved = canonical_or_none(value.get<std::string>());
    if (!resolved) return unexpected_reply_failure();
    if (name == "savedTo") {
        auto folder = save_to ? canonical_or_none(*save_to) : std::nullopt;
        // Only a direct child passes: for the folder /home/u/out, /home/u/out/a.png is accepted
        // and /home/u/out/sub/a.png is not. A job without save_to may not report savedTo at all.
        if (!folder || !resolved->has_parent_path() || resolved->parent_path() != *folder)
            return unexpected_reply_failure();
        return std::nullopt;
    }
    if (exported && exported(*resolved)) return std::nullopt;
    for (const auto& folder : captures) {
        if (is_inside(*resolved, folder)) return std::nullopt;
    }
    return unexpected_reply_failure();
}

wire::Failure invalid_reply() { return {wire::FailureCode::failed, "Invalid assistant reply."}; }

JobOutcome checked_outcome(App& app, Bridge& bridge, const WorkerJob& job, ReplyMetadata& metadata,
                           const std::string& preview) {
    if (bridge.consent().is_session_refused(job.client)) return JobFailed{{wire::FailureCode::consent, ""}};
    // Exactly one of result and error must be there; equal has_value answers mean both or neither.
    if (metadata.result.has_value() == metadata.error.has_value()) return JobFailed{invalid_reply()};
    if (metadata.error) {
        if (!preview.empty()) return JobFailed{invalid_reply()};
        return JobFailed{relay_worker_failure(*metadata.error)};
    }
    // Consent is held here, not only by the page: a result for a job the person never allowed stops.
    if (!bridge.is_authorized(job.id)) return JobFailed{{wire::FailureCode::consent, ""}};
    // The save folder comes from the job's own arguments and is checked here again, not taken from
    // the reply, so the worker cannot widen the folder that savedTo is measured against.
    std::optional<fs::path> save_to;
    if (auto member = job.args.find("save_to"); member != job.args.end() && member->is_string()) {
        auto folders = known_folders(app.paths().roaming, app.paths().local);
        auto folder = folders ? check_home_folder_target(member->get<std::string>(), *folders)
                              : std::expected<fs::path, wire::Failure>(std::unexpected(save_folder_refusal()));
        if (!folder) return JobFailed{{wire::FailureCode::invalid, ""}};
        save_to = *folder;
    }
    const auto* tool = catalogue::find_tool(job.tool);
    if (!tool) return JobFailed{unexpected_reply_failure()};
    auto schema = wire::parse_bounded(tool->output_schema);
    if (!schema) return JobFailed{unexpected_reply_failure()};
    // From here on only the value the schema check returns is used, so what the guards look at is
    // also what is sent.
    auto result = check_against_schema(*schema, *metadata.result);
    if (!result) return JobFailed{unexpected_reply_failure()};
    if (auto refused = install_id_guard(app, *result)) return JobFailed{*refused};
    if (auto refused = fence_saved_paths(*result, captures_folders(app), save_to, saved_exports_for(app, job.tool)))
        return JobFailed{*refused};
    std::optional<std::string> image;
    if (!preview.empty()) {
        auto previews = store_flag(app, kPreviewsKey, true);
        if (!previews) return JobFailed{unexpected_reply_failure()};
        // With previews switched off the image is dropped and the result still goes through; the
        // image is checked only when it would be sent.
        if (*previews) {
            if (!tool_has_preview(job.tool) || !check_preview_jpeg(preview))
                return JobFailed{unexpected_reply_failure()};
            image = text::base64(preview);
        }
    }
    return JobDone{std::move(*result), std::move(image)};
}

}  // namespace

wire::Failure unexpected_reply_failure() {
    return {wire::FailureCode::failed, "Vestrolux refused an unexpected assistant reply."};
}

std::optional<wire::Failure> fence_saved_paths(const json& value, const std::vector<fs::path>& captures,
                                               const std::optional<fs::path>& save_to,
                                               const SavedExportCheck& exported) {
    if (value.is_array()) {
        for (const auto& element : value) {
            if (auto refused = fence_saved_paths(element, captures, save_to, exported)) return refused;
        }
        return std::nullopt;
    }
    if (!value.is_object()) return std::nullopt;
    for (const auto& [name, member] : value.items()) {
        // A "path" or "savedTo" member is settled by check_member and not searched further, so an
        // object or array there is refused as not a string; any other member is searched at every
        // depth.
        auto refused = (name == "savedTo" || name == "path") ? check_member(name, member, captures, save_to, exported)
                                                             : fence_saved_paths(member, captures, save_to, exported);
        if (refused) return refused;
    }
    return std::nullopt;
}

Result<void> finish_worker_reply(App& app, Bridge& bridge, std::string_view job_id, ReplyMetadata metadata,
                                 const std::string& preview) {
    auto job = bridge.queue().in_flight(job_id);
    if (!job) return std::unexpected(failure(FailureKind::invalid, "That assistant job is no longer active."));
    // Whatever the reply holds, the job ends here: a check that throws fails it instead of leaving it
    // in flight.
    JobOutcome outcome = JobFailed{invalid_reply()};
    try {
        outcome = checked_outcome(app, bridge, *job, metadata, preview);
    } catch (const std::exception&) {
        outcome = JobFailed{unexpected_reply_failure()};
    }
    if (auto refused = bridge.queue().finish(job_id, std::move(outcome))) {
        return std::unexpected(failure(FailureKind::invalid, wire::failure_text(*refused)));
    }
    bridge.schedule_worker_idle_close();
    return {};
}

}  // namespace vx::ai_bridge
