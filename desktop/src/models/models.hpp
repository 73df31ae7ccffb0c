#pragma once
// The on-device models: the manifest built into the program, the two bundles a person can download
// ("speech", "subject"), and the process-wide `Models` state that the model commands, the download
// threads and the model jobs share.
//
// `Models` is made once at set-up and lives until exit. Its manifest, folder and remote never change;
// everything else sits behind its own lock. Lock order where two nest: the in-use lock before a
// download map's lock, the per-bundle download map before the cancel-flag map.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fd/unique_fd.hpp"
#include "common/result/result.hpp"
#include "desktop/src/verified/verified.hpp"

namespace vx::models {

using verified::Entry;

enum class Bundle : std::uint8_t { speech = 0, subject = 1 };
inline constexpr Bundle all_bundles[] = {Bundle::speech, Bundle::subject};
std::string_view bundle_word(Bundle bundle);
std::optional<Bundle> bundle_of_word(std::string_view word);

// The files model jobs load by name.
inline constexpr std::string_view runtime_file = "onnxruntime-1.31.1-linux-x64.so";
inline constexpr std::string_view subject_model_file = "ben2-v1-fp16.onnx";

struct ModelManifest {
    std::vector<Entry> files;  // manifest order
    std::map<Bundle, std::vector<std::string>> bundles;
};

// The manifest this build carries.
std::string_view builtin_manifest_text();
// {"files": [...], "bundles": {"speech": [...], "subject": [...]}}; the failure is the reader's text
// with its line and column.
std::expected<ModelManifest, std::string> read_manifest(std::string_view text);

// The first entry named `download`, or null.
const Entry* find_entry(const ModelManifest& manifest, std::string_view download);
// Whether every bundle lists the name (an empty bundle map: every file is shared).
bool is_shared_file(const ModelManifest& manifest, std::string_view download);
// The expected size of the bundle: names without an entry add 0.
std::uint64_t bundle_bytes(const ModelManifest& manifest, Bundle bundle);

// What `models://progress` carries.
struct ModelsProgress {
    Bundle bundle;
    std::uint64_t received = 0;
    std::uint64_t total = 0;
};

struct ModelsConfig {
    ModelManifest manifest;
    std::filesystem::path folder;  // "models" in the app data folder; made by the first download
    verified::Remote remote;
    std::function<void(const ModelsProgress&)> progress;  // may be empty
    std::function<std::chrono::steady_clock::time_point()> monotonic;  // empty: the steady clock
    // Whether this process has loaded the runtime library from the folder; empty: it has not.
    std::function<bool()> runtime_loaded;
};

class Downloads;  // the running bundle and file downloads (models/fetch.cpp)

class Models : public std::enable_shared_from_this<Models> {
public:
    explicit Models(ModelsConfig config);
    // Stops and joins every download still running (their .part files are deleted).
    ~Models();
    Models(const Models&) = delete;
    Models& operator=(const Models&) = delete;

    const ModelManifest& manifest() const { return config_.manifest; }
    const std::filesystem::path& folder() const { return config_.folder; }
    const verified::Remote& remote() const { return config_.remote; }
    const ModelsConfig& config() const { return config_; }
    Downloads& downloads() const { return *downloads_; }

    // Exit: aborts every download and waits for its thread, each leaving no .part behind.
    void stop_downloads();

    // The count of running model jobs, under the in-use lock.
    std::mutex in_use_lock;
    std::uint64_t in_use = 0;

private:
    ModelsConfig config_;
    std::unique_ptr<Downloads> downloads_;
};

// Whether every listed file of the bundle is present with its recorded size (contents not read).
bool bundle_on_disk(const Models& models, Bundle bundle);

// The hold of one running model job on its bundle: while any lease lives, `models_remove` answers busy.
class ModelLease {
public:
    ModelLease(ModelLease&& other) noexcept = default;
    ModelLease& operator=(ModelLease&& other) noexcept;
    ModelLease(const ModelLease&) = delete;
    ModelLease& operator=(const ModelLease&) = delete;
    ~ModelLease();

    Models& models() const { return *models_; }

private:
    friend std::optional<ModelLease> lease_model(Models& models, Bundle bundle);
    explicit ModelLease(std::shared_ptr<Models> models) : models_(std::move(models)) {}
    void release();
    std::shared_ptr<Models> models_;
};

// A lease when the bundle is on disk; nothing otherwise (the job then fails as "not on this PC yet").
// `models` must be owned by a shared_ptr (the registered state is).
std::optional<ModelLease> lease_model(Models& models, Bundle bundle);

// Opens a listed model file of the models folder for loading, proven to be the manifest's file
// (`verified::open_checked`): `invalid` "{} is not a listed model file" for a name the manifest lacks,
// `verify` "{} is not the expected file" (the file is then deleted), `io` when it cannot be read.
Result<UniqueFd> open_model_file(const Models& models, std::string_view download);
// "models/<download>" in the models folder.
std::filesystem::path model_file_path(const Models& models, std::string_view download);

}  // namespace vx::models
