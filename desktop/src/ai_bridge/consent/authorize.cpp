/*
 * Settles whether an assistant's job may go on, asking the person when the consent state does not
 * already answer. authorize_job checks refusals first, then the allowed list, then asks; a yes is
 * saved before it takes effect in memory. confirm_trash needs the authorised mark that
 * authorize_job sets, so it comes second for the same job. Both wait in ask_person, which blocks
 * the calling thread in short slices while the answer arrives through an AnswerSlot.
 */
#include "desktop/src/ai_bridge/consent/authorize.hpp"

#include <fmt/format.h>

#include "desktop/src/ai_bridge/bridge.hpp"
#include "desktop/src/ai_bridge/consent/ask.hpp"
#include "desktop/src/ai_bridge/consent/identity.hpp"
#include "desktop/src/analytics/analytics.hpp"
#include "desktop/src/store/store.hpp"

namespace vx::ai_bridge {
namespace {

using wire::Failure;
using wire::FailureCode;

// The longest sleep before ask_person looks again at the switch, the job and the deadline, so the
// question of a cancelled job goes away within about a quarter of a second.
constexpr auto kAnswerSlice = std::chrono::milliseconds(250);
constexpr std::size_t kMaxNameCharacters = 80;

CommandFailure permission(const Failure& refusal) {
    return failure(FailureKind::permission, wire::failure_text(refusal));
}
CommandFailure no_longer_active() { return failure(FailureKind::invalid, "That assistant job is no longer active."); }

// Answers the failure, or nothing on success. With no store registered it also answers nothing,
// and the allowance then lives in memory only.
std::optional<Failure> save_allowed(App& app, const std::vector<Client>& clients) {
    auto batch = allowed_clients_batch(clients);
    if (!batch) return Failure{FailureCode::failed, ""};
    auto store = app.states().find<store::Store>();
    if (!store) return std::nullopt;
    if (!store::store_apply_values(*store, *batch)) return Failure{FailureCode::failed, ""};
    return std::nullopt;
}

}  // namespace

bool ask_person(Bridge& bridge, std::string_view job_id, const PersonQuestion& question) {
    auto slot = bridge.ask(question);
    auto deadline = std::chrono::steady_clock::now() + bridge.consent_wait();
    bool answer = false;
    for (;;) {
        if (!bridge.is_on() || !bridge.queue().in_flight(job_id) || std::chrono::steady_clock::now() >= deadline) break;
        auto state = slot->wait_for(kAnswerSlice);
        if (state == AnswerSlot::State::waiting) continue;
        // A yes counts only if the switch is still on and the job still in flight after the wait;
        // a click that lands just as the job ends comes out as false.
        answer = state == AnswerSlot::State::confirmed && bridge.is_on() && bridge.queue().in_flight(job_id);
        break;
    }
    slot->close();
    return answer;
}

Result<void> authorize_job(App& app, Bridge& bridge, std::string_view job_id) {
    auto job = bridge.queue().in_flight(job_id);
    if (!job) return std::unexpected(no_longer_active());
    auto identity = identify_assistant(job->client.client);
    auto session = session_key(job->client);
    const Failure refused{FailureCode::consent, ""};
    auto& consent = bridge.consent();
    // Comes before the allowed check because a refusal belongs to one session: an assistant
    // allowed through session A stays refused in session B if B was turned down.
    if (consent.is_refused_pair(identity.client_id, session)) return std::unexpected(permission(refused));
    if (consent.is_allowed(identity.client_id)) {
        bridge.mark_authorized(job_id);
        return {};
    }
    // A full set could not record another no, so nobody new is asked. Assistants already allowed
    // have returned above and keep working.
    if (consent.refused_count() >= kMaxRefusedSessions) return std::unexpected(permission(refused));
    PersonQuestion question{fmt::format("Allow {} to use Vestrolux?", identity.title),
                            "It can capture your screen and save pictures in your captures folder.", "Allow",
                            "Don't Allow"};
    // False covers a timeout and a vanished job as well as a click on the refusing button; each of
    // them refuses this session, so its next job is turned down without a question.
    if (!ask_person(bridge, job_id, question)) {
        consent.refuse(identity.client_id, session);
        return std::unexpected(permission(refused));
    }
    std::optional<Failure> problem;
    bool added = false;
    bool session_refused = false;
    // The check, the save and the replacement happen under the allowed list's lock, so two answers
    // cannot overwrite each other. Don't call is_allowed or allowed in here: they lock the same
    // non-recursive mutex.
    consent.update_allowed([&](const std::vector<Client>& current) -> std::optional<std::vector<Client>> {
        // Refused while the dialog was open: the refusal stands.
        if (consent.is_refused_pair(identity.client_id, session)) {
            session_refused = true;
            return std::nullopt;
        }
        for (const auto& client : current) {
            // Another job got this assistant allowed in the meantime. The list stays as it is and
            // `added` stays false, so the job is authorised without a second event.
            if (client.id == identity.client_id) return std::nullopt;
        }
        if (current.size() >= kMaxAllowedClients) {
            problem = Failure{FailureCode::consent, "Remove an assistant in Settings before allowing another."};
            return std::nullopt;
        }
        auto next = current;
        next.push_back(Client{identity.client_id, identity.title});
        problem = save_allowed(app, next);
        if (problem) return std::nullopt;
        added = true;
        return next;
    });
    if (session_refused) return std::unexpected(permission(refused));
    if (problem) return std::unexpected(permission(*problem));
    bridge.mark_authorized(job_id);
    if (!added) return {};
    analytics::track_native_event(app, "ai_client_allowed", nlohmann::json{{"client", identity.kind}});
    app.emit("ai://state", nullptr);
    return {};
}

std::string clean_item_name(std::string_view name) {
    return shown_characters(name, kMaxNameCharacters, is_control_character);
}

// A no, a timeout and a job that ends during the wait all answer false; an error means the
// question was never put.
Result<bool> confirm_trash(Bridge& bridge, std::string_view job_id, std::string_view name, std::string_view kind,
                           bool pinned) {
    auto job = bridge.queue().in_flight(job_id);
    if (!job) return std::unexpected(no_longer_active());
    if (job->tool != "trash_item")
        return std::unexpected(failure(FailureKind::invalid, "Only trash_item asks before the Trash."));
    if (!bridge.is_authorized(job_id)) return std::unexpected(permission(Failure{FailureCode::consent, ""}));
    auto assistant = identify_assistant(job->client.client).title;
    auto shown = clean_item_name(name);
    PersonQuestion question;
    question.cancel_label = "Cancel";
    if (pinned) {
        question.title = fmt::format("Delete \u201C{}\u201D?", shown);
        question.message = fmt::format(
            "{} asked to delete this pinned screenshot. It is kept inside Vestrolux, not as a file, so it cannot be put back.",
            assistant);
        question.confirm_label = "Delete";
    } else {
        question.title = fmt::format("Move \u201C{}\u201D to the Trash?", shown);
        question.message = fmt::format(
            "{} asked to move this {} to the Trash. Its file goes with it; you can put it back from the Trash in your file manager.{}",
            assistant, kind, kind == "recording" ? " A copy synced to a cloud is not deleted." : "");
        question.confirm_label = "Move to Trash";
    }
    return ask_person(bridge, job_id, question);
}

}  // namespace vx::ai_bridge
