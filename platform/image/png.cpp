#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include <zlib.h>

#include "platform/image/image.hpp"
#include "platform/process/owned_thread.hpp"

namespace vx::platform::image {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Below this many rows a band costs more in thread start and flush than it saves.
constexpr std::uint32_t kMinRowsPerBand = 16;
// Bands per thread: more than one, so that threads the system runs late are made up for by others.
constexpr std::uint32_t kBandsPerThread = 2;
// Filtered bytes handed to deflate at a time: with zlib's window and hash tables they stay in the
// core's own cache between being written and being compressed.
constexpr std::size_t kChunkBytes = std::size_t{64} * 1024;
constexpr std::size_t kFirstOutputBytes = std::size_t{64} * 1024;

void put_u32(std::string& out, std::uint32_t value) {
    const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    out.append(bytes, 4);
}

std::uint32_t crc_of(std::uint32_t crc, std::string_view bytes) {
    // zlib answers its initial value, not `crc`, for a null buffer, which an empty view may hold.
    if (bytes.empty()) return crc;
    return static_cast<std::uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

void put_chunk(std::string& out, std::string_view type, std::string_view data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    out += type;
    out += data;
    put_u32(out, crc_of(crc_of(0, type), data));
}

// Sum of the filtered bytes read as signed magnitudes: the usual estimate of how well a row deflates.
std::uint64_t cost_of(const std::uint8_t* __restrict bytes, std::size_t length) {
    std::uint32_t cost = 0;  // a row of at most 2^24 bytes cannot overflow it
    for (std::size_t i = 0; i < length; ++i) {
        const auto v = static_cast<std::int8_t>(bytes[i]);
        cost += static_cast<std::uint32_t>(v < 0 ? -v : v);
    }
    return cost;
}

// Writes one row's filter byte and filtered bytes. Screens are flat colour, text and gradients: of
// Sub and Up, whichever leaves the smaller sum of magnitudes is kept, which compresses close to a
// full adaptive choice at level 1. The loops have no branches, so the compiler runs them 16 bytes at
// a time: filtering costs a fraction of deflating.
void filter_row(const std::uint8_t* __restrict row, const std::uint8_t* __restrict above, std::size_t length,
                std::uint8_t* __restrict out, std::uint8_t* __restrict spare) {
    std::uint8_t* sub = out + 1;
    for (std::size_t i = 0; i < std::min<std::size_t>(4, length); ++i) sub[i] = row[i];
    for (std::size_t i = 4; i < length; ++i) sub[i] = static_cast<std::uint8_t>(row[i] - row[i - 4]);
    if (!above) {
        out[0] = 1;
        return;
    }
    std::uint8_t* up = spare;
    for (std::size_t i = 0; i < length; ++i) up[i] = static_cast<std::uint8_t>(row[i] - above[i]);
    if (cost_of(up, length) < cost_of(sub, length)) {
        out[0] = 2;
        std::memcpy(sub, up, length);
        return;
    }
    out[0] = 1;
}

// One row of blue, green, red, unused as red, green, blue, opaque; fixed shifts the compiler turns
// into whole-register shuffles.
void bgrx_to_rgba(const std::uint8_t* __restrict in, std::uint32_t width, std::uint8_t* __restrict out) {
    for (std::uint32_t x = 0; x < width; ++x) {
        std::uint32_t p;
        std::memcpy(&p, in + std::size_t{x} * 4, 4);
        const std::uint32_t q = ((p >> 16) & 0xffu) | (p & 0xff00u) | ((p & 0xffu) << 16) | 0xff000000u;
        std::memcpy(out + std::size_t{x} * 4, &q, 4);
    }
}

// The picture as the bands read it: rows of RGBA, either where they lie or converted a row at a time.
struct Source {
    const std::uint8_t* pixels = nullptr;
    std::size_t stride = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool bgrx = false;
};

struct Band {
    std::uint32_t first_row = 0;
    std::uint32_t rows = 0;
    bool last = false;
    std::size_t deflated_size = 0;  // at the start of the scratch's output
    std::uint32_t adler = 1;
    std::size_t raw_length = 0;
    std::uint32_t crc = 0;  // of the deflated bytes, joined into the chunk's checksum by `crc32_combine`
    std::string problem;
};

}  // namespace

// A band's working memory, kept by the encoder from one picture to the next.
struct PngEncoder::Scratch {
    z_stream stream{};
    bool stream_ready = false;
    std::vector<std::uint8_t> filtered;   // a chunk of filtered rows
    std::vector<std::uint8_t> spare;      // one row's Up candidate
    std::vector<std::uint8_t> converted;  // two converted rows of a BGRX picture: this one and the one above
    std::vector<std::uint8_t> deflated;   // grows to the largest band seen
    Scratch() = default;
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() {
        if (stream_ready) deflateEnd(&stream);
    }
};

namespace {

using Scratch = PngEncoder::Scratch;

void grow_output(Scratch& s) {
    const std::size_t used = s.deflated.size() - s.stream.avail_out;
    s.deflated.resize(std::max(kFirstOutputBytes, s.deflated.size() * 2));
    s.stream.next_out = s.deflated.data() + used;
    s.stream.avail_out =
        static_cast<uInt>(std::min<std::size_t>(s.deflated.size() - used, std::numeric_limits<uInt>::max()));
}

// Deflates what `stream` holds until the input is taken (and, for a flush, written out), giving the
// output room as it fills.
bool deflate_all(Scratch& s, int flush) {
    for (;;) {
        const int result = deflate(&s.stream, flush);
        if (result == Z_STREAM_ERROR) return false;
        if (s.stream.avail_out == 0) {
            grow_output(s);
            continue;
        }
        if (flush == Z_FINISH) return result == Z_STREAM_END;
        return s.stream.avail_in == 0;
    }
}

// The rows `y` and `y - 1` (none above the first) as RGBA.
// How a chunk of filtered rows is best deflated. Screens (flat colour, text, gradients) filter to
// mostly zeros and repeat themselves, which level 1's matches take; a photograph or a camera's picture
// filters to small noisy values that rarely repeat, where looking for matches costs most of deflate's
// time and finds little, and Huffman codes alone make a smaller file in about half the time. The
// share of zero bytes tells them apart: screens leave three quarters or more, noisy pictures a third.
int strategy_for(const std::uint8_t* __restrict bytes, std::size_t length) {
    std::uint32_t zeros = 0;  // a chunk is far below 2^32 bytes
    for (std::size_t i = 0; i < length; ++i) zeros += bytes[i] == 0 ? 1u : 0u;
    return std::size_t{zeros} * 2 < length ? Z_HUFFMAN_ONLY : Z_DEFAULT_STRATEGY;
}

// Switches the stream's strategy; zlib ends the current block first, so the output needs room.
bool use_strategy(Scratch& s, int& current, int wanted) {
    if (wanted == current) return true;
    for (;;) {
        const int result = deflateParams(&s.stream, 1, wanted);
        if (result == Z_OK) break;
        // Out of room for the ended block: anything else is a stream that cannot go on.
        if (result != Z_BUF_ERROR || s.stream.avail_out != 0) return false;
        grow_output(s);
    }
    current = wanted;
    return true;
}

std::pair<const std::uint8_t*, const std::uint8_t*> rows_at(const Source& source, Scratch& s, std::uint32_t y,
                                                            bool first_of_band) {
    if (!source.bgrx) {
        const std::uint8_t* row = source.pixels + y * source.stride;
        return {row, y == 0 ? nullptr : row - source.stride};
    }
    const std::size_t length = std::size_t{source.width} * 4;
    std::uint8_t* row = s.converted.data() + (y % 2) * length;
    std::uint8_t* above = s.converted.data() + ((y + 1) % 2) * length;
    bgrx_to_rgba(source.pixels + y * source.stride, source.width, row);
    if (y == 0) return {row, nullptr};
    if (first_of_band) bgrx_to_rgba(source.pixels + (y - 1) * source.stride, source.width, above);
    return {row, above};
}

void encode_band(const Source& source, Band& band, Scratch& s) {
    const std::size_t length = std::size_t{source.width} * 4;
    const std::size_t row_bytes = length + 1;
    const std::size_t rows_per_chunk = std::max<std::size_t>(1, kChunkBytes / row_bytes);
    // Grown only: every byte is written before it is read, and the pages stay faulted in.
    if (s.filtered.size() < rows_per_chunk * row_bytes) s.filtered.resize(rows_per_chunk * row_bytes);
    if (s.spare.size() < length) s.spare.resize(length);
    if (source.bgrx && s.converted.size() < 2 * length) s.converted.resize(2 * length);
    if (s.deflated.empty()) s.deflated.resize(kFirstOutputBytes);

    if (s.stream_ready) {
        if (deflateReset(&s.stream) != Z_OK) {
            band.problem = "zlib could not restart";
            return;
        }
    } else {
        // Raw deflate: the zlib header and checksum are written once for the joined stream.
        // memLevel 6: a hash table a quarter of the default's stays in the core's cache, which deflates
        // screens about a quarter faster for under 1 % more bytes.
        if (deflateInit2(&s.stream, 1, Z_DEFLATED, -15, 6, Z_DEFAULT_STRATEGY) != Z_OK) {
            band.problem = "zlib could not start";
            return;
        }
        s.stream_ready = true;
    }
    s.stream.next_out = s.deflated.data();
    s.stream.avail_out = static_cast<uInt>(std::min<std::size_t>(s.deflated.size(), std::numeric_limits<uInt>::max()));
    // A reset keeps the strategy of the picture before: every band starts from the default, so the
    // output depends on the picture alone.
    int strategy = -1;
    if (!use_strategy(s, strategy, Z_DEFAULT_STRATEGY)) {
        band.problem = "zlib could not set its strategy";
        return;
    }

    band.raw_length = row_bytes * band.rows;
    for (std::uint32_t done = 0; done < band.rows;) {
        const auto rows = static_cast<std::uint32_t>(std::min<std::size_t>(rows_per_chunk, band.rows - done));
        for (std::uint32_t r = 0; r < rows; ++r) {
            const std::uint32_t y = band.first_row + done + r;
            const auto [row, above] = rows_at(source, s, y, done + r == 0);
            filter_row(row, above, length, s.filtered.data() + r * row_bytes, s.spare.data());
        }
        const auto bytes = static_cast<uInt>(rows * row_bytes);
        if (!use_strategy(s, strategy, strategy_for(s.filtered.data(), bytes))) {
            band.problem = "zlib could not set its strategy";
            return;
        }
        band.adler = static_cast<std::uint32_t>(adler32(band.adler, s.filtered.data(), bytes));
        s.stream.next_in = s.filtered.data();
        s.stream.avail_in = bytes;
        if (!deflate_all(s, Z_NO_FLUSH)) {
            band.problem = s.stream.msg ? s.stream.msg : "zlib could not compress the picture";
            return;
        }
        done += rows;
    }
    // Every band but the last ends on a byte boundary without a final block, so the next one's blocks
    // simply follow.
    if (!deflate_all(s, band.last ? Z_FINISH : Z_FULL_FLUSH)) {
        band.problem = s.stream.msg ? s.stream.msg : "zlib could not compress the picture";
        return;
    }
    band.deflated_size = s.deflated.size() - s.stream.avail_out;
    band.crc = crc_of(0, {reinterpret_cast<const char*>(s.deflated.data()), band.deflated_size});
}

std::expected<Source, std::string> checked(const std::uint8_t* pixels, std::size_t available, std::size_t stride,
                                           std::uint32_t width, std::uint32_t height, bool bgrx) {
    if (width == 0 || height == 0) return std::unexpected("the picture is empty");
    if (width > 0x7fffffffu / 4 || height > 0x7fffffffu) return std::unexpected("the picture is too large");
    const std::size_t length = std::size_t{width} * 4;
    if (stride < length) return std::unexpected("the picture's rows overlap");
    if (available < stride * (height - 1) + length)
        return std::unexpected("the picture has fewer pixels than its size");
    // One deflate call takes at most 4 GiB of input.
    if ((length + 1) * height > 0xffff'0000u) return std::unexpected("the picture is too large");
    return Source{pixels, stride, width, height, bgrx};
}

std::vector<Band> bands_for(const Source& source, std::uint32_t band_count) {
    std::vector<Band> bands(band_count);
    for (std::uint32_t i = 0, row = 0; i < band_count; ++i) {
        const std::uint32_t rows = source.height / band_count + (i < source.height % band_count ? 1 : 0);
        bands[i].first_row = row;
        bands[i].rows = rows;
        bands[i].last = i + 1 == band_count;
        row += rows;
    }
    return bands;
}

// The file around the bands' deflated data.
std::expected<std::string, std::string> assemble(const Source& source, const std::vector<Band>& bands,
                                                 const std::vector<std::unique_ptr<Scratch>>& scratch) {
    std::uint32_t adler = 1;
    std::size_t total = 64;
    for (const auto& band : bands) {
        if (!band.problem.empty()) return std::unexpected(band.problem);
        adler = static_cast<std::uint32_t>(adler32_combine(adler, band.adler, static_cast<z_off_t>(band.raw_length)));
        total += band.deflated_size + 12;
    }

    std::string out;
    out.reserve(total);
    out.append(reinterpret_cast<const char*>(kSignature.data()), kSignature.size());
    std::string header;
    put_u32(header, source.width);
    put_u32(header, source.height);
    header +=
        std::string{'\x08', '\x06', '\x00', '\x00', '\x00'};  // 8-bit RGBA, deflate, adaptive filters, not interlaced
    put_chunk(out, "IHDR", header);
    // One IDAT per band; the zlib header opens the first (level 1 is "fastest": 0x78 0x01) and the
    // checksum closes the last.
    for (std::size_t i = 0; i < bands.size(); ++i) {
        std::string prefix = "IDAT";
        std::string suffix;
        if (i == 0) prefix += "\x78\x01";
        if (bands[i].last) put_u32(suffix, adler);
        const std::string_view body{reinterpret_cast<const char*>(scratch[i]->deflated.data()), bands[i].deflated_size};
        std::uint32_t crc = crc_of(0, prefix);
        crc = static_cast<std::uint32_t>(crc32_combine(crc, bands[i].crc, static_cast<z_off_t>(body.size())));
        crc = static_cast<std::uint32_t>(crc32_combine(crc, crc_of(0, suffix), static_cast<z_off_t>(suffix.size())));
        put_u32(out, static_cast<std::uint32_t>(prefix.size() - 4 + body.size() + suffix.size()));
        out += prefix;
        out += body;
        out += suffix;
        put_u32(out, crc);
    }
    put_chunk(out, "IEND", "");
    return out;
}

}  // namespace

// The bands of one picture are claimed one at a time by the encoding thread and the workers, so a
// worker the system runs late takes fewer of them instead of holding the picture up.
struct PngEncoder::Impl {
    explicit Impl(unsigned threads) : threads(threads) {}
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    std::expected<std::string, std::string> encode(const Source& source) {
        const std::uint32_t band_count =
            std::clamp<std::uint32_t>(source.height / kMinRowsPerBand, 1, threads * kBandsPerThread);
        while (scratch.size() < band_count) scratch.push_back(std::make_unique<Scratch>());
        auto bands = bands_for(source, band_count);
        if (band_count == 1 || threads == 1) {
            for (std::uint32_t i = 0; i < band_count; ++i) encode_band(source, bands[i], *scratch[i]);
            return assemble(source, bands, scratch);
        }
        while (workers.size() + 1 < threads) {
            auto worker =
                platform::process::OwnedThread::start("vx-png", [this](const std::stop_token& stop) { work(stop); });
            // Fewer workers only means this thread takes more of the bands itself.
            if (!worker) break;
            workers.push_back(std::move(*worker));
        }
        {
            std::lock_guard lock(mutex);
            job_source = &source;
            job_bands = &bands;
            next_band = 0;
            ++job;
        }
        wake.notify_all();
        take_bands();
        {
            std::unique_lock lock(mutex);
            done.wait(lock, [this] { return busy == 0; });
            // Closed: a worker that wakes only now finds nothing to do.
            job_source = nullptr;
            job_bands = nullptr;
        }
        return assemble(source, bands, scratch);
    }

