// What is on disk (from sizes alone) and taking it all off again.
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "common/log/log.hpp"
#include "desktop/src/models/downloads.hpp"
#include "desktop/src/models/manage.hpp"

namespace vx::models {
namespace {

auto logger() { return log::get("vestrolux_lib::models"); }

Json bundle_status(const Models& models, Bundle bundle) {
    std::uint64_t on_disk = 0;
    if (auto list = models.manifest().bundles.find(bundle); list != models.manifest().bundles.end())
        for (const auto& name : list->second)
            if (const auto* entry = find_entry(models.manifest(), name);
                entry && verified::file_matches_entry(models.folder(), *entry))
                on_disk += entry->bytes;
    Json status = Json::object();
    status["kept"] = bundle_on_disk(models, bundle);
    status["bytes"] = bundle_bytes(models.manifest(), bundle);
    status["onDisk"] = on_disk;
    return status;
}

}  // namespace

Json collect_models_status(const Models& models) {
    const auto& manifest = models.manifest();
    std::vector<const Entry*> present;
    for (const auto& entry : manifest.files)
        if (verified::file_matches_entry(models.folder(), entry)) present.push_back(&entry);
    // Shared files alone (the runtime a removal had to leave) are no models on disk.
    bool only_shared = true;
    for (const auto* entry : present)
        if (!is_shared_file(manifest, entry->download)) only_shared = false;
    std::uint64_t total = 0;
    if (!present.empty() && !manifest.bundles.empty() && !only_shared)
        for (const auto* entry : present) total += entry->bytes;
    Json status = Json::object();
    status["speech"] = bundle_status(models, Bundle::speech);
    status["subject"] = bundle_status(models, Bundle::subject);
    status["onDisk"] = total;
    return status;
}

Result<void> remove_bundle(Models& models) {
    std::lock_guard in_use(models.in_use_lock);
    const auto busy = failure(FailureKind::busy, "a model is in use; try again when it has finished");
    if (models.in_use > 0 || models.downloads().bundles.any_alive() || models.downloads().files.any_alive())
        return std::unexpected(busy);
    // Linux lets a mapped library be deleted, so whether the runtime is in use is this process's own
    // knowledge: a loaded runtime stays, and the next start finds it without models and removes it then.
    const bool runtime_loaded = models.config().runtime_loaded && models.config().runtime_loaded();
    bool told = false;
    for (const auto& entry : models.manifest().files) {
        const bool shared = is_shared_file(models.manifest(), entry.download);
        const auto path = model_file_path(models, entry.download);
        if (shared && runtime_loaded) {
            if (!told) logger()->info("models: the runtime is loaded; it stays until Vestrolux quits");
            told = true;
            continue;
        }
        if (::unlink(path.c_str()) == 0 || errno == ENOENT) continue;
        // A shared file the system will not let go (protected) also waits for the next start.
        if ((errno == EACCES || errno == EPERM) && shared) {
            logger()->warn("models: {} could not be removed ({}); it goes at the next start", entry.download,
                           os_failure(errno).message);
            continue;
        }
        return std::unexpected(os_failure(errno));
    }
    verified::sweep_partial_downloads(models.folder());
    ::rmdir(models.folder().c_str());
    logger()->info("models: removed");
    return {};
}

void remove_leftover_runtime(Models& models) {
    bool shared_present = false;
    bool model_present = false;
    for (const auto& entry : models.manifest().files) {
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::symlink_status(model_file_path(models, entry.download), error)))
            continue;
        (is_shared_file(models.manifest(), entry.download) ? shared_present : model_present) = true;
    }
    if (!shared_present || model_present) return;
    if (auto removed = remove_bundle(models); !removed)
        logger()->warn("models: the runtime left by Remove stays: {}", removed.error().message);
}

}  // namespace vx::models
