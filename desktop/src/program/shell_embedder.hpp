#pragma once
// What the program hands the window shell: its pages, its policy (security policy, capability, opener
// and asset scopes), its name and version, and its handling of command calls and window events.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/src/config/config.hpp"
#include "desktop/src/core/app.hpp"
#include "desktop/src/program/run.hpp"
#include "platform/shell/embedder.hpp"

namespace vx::program {

// The pages compiled into the program.
class EmbeddedPages final : public platform::shell::PageSource {
public:
    std::optional<platform::shell::Page> find(std::string_view path) const override;
};

// The files of one folder (test programs' fixture pages); a folder answers its index.html.
class FolderPages final : public platform::shell::PageSource {
public:
    explicit FolderPages(std::filesystem::path root) : root_(std::move(root)) {}
    std::optional<platform::shell::Page> find(std::string_view path) const override;

private:
    std::filesystem::path root_;
};

using OperationGrant = std::function<bool(std::string_view operation, std::string_view label)>;
// Whether a page may send an event (`to` empty: to every window).
using EventGate =
    std::function<bool(std::string_view event, std::string_view from, std::optional<std::string_view> to)>;

class ProgramPolicy final : public platform::shell::PagePolicy {
public:
    // `grant` replaces the capability when given (test programs). Pages reach `product_server` for
    // usage events; `events` judges which page may send which event.
    ProgramPolicy(std::shared_ptr<const config::AssetScope> assets, OperationGrant grant,
                  std::string product_server = {}, EventGate events = {})
        : assets_(std::move(assets)),
          grant_(std::move(grant)),
          product_server_(std::move(product_server)),
          events_(std::move(events)) {}

    std::string content_security_policy(std::optional<std::string_view> media_origin) const override;
    bool operation_granted(std::string_view operation, std::string_view label) const override;
    bool opener_allows(std::string_view url) const override;
    bool asset_allowed(const std::filesystem::path& path) const override;
    bool event_allowed(std::string_view event, std::string_view from,
                       std::optional<std::string_view> to) const override;

private:
    std::shared_ptr<const config::AssetScope> assets_;
    OperationGrant grant_;
    std::string product_server_;
    EventGate events_;
};

platform::shell::Embedder shell_embedder(App& app, const RunOptions& options);

}  // namespace vx::program
