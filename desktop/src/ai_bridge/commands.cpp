// The assistant commands of the worker page and of Settings.
#include <cstring>

#include <fmt/format.h>

#include "common/log/log.hpp"
#include "common/wire/strict_json.hpp"
#include "desktop/src/ai_bridge/bridge.hpp"
#include "desktop/src/ai_bridge/connect/install.hpp"
#include "desktop/src/ai_bridge/consent/authorize.hpp"
#include "desktop/src/ai_bridge/consent/connections.hpp"
#include "desktop/src/ai_bridge/fence/paths.hpp"
#include "desktop/src/ai_bridge/replies.hpp"
#include "desktop/src/ai_bridge/save_copy.hpp"
#include "desktop/src/ai_bridge/worker.hpp"
#include "desktop/src/exchange/picked.hpp"
#include "desktop/src/exchange/saved.hpp"
#include "desktop/src/store/store.hpp"

namespace vx::ai_bridge {
namespace {

// Looked up by name on use, so no logger object is held across the file's functions.
auto logger() { return log::get("vestrolux_lib::ai_bridge"); }

// These limits count bytes, not characters: 256 bytes hold 256 ASCII letters, but only 85
// characters of three bytes each.
constexpr std::size_t kProgressMaxBytes = 256;
constexpr std::size_t kRecordingIdMaxBytes = 80;
constexpr std::size_t kJobIdHeaderMaxBytes = 80;

// Wraps a message for a call that is wrong in itself: bad arguments, the wrong window or a job
// that has ended. A missing permission goes through not_allowed instead, so the page can tell the
// two kinds apart.
CommandFailure invalid(std::string message) { return failure(FailureKind::invalid, std::move(message)); }
CommandFailure worker_only() { return invalid("Only the assistant worker can answer assistant jobs."); }
CommandFailure settings_only() { return invalid("Only Settings can change AI Assistants."); }

// The label of the calling window is the only thing that tells the worker from the other pages, so
// each worker command asks this before it touches the queue or the Bridge.
bool is_worker(const Invocation& in) { return in.label() == "agent"; }

// The consent sentence as a command failure: the worker acts only for a job the person allowed.
CommandFailure not_allowed() {
    return failure(FailureKind::permission, wire::failure_text(wire::Failure{wire::FailureCode::consent, ""}));
}

// No character below U+0020 nor in U+007F..U+009F (which UTF-8 writes as C2 80..C2 9F).
bool is_clean_note(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return false;
        // In valid UTF-8 the byte after C2 is 80..BF, so the upper bound alone picks out the
        // control range: U+0085 is C2 85 and is refused, U+00A9 is C2 A9 and passes. The length
        // test keeps a C2 at the very end from reading past the text.
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return false;
    }
    return true;
}

// Tells the worker whether a new capture of this kind would collide with one already running. A
// scrolling capture blocks both kinds, while a recording blocks only another recording: asking for
// "screenshot" during a recording answers false.
Outcome capture_busy(Invocation& in, Bridge&) {
    auto kind = in.text("kind");
    if (!is_worker(in)) return refuse(worker_only());
    auto activity = in.app().states().find<CaptureActivity>();
    // Without the capture state nothing can be known to run, so the answer is "not busy" rather
    // than a failure.
    if (!activity) return Json(false);
    if (activity->scrolling_capture_running()) return Json(true);
    return Json(kind == "recording" && activity->recording_in_progress());
}

// Adds a progress note to a job. The checks run from the caller to the text to the job, and
// nothing is stored unless all of them pass.
Outcome job_progress(Invocation& in, Bridge& bridge) {
    auto id = in.text("id");
    auto text = in.text("text");
    if (!is_worker(in)) return refuse(worker_only());
    if (text.size() > kProgressMaxBytes || !is_clean_note(text)) return refuse(invalid("Invalid progress message."));
    // Asked before the authorisation, so a job that has ended is reported as inactive and not as
    // lacking the person's consent.
    if (!bridge.queue().in_flight(id)) return refuse(invalid("That assistant job is no longer active."));
    if (!bridge.is_authorized(id)) return refuse(not_allowed());
    // The job can end between the check above and this call, for instance when it is failed for
    // taking too long, so the queue's own answer is what counts.
    if (!bridge.queue().add_progress(id, std::move(text)))
        return refuse(invalid("That assistant job is no longer active."));
    return Json(nullptr);
}

// Remembers which recording an assistant started. A call without an id clears the owner.
Outcome recording_owner(Invocation& in, Bridge& bridge) {
    auto id = in.optional_text("id");
    if (!is_worker(in)) return refuse(worker_only());
    if (id && id->size() > kRecordingIdMaxBytes) return refuse(invalid("Recording id too long."));
    // The call names no job, so the test is whether any authorised job is in flight, not whether a
    // particular one is.
    if (!bridge.has_authorized_job_in_flight()) return refuse(not_allowed());
    bridge.recording_owner().set(std::move(id));
    return Json(nullptr);
}

// Gives the fence a way to ask whether a path was saved by an export. Without the saved-files
// state the check is empty, so the receiver has to expect one that cannot be called.
SavedExportCheck saved_export_check(App& app) {
    auto saved = app.states().find<exchange::Saved>();
    if (!saved) return {};
    return [saved](const std::filesystem::path& path) { return saved->contains(path); };
}

// Input files reach the page as files the person could have picked: allowed for the page to load and
// known under a token.
RegisterFile picked_file_registration(App& app) {
    auto picked = app.states().find<exchange::Picked>();
    if (!picked) return {};
    // The app is captured by reference, so the callback must not outlive it; here it is used up
    // within fenced_for_worker.
    return [&app, picked](const std::filesystem::path& path) -> std::optional<nlohmann::json> {
        auto file = exchange::allow_picked_path(app, *picked, path);
        // An error and an empty result both become "no file", so the caller has one case to
        // handle.
        if (!file || !*file) return std::nullopt;
        return nlohmann::json(exchange::picked_file_json(**file));
    };
}

// The worker copy of a claimed job's arguments, or the failure that ends the job. Hostile arguments
// end as a failure, never as an exception out of the hand-out.
std::expected<FencedArgs, wire::Failure> fenced_for_worker(App& app, const WorkerJob& job,
                                                           const KnownFolders& folders) {
    try {
        // The fence runs first and registration works on its result, so a path that was refused is
        // never made loadable for the page.
        auto fenced = fence_job_args(job.tool, job.args, folders, saved_export_check(app));
        if (!fenced) return fenced;
        if (auto refused = register_input_files(*fenced, picked_file_registration(app)))
            return std::unexpected(*refused);
        return fenced;
    } catch (const std::exception& error) {
        // The exception's text goes to the log only; the failure that ends the job carries an
        // empty message.
        logger()->warn("ai_bridge: job {} ({}) could not be fenced: {}", job.id, job.tool, error.what());
        return std::unexpected(wire::Failure{wire::FailureCode::failed, ""});
    }
}

// Hands out the next job whose paths pass the fence; a job that fails it ends at once and the next
// one is taken in the same call. From its claim until the page has it, a job is owned here, so no
// step that fails or throws can leave it unanswered.
Outcome next_job(Invocation& in, Bridge& bridge) {
    if (!is_worker(in)) return refuse(worker_only());
    // Looked up before anything is claimed: when it fails, the queue is untouched and the jobs
    // still wait for a later call.
    auto folders = known_folders(in.app().paths().roaming, in.app().paths().local);
    if (!folders) return refuse(failure(FailureKind::io, "the home folder is not known (HOME is not set)"));
    for (;;) {
        auto taken = bridge.queue().claim_next();
        if (!taken) {
            // An empty queue answers null and starts the countdown to closing the worker window.
            bridge.schedule_worker_idle_close();
            return Json(nullptr);
        }
        ClaimedJob claimed(bridge.queue(), std::move(*taken));
        auto fenced = fenced_for_worker(in.app(), claimed.job(), *folders);
        if (!fenced) {
            // Answering here ends the refused job, and the loop claims the next one. With a
            // refused job followed by a good one, the page gets the good one from a single call.
            claimed.answer(JobFailed{fenced.error()});
            continue;
        }
        // The fenced arguments replace the originals before the record is written, so the page
        // sees only the paths that passed.
        claimed.job().args = std::move(fenced->args);
        // Building the record can throw, so it comes before the hand-out, while the claim still
        // answers for the job. Swapping the two would leave a job in flight that no page has
        // received.
        auto record = Json::parse(write_worker_job(claimed.job()));
        claimed.hand_out();
        return record;
    }
}

bool is_header_text(std::string_view value) {
    if (value.size() > kJobIdHeaderMaxBytes) return false;
    // Accepts a tab and printable ASCII. A byte above 0x7F fails whether char is signed (it is
    // negative, below 0x20) or unsigned (it is above 0x7E).
    return std::ranges::all_of(value, [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

// Takes the worker's answer to a job. The id travels in a header; the raw body is a four-byte
// little-endian length, that many bytes of metadata, then the content up to the end.
Outcome job_reply(Invocation& in, Bridge& bridge) {
    if (!is_worker(in)) return refuse(worker_only());
    auto id = in.header("x-ai-id");
    if (!id || !is_header_text(*id)) return refuse(invalid("Missing assistant job id."));
    if (!in.has_raw_body()) return refuse(invalid("Assistant replies must use raw bytes."));
    auto body = in.body();
    if (body.size() < 4 || body.size() > kReplyBodyMax) return refuse(invalid("Invalid assistant reply size."));
    std::uint32_t length = 0;
    // Reads from the highest byte down, so the first byte ends up lowest: 02 01 00 00 gives
    // 0x0102, which is 258.
    for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(body[static_cast<std::size_t>(i)]);
    // The size is at least 4 by now, so the subtraction cannot wrap. A body of 10 bytes allows at
    // most 6 bytes of metadata, and exactly 6 leaves the content empty.
    if (length > kReplyMetadataMax || length > body.size() - 4)
        return refuse(invalid("Invalid assistant reply metadata."));
    auto metadata = parse_reply_metadata(body.substr(4, length));
    if (auto* problem = std::get_if<std::string>(&metadata)) return refuse(failure(FailureKind::json, *problem));
    VX_TRY_VOID(finish_worker_reply(in.app(), bridge, *id, std::move(std::get<ReplyMetadata>(metadata)),
                                    std::string(body.substr(4 + length))));
    return Json(nullptr);
}

Outcome status(Invocation& in, Bridge& bridge) {
    // Taken from the running server and not from the stored switch, so Settings shows what is
    // really the case.
    bool enabled = bridge.is_on();
    // Previews count as on until the store holds a boolean that says otherwise.
    auto previews = VX_TRY(store_flag(in.app(), kPreviewsKey, true));
    Json answer = Json::object();
    answer["version"] = bridge.version();
    answer["enabled"] = enabled;
    answer["showPreviews"] = previews;
    return answer;
}

// Writes the switch without "store://changed" (pages that show it listen for "ai://state").
Result<void> store_ai_flag(App& app, std::string_view key, bool value) {
    // Without a store nothing is written, yet the event still goes out and the call succeeds. A
    // failed write returns before the event, so pages are not told of a change that was not kept.
    if (auto store = app.states().find<store::Store>()) {
        Json batch = Json::object();
        batch[std::string(key)] = value;
        VX_TRY_VOID(store::store_apply_values(*store, batch.dump()));
    }
    app.emit("ai://state", nullptr);
    return {};
}

// Switches the server first and stores the choice second, so a server that fails to start is never
// remembered as on.
Outcome set_enabled(Invocation& in, Bridge& bridge) {
    bool enabled = in.boolean("enabled");
    if (in.label() != "settings") return refuse(settings_only());
    VX_TRY_VOID(bridge.switch_to(enabled));
    if (!enabled) {
        // Drops the pending idle close by moving its generation on, since the window is closed by
        // the next call anyway.
        bridge.cancel_worker_idle_close();
        close_worker_window_later(in.app());
    }
    if (auto written = store_ai_flag(in.app(), kEnabledKey, enabled); !written) {
        // Undoes the start when the choice could not be stored, so the server does not run against
        // the stored switch. The result is dropped because the write error is the one to report.
        if (enabled) (void)bridge.switch_to(false);
        return refuse(written.error());
    }
    return Json(nullptr);
}

Outcome set_previews(Invocation& in, Bridge&) {
    bool enabled = in.boolean("enabled");
    if (in.label() != "settings") return refuse(settings_only());
    VX_TRY_VOID(store_ai_flag(in.app(), kPreviewsKey, enabled));
    return Json(nullptr);
}

// Comes after ai_next_job and before the work itself: progress notes, the recording owner and the
// program's other commands are refused until the job counts as authorised.
Outcome job_authorize(Invocation& in, Bridge& bridge) {
    auto id = in.text("id");
    if (!is_worker(in)) return refuse(worker_only());
    VX_TRY_VOID(authorize_job(in.app(), bridge, id));
    return Json(nullptr);
}

Outcome confirm_trash_command(Invocation& in, Bridge& bridge) {
    auto id = in.text("id");
    auto name = in.text("name");
    auto kind = in.text("kind");
    bool pinned = in.boolean("pinned");
    if (!is_worker(in)) return refuse(worker_only());
    auto confirmed = VX_TRY(confirm_trash(bridge, id, name, kind, pinned));
    return Json(confirmed);
}

// Gives the allowed clients and the live connections the same shape, a list of id and name in the
// order received. With no pairs the answer is an empty list, not null.
Json client_entries(const std::vector<std::pair<std::string, std::string>>& pairs) {
    Json list = Json::array();
    for (const auto& [id, name] : pairs) {
        Json entry = Json::object();
        entry["id"] = id;
        entry["name"] = name;
        list.push_back(std::move(entry));
    }
    return list;
}

Outcome clients(Invocation& in, Bridge& bridge) {
    if (in.label() != "settings") return refuse(settings_only());
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& client : bridge.consent().allowed()) pairs.emplace_back(client.id, client.name);
    return client_entries(pairs);
}

Outcome connections(Invocation& in, Bridge& bridge) {
    if (in.label() != "settings") return refuse(settings_only());
    return client_entries(list_connections(bridge));
}

Outcome forget(Invocation& in, Bridge& bridge) {
    auto id = in.text("id");
    if (in.label() != "settings") return refuse(settings_only());
    VX_TRY_VOID(forget_client(in.app(), bridge, id));
    return Json(nullptr);
}

Outcome disconnect(Invocation& in, Bridge& bridge) {
    auto id = in.text("id");
    if (in.label() != "settings") return refuse(settings_only());
    VX_TRY_VOID(disconnect_client(in.app(), bridge, id));
    return Json(nullptr);
}

// What the home and the studio may know: whether the server runs and the titles of the connected
// assistants. The ids stay out, as they serve the Settings commands.
Outcome presence(Invocation& in, Bridge& bridge) {
    if (in.label() != "home" && in.label() != "studio") {
        return refuse(invalid("Only the home and the studio show AI Assistants' status."));
    }
    bool enabled = bridge.is_on();
    Json connected = Json::array();
    for (const auto& [id, title] : list_connections(bridge)) connected.push_back(title);
    Json answer = Json::object();
    answer["enabled"] = enabled;
    answer["connected"] = std::move(connected);
    return answer;
}

Outcome save_copy(Invocation& in, Bridge& bridge) {
    SaveCopyRequest request{in.text("id"), in.text("name"), in.text("fileName"), in.boolean("exported")};
    if (!is_worker(in)) return refuse(worker_only());
    auto copy = VX_TRY(save_copy_body(in.app(), bridge, in.label(), request));
    return Json(std::move(copy));
}

// Fails when the server file is not there, so Settings never shows a path that leads nowhere.
Outcome server_path(Invocation& in, Bridge& bridge) {
    if (in.label() != "settings") return refuse(settings_only());
    auto server = VX_TRY(server_exe_path(bridge.install_folder()));
    return Json(server_path_text(server));
}

Outcome install_desktop(Invocation& in, Bridge& bridge) {
    if (in.label() != "settings") return refuse(settings_only());
    // The opener is passed in as a function, so the bundle code decides when to open the file and
    // how each refusal reads to the person.
    VX_TRY_VOID(install_desktop_bundle(
        bridge.install_folder(), in.app().paths().local, bridge.version(),
        [](const std::filesystem::path& bundle) { return platform::launch::open_with_type_handler(bundle.native()); }));
    return Json(nullptr);
}

// Besides its own commands, the worker window may call the program's commands only while a job
// the person allowed is in flight.
Dispatcher::Gate worker_gate(App& app) {
    return [&app](const CommandCall& call) -> std::optional<CommandFailure> {
        // The prefix must stay exempt: ai_job_authorize itself is called before any job is
        // authorised, so gating it would lock the worker out for good. These commands check the
        // window label themselves, and a new worker command without the prefix falls under the
        // gate.
        if (call.label != "agent" || call.name.starts_with("ai_")) return std::nullopt;
        // A missing Bridge refuses the call just as a missing authorised job does.
        auto bridge = app.states().find<Bridge>();
        if (bridge && bridge->has_authorized_job_in_flight()) return std::nullopt;
        return not_allowed();
    };
}

// Limits an argument to one of two words. The lambda keeps views, not copies, so the words must
// outlive the binding, as string literals do. "video" as a capture kind gives: unknown variant
// `video`, expected `screenshot` or `recording`.
ArgumentChecks word_check(std::string_view key, std::string_view first, std::string_view second) {
    return {{key, [first, second](const Json& value) -> std::optional<std::string> {
                 auto word = value.get<std::string>();
                 if (word == first || word == second) return std::nullopt;
                 return fmt::format("unknown variant `{}`, expected `{}` or `{}`", word, first, second);
             }}};
}

}  // namespace

void bind_ai_bridge_commands(App& app) {
    auto& commands = app.commands();
    commands.bind("ai_capture_busy", with_state<Bridge>("bridge", capture_busy),
                  word_check("kind", "screenshot", "recording"));
    commands.bind("ai_job_authorize", with_state<Bridge>("bridge", job_authorize));
    commands.bind("ai_confirm_trash", with_state<Bridge>("bridge", confirm_trash_command),
                  word_check("kind", "recording", "screenshot"));
    commands.bind("ai_job_progress", with_state<Bridge>("bridge", job_progress));
    commands.bind("ai_recording_owner", with_state<Bridge>("bridge", recording_owner));
    commands.bind("ai_next_job", with_state<Bridge>("bridge", next_job));
    commands.bind("ai_job_reply", with_state<Bridge>("bridge", job_reply));
    commands.bind("ai_status", with_state<Bridge>("bridge", status));
    commands.bind("ai_set_enabled", with_state<Bridge>("bridge", set_enabled));
    commands.bind("ai_set_previews", with_state<Bridge>("bridge", set_previews));
    commands.bind("ai_clients", with_state<Bridge>("bridge", clients));
    commands.bind("ai_connections", with_state<Bridge>("bridge", connections));
    commands.bind("ai_forget_client", with_state<Bridge>("bridge", forget));
    commands.bind("ai_disconnect_client", with_state<Bridge>("bridge", disconnect));
    commands.bind("ai_presence", with_state<Bridge>("bridge", presence));
    commands.bind("ai_save_copy", with_state<Bridge>("bridge", save_copy));
    commands.bind("ai_server_path", with_state<Bridge>("bridge", server_path));
    commands.bind("ai_install_desktop", with_state<Bridge>("bridge", install_desktop));
    // Applies to calls of every window, and lets all but the worker's through.
    commands.set_gate(worker_gate(app));
}

}  // namespace vx::ai_bridge
