// asset-pack: packs the built pages into the asset table compiled into the program.
//
//   asset-pack <pages folder> <output .cpp> [--window-icon <32x32 RGBA file>]
//
// Every file under the pages folder becomes one entry keyed by its path from the folder ("/index.html",
// "/assets/studio-1a2b3c4d.js"), its bytes Brotli-compressed. Entries are sorted by path so the program
// finds them by binary search. Every script module (".js") also gets its 'sha256-<base64>' source for
// the pages' security policy. A missing pages folder gives an empty table (native-only builds).
// The output is rewritten only when its text changes, so an unchanged build recompiles nothing.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace fs = std::filesystem;

namespace {

struct PackedFile {
    std::string path;        // "/assets/x.js"
    std::string compressed;  // Brotli
    std::size_t size = 0;    // bytes before compression
    std::string script_hash; // "'sha256-…'" for script modules, else empty
};

[[noreturn]] void fail(const std::string& text) {
    std::fprintf(stderr, "asset-pack: %s\n", text.c_str());
    std::exit(1);
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) fail("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool is_text(std::string_view path) {
    for (std::string_view ext : {".html", ".js", ".css", ".json", ".svg", ".txt"})
        if (path.ends_with(ext)) return true;
    return false;
}

std::string brotli(const std::string& bytes, std::string_view path) {
    std::size_t out_size = BrotliEncoderMaxCompressedSize(bytes.size());
    if (out_size == 0) out_size = bytes.size() + 1024;
    std::string out(out_size, '\0');
    const auto mode = is_text(path) ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC;
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, mode, bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(bytes.data()), &out_size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        fail("brotli could not compress " + std::string(path));
    out.resize(out_size);
    return out;
}

std::string sha256_source(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    unsigned char encoded[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    const int length = EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(length)) + "'";
}

PackedFile pack(const fs::path& root, const fs::path& file) {
    PackedFile packed;
    packed.path = "/" + file.lexically_relative(root).generic_string();
    const std::string bytes = read_file(file);
    packed.size = bytes.size();
    packed.compressed = brotli(bytes, packed.path);
    if (packed.path.ends_with(".js")) packed.script_hash = sha256_source(bytes);
    return packed;
}

std::vector<PackedFile> pack_folder(const fs::path& root) {
    std::vector<fs::path> files;
    std::error_code error;
    if (!fs::is_directory(root, error)) return {};
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.push_back(entry.path());

    // Brotli at its best quality is slow on the larger files; compress them side by side.
    std::vector<std::future<PackedFile>> jobs;
    jobs.reserve(files.size());
    for (const auto& file : files) jobs.push_back(std::async(std::launch::async, pack, root, file));
    std::vector<PackedFile> packed;
    packed.reserve(files.size());
    for (auto& job : jobs) packed.push_back(job.get());
    std::ranges::sort(packed, {}, &PackedFile::path);
    return packed;
}

// Bytes as C++ string-literal text: printable ASCII as itself, the rest as three-digit octal escapes
// (a fixed width, so a following digit can never join the escape).
void write_literal(std::ostream& out, std::string_view bytes) {
    constexpr std::size_t kPerLine = 96;
    static constexpr char kOctal[] = "01234567";
    if (bytes.empty()) {
        out << "    \"\"\n";
        return;
    }
    for (std::size_t start = 0; start < bytes.size(); start += kPerLine) {
        out << "    \"";
        for (const char c : bytes.substr(start, kPerLine)) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\' && c != '?') {
                out << c;
                continue;
            }
            out << '\\' << kOctal[byte >> 6] << kOctal[(byte >> 3) & 7] << kOctal[byte & 7];
        }
        out << "\"\n";
    }
}

std::string quoted(std::string_view text) {
    std::ostringstream out;
    out << '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') out << '\\';
        out << c;
    }
    out << '"';
    return out.str();
}

std::string generate(const std::vector<PackedFile>& files, const std::string& window_icon) {
    std::ostringstream out;
    out << "// Generated by asset-pack from the built pages. Do not edit.\n"
           "#include \"desktop/src/assets/table.hpp\"\n\n"
           "#include <array>\n\n"
           "namespace vx::assets {\nnamespace {\n\n";

    std::string blob;
    for (const auto& file : files) blob += file.compressed;
    out << "constexpr char kBlob[] =\n";
    write_literal(out, blob);
    out << ";\n\n";

    out << "constexpr std::array<PackedAsset, " << files.size() << "> kAssets{{\n";
    std::size_t offset = 0;
    for (const auto& file : files) {
        out << "    {" << quoted(file.path) << ", std::string_view(kBlob + " << offset << ", " << file.compressed.size()
            << "), " << file.size << "},\n";
        offset += file.compressed.size();
    }
    out << "}};\n\n";

    // Modules with the same bytes share a hash; the policy needs each source once.
    std::vector<std::string_view> hashes;
    for (const auto& file : files)
        if (!file.script_hash.empty() && std::ranges::find(hashes, file.script_hash) == hashes.end())
            hashes.push_back(file.script_hash);
    out << "constexpr std::array<std::string_view, " << hashes.size() << "> kScriptHashes{{\n";
    for (const auto hash : hashes) out << "    " << quoted(hash) << ",\n";
    out << "}};\n\n";

    out << "constexpr char kWindowIcon[] =\n";
    write_literal(out, window_icon);
    out << ";\n\n";

    out << "}  // namespace\n\n"
           "std::span<const PackedAsset> packed_assets() { return kAssets; }\n"
           "std::span<const std::string_view> script_hashes() { return kScriptHashes; }\n"
           "std::string_view window_icon_rgba() { return {kWindowIcon, sizeof kWindowIcon - 1}; }\n\n"
           "}  // namespace vx::assets\n";
    return out.str();
}

void write_if_changed(const fs::path& target, const std::string& text) {
    std::error_code error;
    if (fs::exists(target, error) && read_file(target) == text) return;
    const fs::path temporary = target.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) fail("cannot write " + temporary.string());
    }
    fs::rename(temporary, target);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    std::string window_icon;
    if (args.size() == 4 && args[2] == "--window-icon") {
        window_icon = read_file(fs::path(args[3]));
        args.resize(2);
    }
    if (args.size() != 2) fail("usage: asset-pack <pages folder> <output .cpp> [--window-icon <rgba file>]");
    const auto files = pack_folder(fs::path(args[0]));
    write_if_changed(fs::path(args[1]), generate(files, window_icon));
    return 0;
}
