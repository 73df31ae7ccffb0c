// libFuzzer target over the MP4 box reading: header reading on a file, split and child lookup,
// sound-track edit lists (in memory and from a file's movie box), and the repair in memory and of a file. Every walk
// must end, the repair may change only wrapped durations (to 00 00 00 01), and a second repair must find nothing.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/fd/unique_fd.hpp"
#include "desktop/src/fmp4/boxes.hpp"

namespace {

using namespace vx::fmp4;

void check(bool holds) {
    if (!holds) std::abort();
}

// The in-memory file the repair reads and writes, reached through its /proc path.
struct MemoryFile {
    vx::UniqueFd fd{::memfd_create("fuzz.mp4", MFD_CLOEXEC)};
    std::string path = "/proc/self/fd/" + std::to_string(fd.get());

    void put(const std::uint8_t* data, std::size_t size) {
        check(::ftruncate(fd.get(), 0) == 0);
        for (std::size_t done = 0; done < size;) {
            auto n = ::pwrite(fd.get(), data + done, size - done, static_cast<off_t>(done));
            check(n > 0);
            done += static_cast<std::size_t>(n);
        }
    }
    std::vector<std::uint8_t> get(std::size_t size) const {
        std::vector<std::uint8_t> bytes(size);
        check(::pread(fd.get(), bytes.data(), size, 0) == static_cast<ssize_t>(size));
        return bytes;
    }
};

// Each changed byte lies in a 4-byte run that now reads 00 00 00 01.
void check_only_durations_changed(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after) {
    check(before.size() == after.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i]) continue;
        bool in_rewrite = false;
        for (std::size_t start = i >= 3 ? i - 3 : 0; start <= i && start + 4 <= after.size(); ++start) {
            in_rewrite = in_rewrite || (after[start] == 0 && after[start + 1] == 0 && after[start + 2] == 0 &&
                                        after[start + 3] == 1 && (before[start] & 0x80) != 0);
        }
        check(in_rewrite);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    parse_box_header(bytes.first(std::min<std::size_t>(size, 16)), 0, size);

    auto boxes = split_mp4_boxes(bytes);
    for (const auto& box : boxes) check(box.content_start <= box.end && box.end <= size);
    for (auto type : {box_type("moov"), box_type("moof"), box_type("trak"), box_type("mdat")}) {
        if (auto found = find_mp4_child_box(bytes, type)) check(found->start + found->length <= size);
    }
    std::size_t cursor = 0;
    for (std::size_t tracks = 0; read_audio_edit_list(cursor, bytes, 1000); ++tracks) check(tracks <= size);

    std::vector<std::uint8_t> content(data, data + size);
    repair_moof_content(content);
    check_only_durations_changed({data, data + size}, content);
    check(repair_moof_content(content) == 0);

    static MemoryFile file;
    file.put(data, size);
    std::uint64_t offset = 0;
    for (std::size_t walked = 0;; ++walked) {
        auto header = read_box_header(file.fd.get(), offset, size);
        check(header.has_value() && walked <= size);
        if (!*header) break;
        check((*header)->size >= (*header)->header_length && offset + (*header)->size <= size);
        offset += (*header)->size;
    }
    auto edits = read_sound_edits(bytes);
    check(edits.size() <= size);
    auto file_edits = read_file_sound_edits(file.fd.get());
    check(file_edits.has_value() && file_edits->size() <= size);

    auto fixed = repair_fragments(file.path);
    check(fixed.has_value());
    auto after = file.get(size);
    check_only_durations_changed({data, data + size}, after);
    auto again = repair_fragments(file.path);
    check(again.has_value() && *again == 0);
    check(file.get(size) == after);
    return 0;
}
