#pragma once
// What the program hands the window shell: its pages, its policy (security policy, capability, opener
// and asset scopes), its name and version, and its handling of command calls and window events.
#include <filesystem>
#include <functional>
#include <memory>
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

class ProgramPolicy final : public platform::shell::PagePolicy {
public:
    // `grant` replaces the capability when given (test programs).
    ProgramPolicy(std::shared_ptr<const config::AssetScope> assets, OperationGrant grant)
        : assets_(std::move(assets)), grant_(std::move(grant)) {}

    std::string content_security_policy(std::optional<std::string_view> media_origin) const override;
    bool operation_granted(std::string_view operation, std::string_view label) const override;
    bool opener_allows(std::string_view url) const override;
    bool asset_allowed(const std::filesystem::path& path) const override;

private:
    std::shared_ptr<const config::AssetScope> assets_;
    OperationGrant grant_;
};

platform::shell::Embedder shell_embedder(App& app, const RunOptions& options);

}  // namespace vx::program
