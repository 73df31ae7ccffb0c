// Masks made with the real runtime and stand-in models (see make_fixtures.py): the white disc on
// black in every picture format, pictures without a subject, and each way the model or the picture
// can fail.
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>

#include <future>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/src/core/dispatch.hpp"
#include "desktop/src/exchange/masks.hpp"
#include "desktop/src/media/names.hpp"
#include "desktop/src/onnx/onnx.hpp"
#include "desktop/src/subject/subject.hpp"
#include "tests/support/files.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::subject {
namespace {

namespace fs = std::filesystem;
// VX_SUBJECT_FIXTURES has to be defined by the build as a path string, as must
// VX_ONNX_RUNTIME_FILE further down.
const fs::path kFixtures = VX_SUBJECT_FIXTURES;

// A models folder as the bundles leave it: the runtime and one of the stand-in models under the
// manifest's names. Opens are counted, so a cached answer can be told from a computed one.
class FolderModels : public SubjectModels {
public:
    explicit FolderModels(fs::path folder) : folder_(std::move(folder)) {}

    // The lease is a shared_ptr that holds no object, only a deleter. The standard runs that
    // deleter for a null pointer too, so leases_held drops when the last copy goes. The lease
    // itself tests false in a condition, and as the deleter captures this, it must not outlive the
    // FolderModels.
    Result<std::shared_ptr<void>> lease_subject() override {
        // Returning before the increment keeps leases_held at 0 for a refused lease, which the
        // failure test checks.
        if (!on_disk) return std::unexpected(failure(FailureKind::download, "the subject model is not on this PC yet"));
        ++leases_held;
        return std::shared_ptr<void>(nullptr, [this](void*) { --leases_held; });
    }
    bool lists(std::string_view file) const override { return listed.contains(std::string(file)); }
    // Checks nothing despite its name: it counts the call and opens the file. The count goes up
    // before the open, so a failed open is counted as well. A name missing from the listed set is
    // still opened here, which leaves that refusal to the code under test.
    Result<UniqueFd> open_checked(std::string_view file) override {
        ++opens[std::string(file)];
        // Without O_NOFOLLOW the open goes through the symlinks that the fixture places in the
        // models folder.
        UniqueFd opened(::open((folder_ / file).c_str(), O_RDONLY | O_CLOEXEC));
        if (!opened) return std::unexpected(os_failure(errno));
        return opened;
    }

    bool on_disk = true;
    // Both names are listed at first; a failure case erases one of them to get the "not a listed
    // model file" answer.
    std::set<std::string> listed{std::string(kRuntimeFile), std::string(kModelFile)};
    std::map<std::string, int> opens;
    // Atomic because the last copy of a lease may be dropped on another thread than the one that
    // took it.
    std::atomic<int> leases_held{0};

private:
    fs::path folder_;
};

class SubjectMask : public testing::Test {
public:
    // The models folder must exist before use_runtime and use_model, which create links inside it.
    // Each test starts with the mean.onnx model and a working runtime, and swaps either one by
    // linking again.
    void SetUp() override {
        fs::create_directories(models_folder());
        fs::create_directories(masks());
        use_runtime(VX_ONNX_RUNTIME_FILE);
        use_model("mean.onnx");
    }
    fs::path models_folder() const { return folder_.path() / "models"; }
    fs::path masks() const { return folder_.path() / "subject-masks"; }
    void link(const fs::path& target, std::string_view name) {
        // create_symlink fails when the name is taken, so the old link goes first. remove deletes
        // the link and not its target, and a name that does not exist yet is no error, as on the
        // first call from SetUp.
        fs::remove(models_folder() / name);
        fs::create_symlink(target, models_folder() / name);
    }
    void use_runtime(const fs::path& file) { link(file, kRuntimeFile); }
    void use_model(std::string_view fixture) { link(kFixtures / fixture, kModelFile); }
    // Rebuilds the key the masks are filed under from the picture's name, size and modification
    // time, so a test can predict the exact file name. The picture must not be written between
    // making the mask and calling this, or the keys differ.
    std::string key_of(const fs::path& picture, const std::string& name) const {
        struct stat info{};
        ::stat(picture.c_str(), &info);
        // Whole milliseconds, with the rest cut off: 1700000000 s and 123456789 ns give
        // 1700000000123.
        const auto ms = static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
        return exchange::mask_key(name, static_cast<std::uint64_t>(info.st_size), ms);
    }
    // The fixture's file name serves both as the path to read and as the name that goes into the
    // key.
    auto mask_of(const std::string& fixture) {
        return make_subject_mask(masks(), models_, kFixtures / fixture, fixture);
    }
    bool masks_empty() const { return fs::is_empty(masks()); }

