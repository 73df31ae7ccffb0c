#pragma once
// The bare libcurl reference of the publishing benchmarks: one easy handle (so one kept connection)
// sending a file as ranged PUTs with a read callback over the file, answers dropped.
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

namespace vx::bench {

struct FileReader {
    int fd;
    std::uint64_t offset;
    std::uint64_t left;
};

inline std::size_t read_range(char* out, std::size_t size, std::size_t count, void* user) {
    auto& reader = *static_cast<FileReader*>(user);
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(reader.left, size * count));
    const ssize_t got = ::pread(reader.fd, out, take, static_cast<off_t>(reader.offset));
    if (got <= 0) return take == 0 ? 0 : CURL_READFUNC_ABORT;
    reader.offset += static_cast<std::uint64_t>(got);
    reader.left -= static_cast<std::uint64_t>(got);
    return static_cast<std::size_t>(got);
}

inline std::size_t drop(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// `total` bytes of `file` to `url` in PUTs of `piece` bytes with their Content-Range, and
// `extra_header` (a whole header line) when it is not empty.
inline void bare_curl_puts(const std::string& url, const std::filesystem::path& file, std::uint64_t total,
                           std::uint64_t piece, const std::string& extra_header = {}) {
    CURL* h = curl_easy_init();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    for (std::uint64_t at = 0; at < total; at += piece) {
        const std::uint64_t length = std::min(piece, total - at);
        FileReader reader{fd, at, length};
        const std::string range = "Content-Range: bytes " + std::to_string(at) + "-" + std::to_string(at + length - 1) +
                                  "/" + std::to_string(total);
        curl_slist* headers = curl_slist_append(nullptr, range.c_str());
        if (!extra_header.empty()) headers = curl_slist_append(headers, extra_header.c_str());
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(length));
        curl_easy_setopt(h, CURLOPT_READFUNCTION, read_range);
        curl_easy_setopt(h, CURLOPT_READDATA, &reader);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, drop);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        curl_easy_perform(h);
        curl_slist_free_all(headers);
    }
    ::close(fd);
    curl_easy_cleanup(h);
}

}  // namespace vx::bench
