/*
 * Answers a request for a picture's subject mask with the path of a PNG, or with nothing when no
 * subject was found. Both answers are kept on disk, the second as an empty marker file, under a
 * key made from the picture's name, size and modification time. A request without a kept answer
 * takes a process-wide lock, scales the picture to the model's square input, runs the model and
 * judges its mask. Only an accepted mask is enlarged to the picture's size and written. The
 * command layer at the end finds the shared state and turns the result into JSON.
 */
#include "desktop/src/subject/subject.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/log/log.hpp"
#include "desktop/src/exchange/masks.hpp"
#include "desktop/src/media/names.hpp"
#include "desktop/src/onnx/onnx.hpp"
#include "desktop/src/subject/refine.hpp"
#include "platform/image/decode.hpp"

namespace vx::subject {
namespace {

constexpr std::uint32_t kSide = 1024;
constexpr std::size_t kPlane = std::size_t{kSide} * kSide;

// At most one mask is computed at a time: each takes a model and a few hundred MiB.
std::mutex g_mask_lock;

bool is_plain_file(const std::filesystem::path& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Two layers of optional: the outer one is empty when nothing is known yet, the inner one when the
// marker says that the picture has no subject. The PNG is looked for first, so it wins if both
// files exist.
std::optional<Result<std::optional<std::filesystem::path>>> cached(const std::filesystem::path& png,
                                                                   const std::filesystem::path& none) {
    if (is_plain_file(png)) return std::optional<std::filesystem::path>(png);
    if (is_plain_file(none)) return std::optional<std::filesystem::path>();
    return std::nullopt;
}

CommandFailure unreadable(std::string_view why) {
    return failure(FailureKind::invalid, fmt::format("the picture could not be read ({})", why));
}

struct Picture {
    platform::image::PictureSize size;
    std::vector<float> planes;  // red, green, blue planes of kSide x kSide, byte / 255
};

// The pixels reach the scaler while the file is decoded, so `finish` comes after the decode has
// succeeded. The size handed back is the picture's own, which the mask is later enlarged to.
Result<Picture> read_picture(const std::filesystem::path& path) {
    platform::image::AreaScaler scaler(kSide, kSide);
    auto size = platform::image::decode_rgb(path, scaler, kMaxPicturePixels);
    if (!size) return std::unexpected(unreadable(size.error()));
    if (size->width == 0 || size->height == 0)
        return std::unexpected(failure(FailureKind::invalid, "the picture is empty"));
    const auto rgb = scaler.finish();
    Picture picture{.size = *size, .planes = std::vector<float>(kPlane * 3)};
    // From interleaved bytes to one plane per colour: the green of pixel 5 moves from rgb[16] to
    // planes[1048576 + 5].
    for (std::size_t i = 0; i < kPlane; ++i)
        for (std::size_t c = 0; c < 3; ++c)
            picture.planes[c * kPlane + i] = static_cast<float>(rgb[i * 3 + c]) / 255.0f;
    return picture;
}

Result<void> require_listed(const SubjectModels& models, std::string_view file) {
    if (models.lists(file)) return {};
    return std::unexpected(failure(FailureKind::invalid, fmt::format("{} is not a listed model file", file)));
}

// Steps that need the model: from the picture to the 1024 x 1024 mask bytes.
Result<std::vector<std::uint8_t>> run_model(SubjectModels& models, Picture& picture) {
    // Each file must be in the manifest before it is opened, and the runtime has to be up before a
    // session can load the model.
    VX_TRY_VOID(require_listed(models, kRuntimeFile));
    VX_TRY_VOID(onnx::onnx_environment([&] { return models.open_checked(kRuntimeFile); }));
    VX_TRY_VOID(require_listed(models, kModelFile));
    const auto model_file = VX_TRY(models.open_checked(kModelFile));
    auto session = VX_TRY(onnx::Session::load(model_file.get(), onnx::model_threads()));
    // Batch, channels, height, width: 1 x 3 x 1024 x 1024 is exactly the length of `planes`.
    static constexpr std::int64_t kShape[] = {1, 3, kSide, kSide};
    auto output = VX_TRY(session.run("pixel_values", picture.planes, kShape, "alphas"));
    if (!output) return std::unexpected(onnx::model_run_error("BEN2 gave no mask"));
    if (!alphas_fit(output->values.size(), output->shape))
        return std::unexpected(
            onnx::model_run_error(fmt::format("BEN2 answered a mask of [{}]", fmt::join(output->shape, ", "))));
    return quantize_mask(output->values);
}

// Whole milliseconds: 12 s and 345678901 ns give 12345. A time before 1970 counts as 0, since the
// cast to unsigned would wrap it to a huge number.
std::uint64_t modified_ms(const struct stat& info) {
    if (info.st_mtim.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 +
           static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 1'000'000;
}

// The file stays empty, because its existence is the whole message; `cached` never opens it.
Result<void> create_marker(const std::filesystem::path& path) {
    const UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!file) return std::unexpected(os_failure(errno));
    return {};
}

}  // namespace

// The count fixes the product and the last two dimensions fix the layout, so leading ones can only
// be 1: [1, 1, 1024, 1024] and [1024, 1024] pass, while [1, 1, 512, 2048] has the right count and
// is refused.
bool alphas_fit(std::size_t values, std::span<const std::int64_t> shape) {
    if (values != kPlane) return false;
    const auto rank = shape.size();
    if (rank >= 1 && shape[rank - 1] != kSide) return false;
    if (rank >= 2 && shape[rank - 2] != kSide) return false;
    return true;
}

Result<std::optional<std::filesystem::path>> make_subject_mask(const std::filesystem::path& masks_folder,
                                                               SubjectModels& models,
                                                               const std::filesystem::path& picture_path,
                                                               const std::string& name) {
    if (!media::is_media_name(name)) return std::unexpected(media::not_a_media_name(name));
    struct stat info{};
    if (::stat(picture_path.c_str(), &info) != 0) return std::unexpected(os_failure(errno));
    const auto key = exchange::mask_key(name, static_cast<std::uint64_t>(info.st_size), modified_ms(info));
    const auto png = masks_folder / (key + ".png");
    const auto none = masks_folder / (key + ".none");
    // Asked before locking, so that a kept answer need not wait for another picture's model run.
    if (auto answer = cached(png, none)) return *answer;

    const std::lock_guard lock(g_mask_lock);
    // Another request may have made this very mask while this one waited for the lock.
    if (auto answer = cached(png, none)) return *answer;

    // Held while the model is in use; an early error return releases it too.
    auto lease = VX_TRY(models.lease_subject());
    const auto started = std::chrono::steady_clock::now();
    const auto before = onnx::process_memory_mb();
    auto picture = VX_TRY(read_picture(picture_path));
    Mask mask{.data = VX_TRY(run_model(models, picture)), .width = kSide, .height = kSide};
    // Judged at the model's size, where each grid cell covers 4 x 4 pixels, so a rejected mask is
    // never enlarged.
    const auto judgement = threshold_mask(mask);
    const bool subject = holds_subject(judgement);
    const auto after = onnx::process_memory_mb();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    log::get(kLogTarget)
        ->info(
            "subject: {}x{} in {:.1f} s, cover {:.1f}%, straight {}%, {}; working set {} MB before, {} MB after, peak {} MB",
            picture.size.width, picture.size.height, seconds, judgement.cover * 100.0f, judgement.straight * 100.0f,
            subject ? "a subject" : "none", before.now, after.now, after.peak);
    if (subject) mask = resize_mask(mask, picture.size.width, picture.size.height);
    lease.reset();

    // Comes after the model run, so a failed run leaves the folder untouched, and before the new
    // file, because it goes by name and not by key.
    VX_TRY_VOID(exchange::remove_mask_files(masks_folder, name));
    if (!subject) {
        VX_TRY_VOID(create_marker(none));
        return std::optional<std::filesystem::path>();
    }
    // Lookups outside the lock may happen at any moment. The PNG is therefore written under a name
    // they don't look for and renamed within the same folder, so they find it complete or not at
    // all.
    const auto partial = masks_folder / (key + ".png.partial");
    VX_TRY_VOID(write_mask_png(partial, mask));
    if (::rename(partial.c_str(), png.c_str()) != 0) return std::unexpected(os_failure(errno));
    return std::optional<std::filesystem::path>(png);
}

namespace {

Outcome subject_mask(Invocation& in, media::MediaDir& dir) {
    const auto masks = in.app().states().find<exchange::MasksDir>();
    if (!masks) return std::unexpected(unmanaged_state(in, "masks"));
    const auto models = in.app().states().find<SubjectModels>();
    if (!models) return std::unexpected(unmanaged_state(in, "models"));
    const auto file = in.text("file");
    auto path = VX_TRY(media::resolve_media_path(dir, file));
    if (!is_plain_file(path))
        return std::unexpected(failure(FailureKind::invalid, fmt::format("no such file: {}", file)));
    auto made = VX_TRY(make_subject_mask(masks->folder, *models, path, file));
    // JSON null means that the picture was examined and has no subject; failures travel as errors.
    if (!made) return Json(nullptr);
    return Json(made->string());
}

}  // namespace

namespace {

// The program's models as the mask maker sees them: the subject bundle's lease and its checked files.
class ProgramModels final : public SubjectModels {
public:
    explicit ProgramModels(std::shared_ptr<models::Models> models) : models_(std::move(models)) {}
    Result<std::shared_ptr<void>> lease_subject() override {
        auto lease = models::lease_model(*models_, models::Bundle::subject);
        if (!lease) return std::unexpected(failure(FailureKind::download, "the subject model is not on this PC yet"));
        // The shared pointer to void hides the lease's type but still runs its destructor when the
        // last holder lets go.
        return std::shared_ptr<void>(std::make_shared<models::ModelLease>(std::move(*lease)));
    }
    bool lists(std::string_view file) const override {
        return models::find_entry(models_->manifest(), file) != nullptr;
    }
    Result<UniqueFd> open_checked(std::string_view file) override { return models::open_model_file(*models_, file); }

private:
    std::shared_ptr<models::Models> models_;
};

}  // namespace

std::shared_ptr<SubjectModels> masks_models(std::shared_ptr<models::Models> models) {
    return std::make_shared<ProgramModels>(std::move(models));
}

void bind_subject_commands(App& app) {
    app.commands().bind("subject_mask", with_state<media::MediaDir>("dir", subject_mask));
}

}  // namespace vx::subject
