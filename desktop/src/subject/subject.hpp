#pragma once
// Subject masks: which pixels of a picture belong to its foreground subject, found on this computer by
// the subject model and kept as PNG files in the masks folder, one per picture version.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/fd/unique_fd.hpp"
#include "common/result/result.hpp"
#include "desktop/src/core/app.hpp"
#include "desktop/src/models/models.hpp"

namespace vx::subject {

inline constexpr std::string_view kLogTarget = "vestrolux_lib::subject";
inline constexpr std::string_view kRuntimeFile = models::runtime_file;
inline constexpr std::string_view kModelFile = models::subject_model_file;
// A picture of more pixels is refused from its header: its mask and PNG would be made at full size.
// 3840 x 32767 still fits.
inline constexpr std::uint64_t kMaxPicturePixels = std::uint64_t{1} << 28;

// What mask making needs of the downloaded models. The program registers `masks_models` over its
// `Models` as a managed state; tests give their own. Any thread.
class SubjectModels {
public:
    virtual ~SubjectModels() = default;
    // Keeps the subject bundle on disk until the answer is dropped (a removal waits for it);
    // `download` "the subject model is not on this PC yet" when the bundle is not on disk.
    virtual Result<std::shared_ptr<void>> lease_subject() = 0;
    // Whether the model manifest lists a file of this name.
    virtual bool lists(std::string_view file) const = 0;
    // The listed file, opened once its bytes are proven to be the expected ones.
    virtual Result<UniqueFd> open_checked(std::string_view file) = 0;
};

// The blocking body of `subject_mask`: the path of the picture's mask PNG, nothing when it holds no
// subject, or a failure. `name` is the media name the page gave, `picture` its resolved path.
Result<std::optional<std::filesystem::path>> make_subject_mask(const std::filesystem::path& masks_folder,
                                                               SubjectModels& models,
                                                               const std::filesystem::path& picture,
                                                               const std::string& name);

// Whether the model's answer has the size of a mask: 1024 x 1024 values, and its last one or two
// dimensions (where it has them) 1024.
bool alphas_fit(std::size_t values, std::span<const std::int64_t> shape);

// The subject bundle of the program's models: its lease, listed files and checked opens.
std::shared_ptr<SubjectModels> masks_models(std::shared_ptr<models::Models> models);

void bind_subject_commands(App& app);

}  // namespace vx::subject
