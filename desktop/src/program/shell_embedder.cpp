/*
 * Assembles what the window shell calls back into: a page source, a policy and a set of callbacks.
 * Run options replace the configured defaults where given, and a page root selects files on disk
 * instead of the embedded pages. The callbacks hold the App by reference, so it must outlive the
 * embedder and the jobs posted to its pool.
 */
#include "desktop/src/program/shell_embedder.hpp"

#include <fstream>
#include <iterator>

#include <asio/post.hpp>

#include "common/text/text.hpp"
#include "desktop/src/ai_bridge/page_events.hpp"
#include "desktop/src/appearance/wiring.hpp"
#include "desktop/src/assets/assets.hpp"
#include "desktop/src/exchange/exchange.hpp"
#include "desktop/src/media/folder.hpp"
#include "desktop/src/program/core_commands.hpp"
#include "desktop/src/program/run_events.hpp"
#include "desktop/src/program/shell_commands.hpp"
#include "desktop/src/program/window_events.hpp"
#include "platform/shell/ipc.hpp"

namespace vx::program {

using platform::shell::Embedder;
using platform::shell::LoadPhase;
using platform::shell::Page;
using platform::shell::WindowEvent;

// Passes on whatever assets::serve answers, so this source never returns nullopt, unlike the
// folder one.
std::optional<Page> EmbeddedPages::find(std::string_view path) const {
    auto served = assets::serve(path);
    return Page{std::move(served.content_type), std::move(served.body), served.is_html};
}

std::optional<Page> FolderPages::find(std::string_view path) const {
    // Decoding comes before the `..` check below, so `%2e%2e` is recognised as `..` too; a path
    // that cannot be decoded counts as not found.
    auto decoded = text::percent_decode(path);
    if (!decoded) return std::nullopt;
    // The leading slash has to go: joining an absolute path to `root_` would replace the root.
    // `/docs/a.html` becomes `docs/a.html`.
    std::filesystem::path relative = std::filesystem::path(*decoded).relative_path();
    for (const auto& part : relative) {
        if (part == "..") return std::nullopt;
    }
    auto file = root_ / relative;
    std::error_code error;
    // The error_code overload does not throw, so a missing path falls through to the failed open
    // below and gives nullopt. A request for `/docs`, when that is a folder, reads
    // `docs/index.html`.
    if (std::filesystem::is_directory(file, error)) file /= "index.html";
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    Page page;
    page.body.assign(std::istreambuf_iterator<char>(in), {});
    page.content_type = std::string(platform::shell::content_type_for(file.filename().string()));
    // Only the exact extension `.html` marks a document; `.HTML` or `.htm` does not.
    page.is_document = file.extension() == ".html";
    return page;
}

std::string ProgramPolicy::content_security_policy(std::optional<std::string_view> media_origin) const {
    return config::content_security_policy(media_origin, product_server_);
}

bool ProgramPolicy::operation_granted(std::string_view operation, std::string_view label) const {
    // A given grant decides alone; the configured capability is not consulted as well.
    return grant_ ? grant_(operation, label) : config::operation_granted(operation, label);
}

bool ProgramPolicy::opener_allows(std::string_view url) const { return config::opener_allows(url); }

// Without an asset scope every path is refused.
bool ProgramPolicy::asset_allowed(const std::filesystem::path& path) const { return assets_ && assets_->allows(path); }

bool ProgramPolicy::event_allowed(std::string_view event, std::string_view from,
                                  std::optional<std::string_view> to) const {
    return !events_ || events_(event, from, to);
}

Embedder shell_embedder(App& app, const RunOptions& options) {
    const auto& info = config::app_info();
    const auto product_server = options.update_server.value_or(std::string(config::product_server()));
    Embedder embedder;
    if (options.page_root) embedder.pages = std::make_shared<FolderPages>(*options.page_root);
    else embedder.pages = std::make_shared<EmbeddedPages>();
    embedder.policy = std::make_shared<ProgramPolicy>(
        app.states().find<config::AssetScope>(), options.operation_granted, product_server,
        [&app](std::string_view event, std::string_view from, std::optional<std::string_view> to) {
            return ai_bridge::page_may_send(app, event, from, to);
        });
    const auto drive = options.google_drive_client.value_or(config::google_drive_client());
    embedder.page_globals = {{"productServer", product_server},
                             {"googleDriveClientId", drive.client_id},
                             {"googleDriveClientSecret", drive.client_secret}};
    embedder.identity = {std::string(info.product_name), std::string(info.version), std::string(info.identifier)};
    embedder.command = command_handler(app);
    // The event goes on by reference because on_window_event sets `prevent_close` on it, which is
    // how a close gets held back.
    embedder.window_event = [&app](WindowEvent& event) { on_window_event(app, event); };
    // Every phase reaches on_page_load; the appearance is applied only once loading has finished,
    // and after that handler.
    embedder.page_load = [&app](std::string_view label, LoadPhase phase) {
        on_page_load(app, label, phase);
        if (phase == LoadPhase::finished) appearance::on_page_loaded(app, label);
    };
    embedder.folder_picked = [&app](const std::string& folder) { media::remember_picked_folder(app, folder); };
    // Takes the same route as Quit in the tray, so the quitting flag is set before windows start
    // to close.
    embedder.terminate = [&app] { request_program_exit(app, 0); };
    // Showing a file waits on the file manager (up to its time limit): never on the main thread.
    embedder.reveal_item = [&app](const std::string& path, std::function<void(std::optional<std::string>)> answer) {
        // The job copies the path and owns `answer`, since both must outlast this call. The answer
        // is given on a pool thread: nullopt means the file was shown, a text is the error
        // message.
        asio::post(app.pool(), [&app, path, answer = std::move(answer)] {
            auto shown = exchange::reveal_item_for_page(app, path);
            answer(shown ? std::nullopt : std::optional<std::string>(shown.error().message));
        });
    };
    return embedder;
}

}  // namespace vx::program