    // Must stay the first of these three members: log_ and models_ are initialised from its path,
    // and members are destroyed in reverse order, so the folder outlives both.
    test::TempFolder folder_{"vx-subject"};
    test::LogCapture log_{folder_.path()};
    FolderModels models_{models_folder()};
};

// The defaults stand for a file that could not be opened: width 0 fails the size check before a
// pixel is looked up.
struct ReadMask {
    png_uint_32 width = 0, height = 0;
    int colour = -1, depth = -1;
    std::vector<std::uint8_t> pixels;  // grey, alpha
    // Two bytes a pixel, with alpha second. In a 1920 wide mask, (960, 540) is byte (540 * 1920 +
    // 960) * 2 + 1 = 2075521. Coordinates are not checked, so they must lie inside the mask.
    std::uint8_t alpha(std::uint32_t x, std::uint32_t y) const { return pixels[(std::size_t{y} * width + x) * 2 + 1]; }
};

ReadMask read_mask(const fs::path& path) {
    ReadMask mask;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return mask;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_read_info(png, info);
    mask.width = png_get_image_width(png, info);
    mask.height = png_get_image_height(png, info);
    mask.colour = png_get_color_type(png, info);
    mask.depth = png_get_bit_depth(png, info);
    // Room for 8-bit grey with alpha, two bytes a pixel: 1920 x 1080 takes 4147200 bytes.
    mask.pixels.resize(std::size_t{mask.width} * mask.height * 2);
    for (png_uint_32 y = 0; y < mask.height; ++y)
        png_read_row(png, mask.pixels.data() + std::size_t{y} * mask.width * 2, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return mask;
}

TEST_F(SubjectMask, WhiteDiscOnBlackInEveryFormatIsItsOwnMask) {
    for (const std::string fixture : {"disc.png", "disc.jpg", "disc.gif", "disc.webp"}) {
        SCOPED_TRACE(fixture);
        const auto made = mask_of(fixture);
        ASSERT_TRUE(made) << made.error().message;
        ASSERT_TRUE(made->has_value());
        // The first star opens the Result and the second the optional inside it, which is why both
        // are asserted above.
        EXPECT_EQ(**made, masks() / (key_of(kFixtures / fixture, fixture) + ".png"));
        const auto mask = read_mask(**made);
        ASSERT_EQ(mask.width, 1920u);
        ASSERT_EQ(mask.height, 1080u);
        EXPECT_EQ(mask.colour, PNG_COLOR_TYPE_GRAY_ALPHA);
        EXPECT_EQ(mask.depth, 8);
        bool all_grey_full = true;
        // Steps by two to visit the grey bytes alone; the shape is carried by alpha while grey
        // stays 255 even where the mask is clear.
        for (std::size_t i = 0; i < mask.pixels.size(); i += 2) all_grey_full = all_grey_full && mask.pixels[i] == 255;
        EXPECT_TRUE(all_grey_full);
        // The disc: centre (960, 540), radius 300.
        EXPECT_EQ(mask.alpha(960, 540), 255);
        // The probes sit 10 pixels inside and 12 outside the radius of 300, leaving the rim itself
        // unchecked, where alpha may lie between 0 and 255.
        EXPECT_EQ(mask.alpha(960, 540 - 290), 255);
        EXPECT_EQ(mask.alpha(960 + 290, 540), 255);
        EXPECT_EQ(mask.alpha(960, 540 - 312), 0);
        EXPECT_EQ(mask.alpha(960 + 312, 540), 0);
        EXPECT_EQ(mask.alpha(0, 0), 0);
        EXPECT_EQ(mask.alpha(1919, 1079), 0);
        // No partial file may remain beside the finished mask.
        EXPECT_FALSE(fs::exists(masks() / (key_of(kFixtures / fixture, fixture) + ".png.partial")));
    }
    EXPECT_EQ(models_.leases_held, 0);
    const auto text = log_.text();
    // The cover can be worked out: a disc of radius 300 has about 282743 pixels of the picture's
    // 2073600, or 13.6%. Time, straight share and memory vary between runs or formats, so only
    // their form is matched.
    EXPECT_TRUE(std::regex_search(
        text,
        std::regex(
            R"(\[vestrolux_lib::subject\]\[INFO\] subject: 1920x1080 in \d+\.\d s, cover 13\.6%, straight )" R"(\d+(\.\d+)?%, a subject; working set \d+ MB before, \d+ MB after, peak \d+ MB)")))
        << text;

    // Asked again, the file answers without the model.
    const int model_opens = models_.opens[std::string(kModelFile)];
    const auto again = mask_of("disc.png");
    ASSERT_TRUE(again && again->has_value());
    EXPECT_EQ(models_.opens[std::string(kModelFile)], model_opens);
}

TEST_F(SubjectMask, TwoRequestsForOnePictureComputeItOnce) {
    // A default Result already counts as a success holding an empty optional, so the checks below
    // need has_value() as well to show that each thread really stored a path.
    Result<std::optional<fs::path>> first;
    Result<std::optional<fs::path>> second;
    {
        // Both jthreads join at the closing brace, so first and second are complete before they
        // are read.
        const std::jthread a([&] { first = mask_of("disc.webp"); });
        const std::jthread b([&] { second = mask_of("disc.webp"); });
    }
    ASSERT_TRUE(first && first->has_value());
    ASSERT_TRUE(second && second->has_value());
    EXPECT_EQ(**first, **second);
    // One open covers either timing: the second request may arrive while the first is still
    // computing, or after its mask is already on disk.
    EXPECT_EQ(models_.opens[std::string(kModelFile)], 1);
}

TEST_F(SubjectMask, RectanglesFilledOrFramedAreNoSubject) {
    for (const std::string fixture : {"filled.png", "framed.png"}) {
        SCOPED_TRACE(fixture);
        const auto made = mask_of(fixture);
        ASSERT_TRUE(made) << made.error().message;
        // "No subject" is a success with an empty optional, distinct from a failure, and is
        // remembered on disk as an empty-handed answer under the same key with the ending .none.
        EXPECT_FALSE(made->has_value());
        EXPECT_TRUE(fs::is_regular_file(masks() / (key_of(kFixtures / fixture, fixture) + ".none")));
        // Counted after the first call, so an equal count later shows that the marker answered and
        // the model was not opened again.
        const int model_opens = models_.opens[std::string(kModelFile)];
        const auto again = mask_of(fixture);
        ASSERT_TRUE(again);
        EXPECT_FALSE(again->has_value());
        EXPECT_EQ(models_.opens[std::string(kModelFile)], model_opens);
    }
    // Searched once over the whole log, so one matching line from either picture is enough.
    EXPECT_TRUE(std::regex_search(log_.text(), std::regex(R"(straight 100%, none;)"))) << log_.text();
}

TEST_F(SubjectMask, ANewVersionOfAPictureReplacesTheOldMasks) {
    const auto picture = folder_.path() / "shot.png";
    fs::copy_file(kFixtures / "filled.png", picture);
    auto first = make_subject_mask(masks(), models_, picture, "shot.png");
    ASSERT_TRUE(first && !first->has_value());
    // Same path and name with new contents: the key changes through size or modification time, so
    // the earlier .none marker must not answer for the new picture.
    fs::copy_file(kFixtures / "disc.png", picture, fs::copy_options::overwrite_existing);
    auto second = make_subject_mask(masks(), models_, picture, "shot.png");
    ASSERT_TRUE(second && second->has_value()) << (second ? "" : second.error().message);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(masks())) left.push_back(entry.path().filename().string());
    // Comparing the whole listing proves two things at once: the new mask is there, and the marker
    // of the old version is gone.
    EXPECT_EQ(left, std::vector<std::string>{(*second)->filename().string()});
}

// One row of the failure table. arrange may relink the model file or alter the FolderModels of
// that row, and picture is both the file in the temp folder and the name passed along.
struct FailureCase {
    const char* name;
    std::function<void(SubjectMask&, FolderModels&)> arrange;
    std::string picture;
    CommandFailure expected;
};

TEST_F(SubjectMask, EachFailureLeavesNoMaskAndNoMarker) {
    const std::vector<FailureCase> cases = {
        {"model without alphas", [](SubjectMask& t, FolderModels&) { t.use_model("named-mask.onnx"); }, "disc.png",
         onnx::model_run_error("BEN2 gave no mask")},
        {"model of half size", [](SubjectMask& t, FolderModels&) { t.use_model("half-size.onnx"); }, "disc.png",
         onnx::model_run_error("BEN2 answered a mask of [1, 1, 512, 512]")},
        {"float16 answer", [](SubjectMask& t, FolderModels&) { t.use_model("float16.onnx"); }, "disc.png",
         onnx::model_run_error("alphas is not 32-bit floats")},
        {"bundle not on disk", [](SubjectMask&, FolderModels& m) { m.on_disk = false; }, "disc.png",
         failure(FailureKind::download, "the subject model is not on this PC yet")},
        {"model not listed", [](SubjectMask&, FolderModels& m) { m.listed.erase(std::string(kModelFile)); }, "disc.png",
         failure(FailureKind::invalid, "ben2-v1-fp16.onnx is not a listed model file")},
        {"runtime not listed", [](SubjectMask&, FolderModels& m) { m.listed.erase(std::string(kRuntimeFile)); },
         "disc.png", failure(FailureKind::invalid, "onnxruntime-1.31.1-linux-x64.so is not a listed model file")},
        {"empty picture", [](SubjectMask&, FolderModels&) {}, "empty.png",
         failure(FailureKind::invalid, "the picture could not be read (the file is empty)")},
        {"not a picture", [](SubjectMask&, FolderModels&) {}, "text.png",
         failure(FailureKind::invalid, "the picture could not be read (not a PNG, JPEG, WebP or GIF picture)")},
        {"truncated picture", [](SubjectMask&, FolderModels&) {}, "truncated.png",
         failure(FailureKind::invalid, "the picture could not be read (Read Error)")},
        // A header that claims 10^10 pixels is refused before any pixel memory is taken.
        {"ten billion pixels", [](SubjectMask&, FolderModels&) {}, "huge.png",
         failure(FailureKind::invalid,
                 "the picture could not be read (a picture of 100000 x 100000 pixels is too large)")},
        {"not a media name", [](SubjectMask&, FolderModels&) {}, ".hidden.png", media::not_a_media_name(".hidden.png")},
    };
    test::write_file(folder_.path() / "empty.png", "");
    test::write_file(folder_.path() / "text.png", "just words\n");
    const auto disc = test::read_file(kFixtures / "disc.png");
    // The first half keeps the PNG signature and header, so the file is recognised as a picture
    // and fails only once the reading runs out of data.
    test::write_file(folder_.path() / "truncated.png", disc.substr(0, disc.size() / 2));
    test::write_file(folder_.path() / ".hidden.png", disc);
    test::write_file(folder_.path() / "disc.png", disc);
    test::write_file(folder_.path() / "huge.png", test::read_file(kFixtures / "huge.png"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each row, so an erased name or on_disk = false does not reach the next one and
        // the lease count starts at 0.
        FolderModels models(models_folder());
        // The link lives on disk and outlasts a row, so it is reset here, before arrange gets the
        // chance to change it.
        use_model("mean.onnx");
        c.arrange(*this, models);
        const auto made = make_subject_mask(masks(), models, folder_.path() / c.picture, c.picture);
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error(), c.expected);
        // Empty means no .png, .none or .partial file. Several rows share disc.png and thus its
        // key, so a leftover from one row could answer the next without reaching the failure it is
        // meant to provoke.
        EXPECT_TRUE(masks_empty());
        EXPECT_EQ(models.leases_held, 0);
    }
    const auto garbage = [&] {
        FolderModels models(models_folder());
        use_model("garbage.onnx");
        return make_subject_mask(masks(), models, folder_.path() / "disc.png", "disc.png");
    }();
    ASSERT_FALSE(garbage);
    EXPECT_EQ(garbage.error().kind, FailureKind::capture);
    // Only the start of the message is compared, because the text in the brackets is not fixed by
    // this test.
    EXPECT_TRUE(garbage.error().message.starts_with("the on-device model could not run (")) << garbage.error().message;
    EXPECT_TRUE(masks_empty());
}

TEST_F(SubjectMask, ARuntimeThatIsNoLibraryFailsAndAGoodOneThenLoads) {
    use_runtime(kFixtures / "not-a-library.so");
    const auto failed = mask_of("disc.png");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, FailureKind::capture);
    EXPECT_TRUE(failed.error().message.starts_with("the on-device model could not run (")) << failed.error().message;
    EXPECT_TRUE(masks_empty());

