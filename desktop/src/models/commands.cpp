#include <fmt/format.h>

#include "common/log/log.hpp"
#include "desktop/src/config/config.hpp"
#include "desktop/src/models/downloads.hpp"
#include "desktop/src/models/manage.hpp"
#include "desktop/src/models/setup.hpp"
#include "desktop/src/onnx/onnx.hpp"

namespace vx::models {
namespace {

Outcome answer_null(Result<void> done) {
    if (!done) return std::unexpected(Refusal(std::move(done).error()));
    return Answer(Json(nullptr));
}

// The argument reader knows the two words: another word is refused before the body runs.
ArgumentChecks bundle_check() {
    return {{"bundle", [](const Json& value) -> std::optional<std::string> {
                 const auto& word = value.get_ref<const std::string&>();
                 if (bundle_of_word(word)) return std::nullopt;
                 return fmt::format("unknown variant `{}`, expected `speech` or `subject`", word);
             }}};
}

Bundle bundle_argument(Invocation& in) { return *bundle_of_word(in.text("bundle")); }

}  // namespace

std::string_view model_server(std::string_view product_server) {
    auto host = product_server;
    if (const auto scheme = host.find("://"); scheme != std::string_view::npos) host.remove_prefix(scheme + 3);
    host = host.substr(0, host.find_first_of("/:"));
    while (host.ends_with('.')) host.remove_suffix(1);
    return host.empty() || host == "invalid" || host.ends_with(".invalid") ? std::string_view() : product_server;
}

Result<std::shared_ptr<Models>> open_models(App& app) {
    const auto* test = app.states().find<verified::TestSources>().get();
    auto text = test && test->models_manifest ? std::string_view(*test->models_manifest) : builtin_manifest_text();
    auto manifest = read_manifest(text);
    if (!manifest) return std::unexpected(failure(FailureKind::json, manifest.error()));
    ModelsConfig config{
        .manifest = std::move(*manifest),
        .folder = app.paths().roaming / "models",
        .remote = verified::remote_for(model_server(config::product_server()), test, "/api/desktop/models", "models"),
        .progress =
            [&app](const ModelsProgress& progress) {
                app.emit("models://progress", {{"bundle", bundle_word(progress.bundle)},
                                               {"received", progress.received},
                                               {"total", progress.total}});
            },
        .monotonic = {},
        .runtime_loaded = [] { return onnx::runtime_loaded(); },
    };
    verified::sweep_partial_downloads(config.folder);
    return std::make_shared<Models>(std::move(config));
}

Result<void> setup_models(App& app) {
    auto models = VX_TRY(open_models(app));
    remove_leftover_runtime(*models);
    app.states().manage_if_absent<Models>(std::move(models));
    return {};
}

void stop_model_downloads(App& app) {
    if (auto models = app.states().find<Models>()) models->stop_downloads();
}

void bind_models_commands(App& app) {
    auto& commands = app.commands();
    commands.bind("models_status", with_state<Models>("models", [](Invocation&, Models& models) -> Outcome {
                      return Answer(collect_models_status(models));
                  }));
    commands.bind("models_fetch",
                  with_state<Models>("models",
                                     [](Invocation& in, Models& models) -> Outcome {
                                         return answer_null(fetch_models(models, bundle_argument(in)));
                                     }),
                  bundle_check());
    commands.bind("models_cancel",
                  with_state<Models>("models",
                                     [](Invocation& in, Models& models) -> Outcome {
                                         return Answer(Json(cancel_models(models, bundle_argument(in))));
                                     }),
                  bundle_check());
    commands.bind("models_remove", with_state<Models>("models", [](Invocation&, Models& models) -> Outcome {
                      return answer_null(remove_bundle(models));
                  }));
}

}  // namespace vx::models
