/*
 * Reads the model manifest from JSON, answers questions about its files and bundles, and keeps
 * count of the jobs that are using models. The manifest's names lead to entries through
 * `find_entry`, and the entries' recorded sizes decide whether a bundle is on disk. A job takes a
 * lease before it uses a bundle; the lease raises `in_use` under `in_use_lock` and lowers it again
 * when released. Destroying `Models` first stops its downloads.
 */
#include "desktop/src/models/models.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include "common/json/raw_json.hpp"
#include "common/result/result.hpp"
#include "desktop/src/models/downloads.hpp"
#include "desktop/src/verified/verified.hpp"

namespace vx::models {
namespace {

// Indexed by the value of `Bundle`, so the order here has to follow the enum.
constexpr std::string_view kWords[] = {"speech", "subject"};

using json::raw::Reader;
using Step = std::expected<void, std::string>;

// A word that names no bundle fails the whole manifest, with the reader's position in the message.
std::expected<std::map<Bundle, std::vector<std::string>>, std::string> read_bundles(Reader& reader) {
    std::map<Bundle, std::vector<std::string>> bundles;
    const auto member = [&](const std::string& word, Reader& at) -> Step {
        auto bundle = bundle_of_word(word);
        if (!bundle)
            return std::unexpected(at.error(fmt::format("unknown variant `{}`, expected `speech` or `subject`", word)));
        std::vector<std::string> names;
        const auto name = [&](std::size_t, Reader& element) -> Step {
            names.push_back(VX_TRY(json::raw::read_string(element, "a string")));
            return {};
        };
        VX_TRY_VOID(json::raw::read_elements(at, "a sequence", name));
        bundles[*bundle] = std::move(names);  // a word given twice: the later list wins
        return {};
    };
    VX_TRY_VOID(json::raw::read_members(reader, "a map", member));
    return bundles;
}

}  // namespace

std::string_view bundle_word(Bundle bundle) { return kWords[static_cast<std::size_t>(bundle)]; }

std::optional<Bundle> bundle_of_word(std::string_view word) {
    for (auto bundle : all_bundles)
        if (bundle_word(bundle) == word) return bundle;
    return std::nullopt;
}

// Keys other than the two known ones are read past and ignored. A second `files` or `bundles` is
// an error, unlike a repeated word inside `bundles`.
std::expected<ModelManifest, std::string> read_manifest(std::string_view text) {
    Reader reader(text);
    ModelManifest manifest;
    bool have_files = false;
    bool have_bundles = false;
    const auto member = [&](const std::string& key, Reader& at) -> Step {
        if (key == "files") {
            if (have_files) return std::unexpected(at.error("duplicate field `files`"));
            manifest.files = VX_TRY(verified::read_entries(at));
            have_files = true;
            return {};
        }
        if (key == "bundles") {
            if (have_bundles) return std::unexpected(at.error("duplicate field `bundles`"));
            manifest.bundles = VX_TRY(read_bundles(at));
            have_bundles = true;
            return {};
        }
        VX_TRY_VOID(at.value());
        return {};
    };
    VX_TRY_VOID(json::raw::read_members(reader, "struct ModelManifest", member));
    // Named at the manifest's closing brace, the last character read.
    const auto closing = reader.position() - 1;
    if (!have_files) return std::unexpected(reader.error_at("missing field `files`", closing));
    if (!have_bundles) return std::unexpected(reader.error_at("missing field `bundles`", closing));
    VX_TRY_VOID(reader.finish());
    return manifest;
}

// The pointer leads into `manifest.files` and holds only while that vector is unchanged.
const Entry* find_entry(const ModelManifest& manifest, std::string_view download) {
    for (const auto& entry : manifest.files)
        if (entry.download == download) return &entry;
    return nullptr;
}

// With speech listing a and r, and subject listing b and r, only r is shared. With a single
// bundle, each file it lists is shared.
bool is_shared_file(const ModelManifest& manifest, std::string_view download) {
    for (const auto& [bundle, names] : manifest.bundles)
        if (std::find(names.begin(), names.end(), download) == names.end()) return false;
    return true;
}

// A name listed twice is counted twice: entries of 100 and 40 bytes, the second listed twice, give
// 180.
std::uint64_t bundle_bytes(const ModelManifest& manifest, Bundle bundle) {
    auto list = manifest.bundles.find(bundle);
    if (list == manifest.bundles.end()) return 0;
    std::uint64_t total = 0;
    for (const auto& name : list->second)
        if (const auto* entry = find_entry(manifest, name)) total += entry->bytes;
    return total;
}

Models::Models(ModelsConfig config) : config_(std::move(config)), downloads_(std::make_unique<Downloads>()) {}

Models::~Models() { stop_downloads(); }

void Models::stop_downloads() {
    // Bundles go first because their threads start file downloads; once they have ended, they can
    // add no file behind the second call's back.
    verified::stop_and_wait(downloads_->bundles.alive());
    verified::stop_and_wait(downloads_->files.alive());
}

// A bundle the manifest does not list counts as present, and names without an entry are passed
// over, so neither makes `fetch_models` start a download.
bool bundle_on_disk(const Models& models, Bundle bundle) {
    auto list = models.manifest().bundles.find(bundle);
    if (list == models.manifest().bundles.end()) return true;
    for (const auto& name : list->second) {
        const auto* entry = find_entry(models.manifest(), name);
        if (entry && !verified::file_matches_entry(models.folder(), *entry)) return false;
    }
    return true;
}

std::filesystem::path model_file_path(const Models& models, std::string_view download) {
    return models.folder() / std::string(download);
}

Result<UniqueFd> open_model_file(const Models& models, std::string_view download) {
    const auto* entry = find_entry(models.manifest(), download);
    if (!entry)
        return std::unexpected(failure(FailureKind::invalid, fmt::format("{} is not a listed model file", download)));
    return verified::open_checked(models.folder(), *entry);
}

ModelLease& ModelLease::operator=(ModelLease&& other) noexcept {
    if (this != &other) {
        // The lease held so far is given back first, or its count would never come down. The
        // moved-from lease is left empty, and its own release then does nothing.
        release();
        models_ = std::move(other.models_);
    }
    return *this;
}

ModelLease::~ModelLease() { release(); }

void ModelLease::release() {
    if (!models_) return;
    {
        std::lock_guard lock(models_->in_use_lock);
        if (models_->in_use > 0) --models_->in_use;
    }
    // Outside the lock on purpose: this may drop the last reference and destroy `Models` together
    // with the mutex.
    models_.reset();
}

std::optional<ModelLease> lease_model(Models& models, Bundle bundle) {
    // Held over both the disk check and the count. `remove_bundle` keeps the same lock while it
    // deletes, so the files cannot go between the two steps.
    std::lock_guard lock(models.in_use_lock);
    if (!bundle_on_disk(models, bundle)) return std::nullopt;
    ++models.in_use;
    return ModelLease(models.shared_from_this());
}

}  // namespace vx::models