    // Only the link changes; the picture and models_ stay the same. The second call therefore has
    // to try loading again instead of repeating the first failure.
    use_runtime(VX_ONNX_RUNTIME_FILE);
    const auto made = mask_of("disc.png");
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_TRUE(made->has_value());
}

// The page's call through the dispatch: a picture of the previous captures folder, one without a
// subject, and the failures the body adds before any mask is made.
TEST_F(SubjectMask, TheCommandAnswersAPathNullOrAFailure) {
    using namespace std::chrono_literals;
    App app{AppPaths::under(folder_.path() / "data", folder_.path() / "cache"), 2};
    const auto current = folder_.path() / "current";
    const auto previous = folder_.path() / "previous";
    fs::create_directories(current);
    fs::create_directories(previous);
    fs::copy_file(kFixtures / "disc.png", previous / "disc.png");
    // Each picture lies in just one of the two folders, so the calls below cover a lookup in the
    // current folder and one that has to go on to the previous folder.
    fs::copy_file(kFixtures / "filled.png", current / "filled.png");
    // A directory with a picture's name, which must get the same "no such file" answer as a
    // missing file.
    fs::create_directories(current / "folder.png");
    auto dir = std::make_shared<media::MediaDir>(current, current);
    dir->set_previous_media_folder(previous);
    app.states().manage(dir);
    app.states().manage(std::make_shared<exchange::MasksDir>(exchange::MasksDir{masks()}));
    // The template argument is spelled out so that the state is registered as the SubjectModels
    // interface and not as the test's own class.
    app.states().manage<SubjectModels>(std::make_shared<FolderModels>(models_folder()));
    bind_subject_commands(app);
    // Turns the callback reply into a plain return value by waiting on a future.
    const auto call = [&](std::string file) {
        std::promise<Reply> replied;
        auto reply = replied.get_future();
        app.commands().dispatch(CommandCall{"subject_mask", Json{{"file", file}}, {}, "editor", {}},
                                [&](Reply r) { replied.set_value(std::move(r)); });
        // EXPECT and not ASSERT, since ASSERT needs a function returning void. After a timeout the
        // failure is recorded, and get() goes on waiting, which keeps the promise alive for the
        // callback that refers to it.
        EXPECT_EQ(reply.wait_for(60s), std::future_status::ready);
        return reply.get();
    };

    const auto disc = call("disc.png");
    ASSERT_TRUE(std::holds_alternative<Json>(disc));
    // The key is taken from the copy in the previous folder, so a match shows that this file was
    // the one read.
    EXPECT_EQ(std::get<Json>(disc), Json((masks() / (key_of(previous / "disc.png", "disc.png") + ".png")).string()));
    EXPECT_EQ(std::get<Json>(call("filled.png")), Json(nullptr));
    const std::pair<std::string, CommandFailure> failures[] = {
        {"missing.png", failure(FailureKind::invalid, "no such file: missing.png")},
        {"folder.png", failure(FailureKind::invalid, "no such file: folder.png")},
        {"../disc.png", media::not_a_media_name("../disc.png")},
    };
    for (const auto& [file, expected] : failures) {
        SCOPED_TRACE(file);
        const auto reply = call(file);
        ASSERT_TRUE(std::holds_alternative<CommandFailure>(reply));
        EXPECT_EQ(std::get<CommandFailure>(reply), expected);
    }
}

}  // namespace
}  // namespace vx::subject