    void take_bands() {
        for (;;) {
            const auto i = next_band.fetch_add(1);
            if (i >= job_bands->size()) return;
            encode_band(*job_source, (*job_bands)[i], *scratch[i]);
        }
    }

    void work(const std::stop_token& stop) {
        std::uint64_t seen = 0;
        std::unique_lock lock(mutex);
        for (;;) {
            if (!wake.wait(lock, stop, [&] { return job != seen; })) return;
            seen = job;
            if (!job_source) continue;
            ++busy;
            lock.unlock();
            take_bands();
            lock.lock();
            if (--busy == 0) done.notify_one();
        }
    }

    const unsigned threads;
    std::vector<std::unique_ptr<Scratch>> scratch;  // one per band, kept between pictures

    std::mutex mutex;
    std::condition_variable_any wake;  // a new job for the workers
    std::condition_variable done;  // the last worker left the job
    std::uint64_t job = 0;
    const Source* job_source = nullptr;  // null once the job is closed
    std::vector<Band>* job_bands = nullptr;
    std::atomic<std::size_t> next_band = 0;
    unsigned busy = 0;  // workers inside the job
    std::vector<platform::process::OwnedThread> workers;  // started at the first picture that has bands for them; last
};

PngEncoder::PngEncoder(unsigned threads)
    : impl_(std::make_unique<Impl>(threads == 0 ? std::max(1u, std::thread::hardware_concurrency()) : threads)) {}
PngEncoder::PngEncoder(PngEncoder&&) noexcept = default;
PngEncoder& PngEncoder::operator=(PngEncoder&&) noexcept = default;
PngEncoder::~PngEncoder() = default;

std::expected<std::string, std::string> PngEncoder::encode(RgbaView picture) {
    const auto source = checked(picture.pixels.data(), picture.pixels.size(), std::size_t{picture.width} * 4,
                                picture.width, picture.height, false);
    if (!source) return std::unexpected(source.error());
    return impl_->encode(*source);
}

std::expected<std::string, std::string> PngEncoder::encode_bgrx(BgrxView picture) {
    const auto source =
        checked(picture.pixels.data(), picture.pixels.size(), picture.stride, picture.width, picture.height, true);
    if (!source) return std::unexpected(source.error());
    return impl_->encode(*source);
}

std::expected<std::string, std::string> encode_png(RgbaView picture, unsigned threads) {
    return PngEncoder(threads).encode(picture);
}

}  // namespace vx::platform::image

namespace vx::platform::image {

std::expected<std::string, std::string> encode_grey_alpha_png(AlphaView picture) {
    const std::uint64_t width = picture.width;
    const std::uint64_t height = picture.height;
    if (width == 0 || height == 0) return std::unexpected("the picture is empty");
    if (picture.alpha.size() < width * height) return std::unexpected("the picture has fewer pixels than its size");
    if (width > 0x7fffffffu / 2) return std::unexpected("the picture is too wide");

    std::string out(reinterpret_cast<const char*>(kSignature.data()), kSignature.size());
    std::string header;
    put_u32(header, picture.width);
    put_u32(header, picture.height);
    header += std::string_view("\x08\x04\x00\x00\x00", 5);  // depth 8, grey + alpha, deflate, no interlace
    put_chunk(out, "IHDR", header);

    z_stream stream{};
    if (deflateInit(&stream, 1) != Z_OK) return std::unexpected("zlib could not start");
    const std::unique_ptr<z_stream, int (*)(z_stream*)> ender(&stream, deflateEnd);
    // A mask's rows are long stretches of one value; the Sub filter turns them into zeros.
    std::vector<std::uint8_t> row(1 + width * 2);
    std::string deflated;
    std::vector<std::uint8_t> buffer(kChunkBytes);
    for (std::uint64_t y = 0; y < height; ++y) {
        const std::uint8_t* alpha = picture.alpha.data() + y * width;
        row[0] = 1;
        std::uint8_t previous = 0;
        for (std::uint64_t x = 0; x < width; ++x) {
            row[1 + x * 2] = x == 0 ? 255 : 0;
            row[2 + x * 2] = static_cast<std::uint8_t>(alpha[x] - previous);
            previous = alpha[x];
        }
        stream.next_in = row.data();
        stream.avail_in = static_cast<uInt>(row.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        int result = Z_OK;
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            result = deflate(&stream, flush);
            if (result == Z_STREAM_ERROR) return std::unexpected("zlib failed");
            deflated.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    }
    put_chunk(out, "IDAT", deflated);
    put_chunk(out, "IEND", {});
    return out;
}

}  // namespace vx::platform::image
