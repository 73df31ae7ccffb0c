/*
 * Puts the transcription service behind four page commands. Starting a job checks its arguments
 * and file, registers the id and hands over to Transcriptions, which answers later through the
 * responder; the other commands answer at once. The service is shared through the app's states,
 * where setup_transcription puts it once the models are there. Progress goes as events to the
 * window that asked.
 */
#include <sys/stat.h>

#include <fmt/format.h>

#include "desktop/src/media/names.hpp"
#include "desktop/src/models/models.hpp"
#include "desktop/src/transcribe/languages.hpp"
#include "desktop/src/transcribe/service.hpp"
#include "desktop/src/transcribe/setup.hpp"

namespace vx::transcribe {
namespace {

// Compares ASCII ranges by hand, so the locale has no say. Empty text fails, and so does a byte of
// a multi-byte UTF-8 character, unless `extra` holds it.
bool all_of_bytes(std::string_view text, std::size_t longest, std::string_view extra) {
    if (text.empty() || text.size() > longest) return false;
    return std::ranges::all_of(text, [&](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               extra.find(c) != std::string_view::npos;
    });
}

// Pages may send any JSON as `job`; only a text is read.
ArgumentChecks job_is_text() {
    return {{"job", [](const Json& value) -> std::optional<std::string> {
                 if (value.is_string()) return std::nullopt;
                 return shape_problem(value, Arg::text);
             }}};
}

CommandFailure invalid(std::string message) { return failure(FailureKind::invalid, std::move(message)); }

Json segments_json(const std::vector<Segment>& segments) {
    Json list = Json::array();
    for (const auto& s : segments) list.push_back(Json{{"startMs", s.start_ms}, {"endMs", s.end_ms}, {"text", s.text}});
    return list;
}

// The permission is nothing but the speech bundle's presence on disk: "download" means the model
// has to be fetched first.
std::string permission(const models::Models& models) {
    return models::bundle_on_disk(models, models::Bundle::speech) ? "authorized" : "download";
}

// Answers when the job ends, from the job's own thread: a transcription may take minutes, and a pool
// thread held that long would keep the program's other commands waiting.
void start(Invocation& in, const Responder& respond) {
    auto transcriptions = in.app().states().find<Transcriptions>();
    if (!transcriptions) return respond(unmanaged_state(in, "jobs"));
    auto job = in.text("job");
    auto file = in.text("file");
    auto language = in.text("language");
    if (!is_job_id(job)) return respond(invalid("not a job id: " + job));
    if (!is_language_code(language)) return respond(invalid("not a language: " + language));
    auto dir = in.app().states().find<media::MediaDir>();
    if (!dir) return respond(unmanaged_state(in, "dir"));
    auto path = resolve_media_path(*dir, file);
    if (!path) return respond(path.error());
    // Only a regular file: a pipe or device named like a recording would hold the job in its open.
    struct stat facts{};
    if (::stat(path->c_str(), &facts) != 0 || !S_ISREG(facts.st_mode)) return respond(invalid("no such file: " + file));
    // Comes after the other checks because a registered id must be removed again.
    // Transcriptions::start does that on each of its ways out, whereas a return from here after
    // registering would leave the id taken.
    auto cancel = transcriptions->jobs().register_job(job);
    if (!cancel) return respond(cancel.error());
    auto& app = in.app();
    // Runs while the job does, after this function has returned, so the label and id are copies.
    // `app` is a reference and has to outlive the job, whose thread is joined when the service
    // stops.
    auto report = [&app, label = in.label(), job](std::uint64_t done, std::uint64_t total) {
        app.emit_to(label, "transcribe://progress", Json{{"job", job}, {"doneMs", done}, {"totalMs", total}});
    };
    transcriptions->start(job, *cancel, *path, language, report, [respond](Result<std::vector<Segment>> segments) {
        if (!segments) return respond(segments.error());
        respond(segments_json(*segments));
    });
}

// Filled once per run: the environment and ICU's names do not change under a running program.
struct LanguageCache {
    std::optional<std::string> default_language;
    std::vector<LanguageOption> languages;
};
const LanguageCache& language_cache() {
    // Built on the first request for it; a function-local static is initialised once even when
    // several threads ask together. Without a display locale the languages are named in English.
    static const LanguageCache cache = [] {
        auto environment = process_environment();
        return LanguageCache{default_language(environment), language_list(display_locale(environment).value_or("en"))};
    }();
    return cache;
}

}  // namespace

// A hyphenated UUID of 36 characters passes; an underscore does not.
bool is_job_id(std::string_view id) { return all_of_bytes(id, 64, "-"); }
// Checks the shape only: "pt" and "zh_TW" pass, and so does a code the model does not know.
bool is_language_code(std::string_view code) { return all_of_bytes(code, 35, "_-"); }

Result<void> setup_transcription(App& app, ModelSteps steps) {
    auto models = app.states().find<models::Models>();
    if (!models) return std::unexpected(failure(FailureKind::invalid, "the models are not set up"));
    app.states().manage_if_absent<Transcriptions>(
        std::make_shared<Transcriptions>(std::move(models), std::move(steps), platform::media::open_sound_file));
    return {};
}

// Blocks until the job threads have ended, since stopping raises their flags and then joins them.
// A job started afterwards is answered as cancelled. Without a service there is nothing to do.
void stop_transcriptions(App& app) {
    if (auto transcriptions = app.states().find<Transcriptions>()) transcriptions->stop();
}

void bind_transcribe_commands(App& app) {
    auto& commands = app.commands();
    commands.bind_later("transcribe_start", start, job_is_text());
    commands.bind("transcribe_cancel",
                  with_state<Transcriptions>("jobs",
                                             [](Invocation& in, Transcriptions& transcriptions) -> Outcome {
                                                 // True means the id was registered and its flag is
                                                 // now raised, not that the job has ended; the job
                                                 // still gives its own answer to transcribe_start.
                                                 return Answer(Json(transcriptions.cancel(in.text("job"))));
                                             }),
                  job_is_text());
    commands.bind("transcribe_authorize",
                  with_state<Transcriptions>("models", [](Invocation&, Transcriptions& transcriptions) -> Outcome {
                      return Answer(Json(permission(transcriptions.models())));
                  }));
    commands.bind("transcribe_support",
                  with_state<Transcriptions>("models", [](Invocation&, Transcriptions& transcriptions) -> Outcome {
                      const auto& cache = language_cache();
                      Json languages = Json::array();
                      for (const auto& l : cache.languages)
                          languages.push_back(Json{{"id", l.id}, {"name", l.name}, {"onDevice", true}});
                      // The default is null when the person's language is one the model does not
                      // know.
                      return Answer(Json{
                          {"permission", permission(transcriptions.models())},
                          {"defaultLanguage", cache.default_language ? Json(*cache.default_language) : Json(nullptr)},
                          {"languages", std::move(languages)}});
                  }));
}

}  // namespace vx::transcribe
