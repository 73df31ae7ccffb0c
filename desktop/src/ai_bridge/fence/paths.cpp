/*
 * Turns the paths an assistant names in a job's arguments into canonical ones, or refuses the job.
 * fence_job_args drives it: it rewrites "path" members first, then "save_to", then checks the
 * input files that input_file_list finds for the tool. Apart from exports saved by this run, each
 * of these paths goes through resolve_home_path, which holds the one rule on location.
 * register_input_files runs afterwards on the FencedArgs and swaps each checked file for the
 * record its callback gives. A refusal travels back as a Failure, sometimes with an empty message.
 */
#include "desktop/src/ai_bridge/fence/paths.hpp"

#include <sys/stat.h>
#include <array>

#include "common/result/result.hpp"
#include "common/text/text.hpp"

namespace vx::ai_bridge {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using wire::Failure;
using wire::FailureCode;

// Counted in bytes of the text as given, before "~" is expanded; exactly 1024 still passes.
constexpr std::size_t kMaxPathBytes = 1024;

// What one kind of input file must satisfy, with one refusal text for each check in
// check_file_kind. The views point at string literals, so they stay valid for the whole run.
struct KindRule {
    // Lower case and without the dot, because check_file_kind lowers the file's extension before
    // it compares.
    std::vector<std::string_view> extensions;
    // Inclusive limit: 20'971'520 is 20 * 1024 * 1024, and a picture of exactly that size is
    // accepted.
    std::uintmax_t max_bytes;
    std::string_view outside, missing, extension, too_large;
};

// Both rules are built once and live until exit, so callers may keep the reference. A kind other
// than picture gets the sound rule, so a new InputFileKind needs its own branch here.
const KindRule& rule(InputFileKind kind) {
    static const KindRule picture{
        {"png", "jpg", "jpeg", "gif", "webp"},
        20'971'520,
        "Vestrolux can only use a picture in the person's home folder \u2014 not in Library, a hidden folder or Vestrolux's own data.",
        "There is no picture there. Use the path of one image file, not a folder.",
        "That is not a picture Vestrolux takes: png, jpg, jpeg, gif or webp.",
        "That picture is over 20 MB."};
    static const KindRule sound{
        {"mp3", "m4a", "aac", "wav", "ogg", "oga", "opus", "flac"},
        209'715'200,
        "Vestrolux can only use a sound file in the person's home folder \u2014 not in Library, a hidden folder or Vestrolux's own data.",
        "There is no sound file there. Use the path of one audio file, not a folder.",
        "That is not a sound file Vestrolux takes: mp3, m4a, aac, wav, ogg, oga, opus or flac.",
        "That sound file is over 200 MB."};
    return kind == InputFileKind::picture ? picture : sound;
}

// Resolves symbolic links as well as the spelling, so it needs a path that exists. A missing path,
// a link loop or an unreadable parent gives nothing instead of an exception.
std::optional<fs::path> canonical_or_none(const fs::path& path) {
    std::error_code error;
    auto resolved = fs::canonical(path, error);
    if (error) return std::nullopt;
    return resolved;
}

// Compares whole path components, not characters: /home/anna is not inside /home/ann, although the
// text starts the same. A folder counts as inside itself. Both paths should be canonical, or a
// link could hide where they really lie.
bool is_inside(const fs::path& path, const fs::path& folder) {
    auto [folder_end, path_at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return folder_end == folder.end();
}

// nlohmann's dump() throws on a string that is not UTF-8, which is the test used here. File names
// on Unix can hold other bytes, and one stored in the arguments would make a later strict dump()
// throw.
bool is_valid_utf8(std::string_view text) {
    try {
        (void)json(std::string(text)).dump();
        return true;
    } catch (const json::exception&) {
        return false;
    }
}

// A file or folder the assistant points at: an export this run saved, or inside the home folder by
// the one rule; and really a file or a folder (a FIFO or a device could block or leak whatever reads
// it).
std::optional<fs::path> canonical_path_member(const json& value, const KnownFolders& folders,
                                              const SavedExportCheck& is_saved_export) {
    if (!value.is_string()) return std::nullopt;
    const auto& text = value.get_ref<const std::string&>();
    std::optional<fs::path> resolved;
    // Only absolute text is tried as a saved export; "~/..." goes straight to the home folder
    // rule. The export check sees the canonical path, so a link is judged by its target.
    if (is_saved_export && fs::path(text).is_absolute()) {
        if (auto canonical = canonical_or_none(text); canonical && is_saved_export(*canonical)) resolved = canonical;
    }
    // Reached when there is no export check or the path is not one of its exports, so an export
    // may lie outside the home folder while everything else may not.
    if (!resolved) resolved = resolve_home_path(text, folders);
    if (!resolved) return std::nullopt;
    // resolve_home_path accepts names that do not exist yet, so this stat is also what refuses a
    // missing file here.
    struct stat info{};
    if (::stat(resolved->c_str(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) return std::nullopt;
    if (!is_valid_utf8(resolved->native())) return std::nullopt;
    return resolved;
}

// Walks arrays and objects to any depth and replaces each member named "path" with its canonical
// form. The first refusal stops the walk and leaves earlier members already rewritten, so the
// caller must discard the value then. Scalars pass untouched.
std::optional<Failure> check_path_members(json& value, const KnownFolders& folders,
                                          const SavedExportCheck& is_saved_export) {
    if (value.is_array()) {
        for (auto& element : value) {
            if (auto refused = check_path_members(element, folders, is_saved_export)) return refused;
        }
        return std::nullopt;
    }
    if (!value.is_object()) return std::nullopt;
    for (auto& [name, member] : value.items()) {
        if (name != "path") {
            if (auto refused = check_path_members(member, folders, is_saved_export)) return refused;
            continue;
        }
        // A "path" member must be a string that resolves; a null, a number or a nested object is
        // refused, not walked into.
        auto resolved = canonical_path_member(member, folders, is_saved_export);
        if (!resolved) return Failure{FailureCode::invalid, "Vestrolux refused that input file."};
        member = resolved->native();
    }
    return std::nullopt;
}

using Entry = std::pair<json::json_pointer, InputFileKind>;

// Lists where each tool keeps its input files, as JSON pointers with the kind expected there.
// Pointers remain usable after the arguments are moved, which references would not. A tool without
// a branch here gets an empty list, so a new tool that takes files must be added.
std::vector<Entry> input_file_list(std::string_view tool, const json& args) {
    std::vector<Entry> entries;
    // An absent or null member is not listed, so no file check runs for it.
    auto listed_if_not_null = [&](const char* pointer, InputFileKind kind) {
        json::json_pointer at(pointer);
        if (args.contains(at) && !args.at(at).is_null()) entries.emplace_back(at, kind);
    };
    if (tool == "edit_recording") {
        listed_if_not_null("/sound", InputFileKind::sound);
        listed_if_not_null("/watermark/logo", InputFileKind::picture);
        listed_if_not_null("/style/image", InputFileKind::picture);
    } else if (tool == "edit_screenshot") {
        listed_if_not_null("/watermark/logo", InputFileKind::picture);
    } else if (tool == "publish_recording") {
        listed_if_not_null("/thumbnail_image", InputFileKind::picture);
    } else if (tool == "annotate_recording" || tool == "annotate_screenshot") {
        if (auto add = args.find("add"); add != args.end() && add->is_array()) {
            for (std::size_t i = 0; i < add->size(); ++i) {
                const auto& element = (*add)[i];
                auto kind = element.is_object() ? element.find("kind") : element.end();
                // The third element of "add", when its kind is "picture", gives the pointer
                // /add/2/picture. It is listed without looking for that member, so fence_job_args
                // can refuse an element that lacks it.
                if (element.is_object() && kind != element.end() && *kind == "picture") {
                    entries.emplace_back(json::json_pointer("/add/" + std::to_string(i) + "/picture"),
                                         InputFileKind::picture);
                }
            }
        }
    } else if (tool == "edit_timeline") {
        for (const char* list : {"clips", "color_clips"}) {
            auto found = args.find(list);
            if (found == args.end() || !found->is_array()) continue;
            for (std::size_t i = 0; i < found->size(); ++i) {
                // Listed on presence alone: an "image" that is null still becomes an entry and is
                // refused later for not being an object.
                if ((*found)[i].is_object() && (*found)[i].contains("image")) {
                    entries.emplace_back(
                        json::json_pointer("/" + std::string(list) + "/" + std::to_string(i) + "/image"),
                        InputFileKind::picture);
                }
            }
        }
    }
    return entries;
}

}  // namespace

// An empty HOME counts as unset, since an empty home path could not anchor any check.
std::optional<KnownFolders> known_folders(const fs::path& data, const fs::path& cache) {
    const char* home = std::getenv("HOME");
    if (!home || *home == '\0') return std::nullopt;
    return KnownFolders{fs::path(home), {data, cache}};
}

// The order matters: the text is checked, links in the existing part are resolved, and only then
// is the location judged. A link inside the home folder that leads to Library or outside is
// therefore judged by where it leads.
std::optional<fs::path> resolve_home_path(std::string_view text, const KnownFolders& folders) {
    // An embedded NUL would end the path early in lstat and stat, so the path checked would differ
    // from the one stored.
    if (text.empty() || text.size() > kMaxPathBytes || text.find('\0') != std::string_view::npos) return std::nullopt;
    // Only "~" and "~/" are expanded. "~bob/x" stays relative and is refused just below.
    fs::path path = text == "~"              ? folders.home
                    : text.starts_with("~/") ? folders.home / text.substr(2)
                                             : fs::path(text);
    if (!path.is_absolute()) return std::nullopt;
    // Must come before lexically_normal, which removes ".." by text alone and could name another
    // folder than the file system does when a link precedes it.
    for (const auto& part : path) {
        if (part == "." || part == "..") return std::nullopt;
    }
    std::vector<fs::path> missing;
    fs::path existing = path.lexically_normal();
    // A trailing slash leaves an empty last component; it is dropped so that "/home/ann/x/" is
    // handled like "/home/ann/x".
    if (existing.has_filename() == false && existing != existing.root_path()) existing = existing.parent_path();
    struct stat info{};
    // Climbs to the nearest ancestor that exists and remembers the names passed. lstat does not
    // follow links, so a dangling link counts as existing and then fails to resolve, instead of
    // passing as a name still to be created.
    while (::lstat(existing.c_str(), &info) != 0) {
        if (!existing.has_filename() || !existing.has_parent_path() || existing == existing.parent_path())
            return std::nullopt;
        missing.push_back(existing.filename());
        existing = existing.parent_path();
    }
    auto resolved = canonical_or_none(existing);
    if (!resolved) return std::nullopt;
    // The names were gathered from the deepest up, so they go back in reverse. For
    // /home/ann/new/sub with only /home/ann present, missing holds "sub", "new" and the result is
    // /home/ann/new/sub again.
    for (auto name = missing.rbegin(); name != missing.rend(); ++name) *resolved /= *name;
    auto home = canonical_or_none(folders.home);
    if (!home || !is_inside(*resolved, *home)) return std::nullopt;
    // The home folder itself gives ".", which the loop skips, so it is accepted.
    auto below = resolved->lexically_relative(*home);
    bool first = true;
    for (const auto& part : below) {
        if (part == ".") continue;
        // Hidden names are refused at every depth, but "Library" only directly below home:
        // ~/Library/x is refused, ~/Work/Library/x is not.
        if (part.native().starts_with(".")) return std::nullopt;
        if (first && part == "Library") return std::nullopt;
        first = false;
    }
    for (const auto& own : folders.own_data) {
        // A data folder that does not exist yet has no canonical form, so its path is compared as
        // given.
        if (is_inside(*resolved, canonical_or_none(own).value_or(own))) return std::nullopt;
    }
    return resolved;
}

Failure save_folder_refusal() {
    return {
        FailureCode::invalid,
        "Vestrolux can only save into a folder in the person's home folder \u2014 not in Library, a hidden folder or Vestrolux's own data."};
}

// Accepts a folder or a name that does not exist yet; something present that is not a folder gets
// the same refusal as a bad location.
std::expected<fs::path, Failure> check_home_folder_target(std::string_view text, const KnownFolders& folders) {
    auto resolved = resolve_home_path(text, folders);
    if (!resolved) return std::unexpected(save_folder_refusal());
    std::error_code error;
    auto status = fs::status(*resolved, error);
    if (!error && fs::exists(status) && !fs::is_directory(status)) return std::unexpected(save_folder_refusal());
    return *resolved;
}

// Checks location, then presence, extension and size, and the first that fails picks the message.
// Only the name and metadata count; the content is not read.
std::expected<fs::path, Failure> check_file_kind(std::string_view text, const KnownFolders& folders,
                                                 InputFileKind kind) {
    const auto& rules = rule(kind);
    auto resolved = resolve_home_path(text, folders);
    if (!resolved) return std::unexpected(Failure{FailureCode::invalid, std::string(rules.outside)});
    struct stat info{};
    if (::stat(resolved->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::unexpected(Failure{FailureCode::not_found, std::string(rules.missing)});
    }
    std::string name = resolved->filename().native();
    auto dot = name.rfind('.');
    // Taken from the resolved name, so a link called a.png to b.txt is judged as "txt".
    // "Photo.PNG" gives "png"; a name without a dot, or with only a leading one, gives an empty
    // extension, which no list contains.
    std::string extension = (dot == std::string::npos || dot == 0) ? "" : name.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (std::ranges::find(rules.extensions, std::string_view(extension)) == rules.extensions.end()) {
        return std::unexpected(Failure{FailureCode::invalid, std::string(rules.extension)});
    }
    if (static_cast<std::uintmax_t>(info.st_size) > rules.max_bytes) {
        return std::unexpected(Failure{FailureCode::invalid, std::string(rules.too_large)});
    }
    return *resolved;
}

// Takes the arguments by value and edits that copy, so a refusal halfway leaves nothing half
// rewritten for the caller.
std::expected<FencedArgs, Failure> fence_job_args(std::string_view tool, json args, const KnownFolders& folders,
                                                  const SavedExportCheck& is_saved_export) {
    if (auto refused = check_path_members(args, folders, is_saved_export)) return std::unexpected(*refused);
    if (args.is_object()) {
        if (auto save_to = args.find("save_to"); save_to != args.end()) {
            if (!save_to->is_string()) return std::unexpected(Failure{FailureCode::invalid, ""});
            auto folder = VX_TRY(check_home_folder_target(save_to->get<std::string>(), folders));
            // As with "path" members, the resolved folder must be UTF-8 before it goes back into
            // the JSON.
            if (!is_valid_utf8(folder.native())) return std::unexpected(Failure{FailureCode::invalid, ""});
            *save_to = folder.native();
        }
    }
    auto entries = input_file_list(tool, args);
    if (entries.empty() && args.is_object() && args.contains("sound"))
        return std::unexpected(Failure{FailureCode::invalid, ""});
    FencedArgs fenced{std::move(args), {}};
    for (const auto& [pointer, kind] : entries) {
        // A listed entry need not be there: a picture to add without its "picture" member.
        if (!fenced.args.contains(pointer)) return std::unexpected(Failure{FailureCode::invalid, ""});
        const auto& value = fenced.args.at(pointer);
        auto file = value.is_object() ? value.find("file") : value.end();
        // "picked" is the member register_input_files writes, so arguments that already bring one
        // are refused; otherwise a caller could supply its own record.
        if (!value.is_object() || value.contains("picked") || file == value.end() || !file->is_string()) {
            return std::unexpected(Failure{FailureCode::invalid, ""});
        }
        auto checked = VX_TRY(check_file_kind(file->get<std::string>(), folders, kind));
        // The arguments keep the "file" text as given for now; the checked path travels beside it
        // until registration.
        fenced.input_files.emplace_back(pointer, checked);
    }
    return fenced;
}

// Call it on the result of fence_job_args. With no input files it succeeds even without a
// callback. A failure at the second file leaves the first already registered and swapped, so the
// arguments should not be used after one.
std::optional<Failure> register_input_files(FencedArgs& fenced, const RegisterFile& register_file) {
    for (const auto& [pointer, path] : fenced.input_files) {
        auto record = register_file ? register_file(path) : std::nullopt;
        if (!record) return Failure{FailureCode::failed, ""};
        if (!fenced.args.contains(pointer)) continue;
        auto& value = fenced.args.at(pointer);
        if (!value.is_object()) continue;
        // Removes the path, so that the worker receives only the record for the file.
        value.erase("file");
        value["picked"] = std::move(*record);
    }
    return std::nullopt;
}

}  // namespace vx::ai_bridge
