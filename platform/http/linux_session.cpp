/*
 * Sends an HTTP request through libcurl on the calling thread and returns either an answer or an
 * error with a kind. The request is checked first, then an easy handle is borrowed from a small
 * pool and pointed at an exchange on the caller's stack, which the curl callbacks share while the
 * transfer runs. They pull the body from memory or files piece by piece, collect headers and body
 * within limits, and leave flags or a failure text behind when they stop curl. Those marks are
 * examined before curl's own result code, because the code alone cannot tell the causes apart. The
 * handle must be reset before it goes back to the pool, since its options point into that one
 * call.
 */
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "common/fd/unique_fd.hpp"
#include "common/text/text.hpp"
#include "platform/http/client.hpp"
#include "platform/http/curl_handles.hpp"
#include "platform/http/session.hpp"

namespace vx::platform::http {
namespace {

using detail::CurlPtr;
using detail::start_curl;

// A file piece counts with the length its range declares, without a look at the file; a file that
// turns out shorter is noticed only while it is read.
std::uint64_t piece_size(const BodyPiece& piece) {
    if (const auto* bytes = std::get_if<std::string>(&piece)) return bytes->size();
    return std::get<FileRange>(piece).length;
}

// The body as curl pulls it: a cursor over the pieces; a file is opened when its piece starts and
// read at the cursor, so no more than curl's buffer of it is ever in memory.
struct BodyReader {
    const std::vector<BodyPiece>* pieces = nullptr;
    // May be null. Bytes sent again after a rewind are added again, whereas given goes back to the
    // new position.
    std::atomic<std::uint64_t>* bytes_sent = nullptr;
    const std::function<std::optional<std::string>(std::size_t)>* before_piece = nullptr;
    std::size_t index = 0;
    std::uint64_t within = 0;  // bytes of pieces[index] already given
    std::uint64_t given = 0;   // bytes of the body given in all
    std::size_t hooked = 0;    // pieces whose hook has run; a rewind does not run it again
    UniqueFd file;
    std::optional<std::string> failure;

    // Gives bytes from one piece at most, so a call may return less than room: with 10 bytes left
    // in a piece and room for 16384, it returns 10, and the next call moves on. To curl 0 means
    // the end of the body, so empty pieces are skipped inside the loop instead of being returned
    // as 0.
    std::size_t read(char* out, std::size_t room) {
        while (index < pieces->size()) {
            // The hook runs just before the first byte of its piece is wanted, and for empty
            // pieces too. With hooked at 3, a rewind to piece 0 runs no hook until index reaches 3
            // again. The mark is set before the call, so a hook that stops the body is not
            // repeated either.
            if (index >= hooked) {
                hooked = index + 1;
                if (before_piece && *before_piece) {
                    if (auto stop = (*before_piece)(index)) {
                        failure = std::move(*stop);
                        return CURL_READFUNC_ABORT;
                    }
                }
            }
            const BodyPiece& piece = (*pieces)[index];
            const std::uint64_t left = piece_size(piece) - within;
            if (left == 0) {
                next_piece();
                continue;
            }
            const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(left, room));
            if (const auto* bytes = std::get_if<std::string>(&piece)) {
                std::memcpy(out, bytes->data() + within, take);
            } else if (!read_file(std::get<FileRange>(piece), out, take)) {
                return CURL_READFUNC_ABORT;
            }
            // The cursor moves only once the bytes are in curl's buffer; read_file relies on
            // within still naming the start of this chunk.
            within += take;
            given += take;
            if (bytes_sent) bytes_sent->fetch_add(take, std::memory_order_relaxed);
            return take;
        }
        return 0;
    }

    // Fills all of take or fails with a reason in failure. The descriptor stays open between calls
    // for the same piece; next_piece and seek drop it, so an open file always belongs to
    // pieces[index].
    bool read_file(const FileRange& range, char* out, std::size_t take) {
        if (!file) {
            // A symbolic link as the last path component is refused, and the descriptor is not
            // inherited by programs started meanwhile. The type check uses the open descriptor,
            // not the path, so it concerns the very file that is read.
            file = UniqueFd(::open(range.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            struct stat info{};
            if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
                failure = file ? "the body's file is not a regular file"
                               : fmt::format("the body's file cannot be opened: {}", std::strerror(errno));
                return false;
            }
        }
        std::size_t done = 0;
        while (done < take) {
            // For a range at offset 100 with 20 bytes already given and 5 read in this call, the
            // read starts at 125. pread ignores the descriptor's own position, so nothing else has
            // to be kept in step.
            const auto at = static_cast<off_t>(range.offset + within + done);
            const ssize_t got = ::pread(file.get(), out + done, take - done, at);
            if (got < 0 && errno == EINTR) continue;
            // The body's length was announced from the range, so a file that ends early cannot
            // simply be sent shorter: the transfer has to stop.
            if (got <= 0) {
                failure = got == 0 ? std::string("the body's file ended before its range")
                                   : fmt::format("the body's file cannot be read: {}", std::strerror(errno));
                return false;
            }
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

    void next_piece() {
        ++index;
        within = 0;
        file.reset();
    }

    // curl rewinds when it must send the body again on a new connection.
    bool seek(std::uint64_t position) {
        given = position;
        index = 0;
        within = 0;
        file.reset();
        while (index < pieces->size()) {
            const std::uint64_t size = piece_size((*pieces)[index]);
            if (position < size || (position == size && index + 1 == pieces->size())) {
                within = position;
                return true;
            }
            position -= size;
            ++index;
        }
        return position == 0;
    }
};

// The state of one transfer, handed to the callbacks as their user pointer. It must stay in place
// until the handle is reset.
struct Exchange {
    const OutgoingRequest* request = nullptr;
    const SessionOptions* options = nullptr;
    CURL* handle = nullptr;
    BodyReader body;
    Answer answer;
    std::uint64_t header_bytes = 0;
    bool headers_too_large = false;
    bool body_too_large = false;
};

// Takes a header value out of its raw line: " text/html\r\n" becomes "text/html".
std::string trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return std::string(text);
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    const std::size_t bytes = size * count;
    // The count includes status lines and the headers of interim answers, and is not set back when
    // those headers are dropped. Returning 0 for a line that is not empty makes curl end the
    // transfer.
    exchange.header_bytes += bytes;
    if (exchange.header_bytes > exchange.options->max_header_bytes) {
        exchange.headers_too_large = true;
        return 0;
    }
    std::string_view line(data, bytes);
    // An interim answer (100 Continue) is followed by the real one: keep only the last one's headers.
    if (line.starts_with("HTTP/")) {
        exchange.answer.headers.clear();
        return bytes;
    }
    const auto colon = line.find(':');
    // The empty line that closes the headers arrives here too; it has no colon and is accepted
    // without being stored.
    if (colon == std::string_view::npos) return bytes;
    exchange.answer.headers.emplace_back(std::string(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
    return bytes;
}

// The limit is tested before anything is appended: with a limit of 100 and 90 bytes held, a chunk
// of 20 stops the transfer. An announced length above the limit stops it at the first chunk.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    const std::size_t bytes = size * count;
    if (const auto limit = exchange.request->max_body_bytes) {
        curl_off_t announced = -1;
        curl_easy_getinfo(exchange.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if ((announced >= 0 && static_cast<std::uint64_t>(announced) > *limit) ||
            exchange.answer.body.size() + bytes > *limit) {
            exchange.body_too_large = true;
            return 0;
        }
        // Reserving is done only under a limit, where the announced length has just been found to
        // be within it; otherwise the server's number alone would decide how much memory is taken.
        if (exchange.answer.body.empty() && announced > 0)
            exchange.answer.body.reserve(static_cast<std::size_t>(announced));
    }
    exchange.answer.body.append(data, bytes);
    return bytes;
}

std::size_t on_read(char* out, std::size_t size, std::size_t count, void* user) {
    return static_cast<Exchange*>(user)->body.read(out, size * count);
}

int on_seek(void* user, curl_off_t offset, int origin) {
    // CANTSEEK lets curl look for another way to rewind, while FAIL ends the transfer.
    if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
    return static_cast<Exchange*>(user)->body.seek(static_cast<std::uint64_t>(offset)) ? CURL_SEEKFUNC_OK
                                                                                       : CURL_SEEKFUNC_FAIL;
}

// Any result but 0 makes curl abort, which send reports as cancelled. The number passed on can
// fall when the body is rewound.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& exchange = *static_cast<Exchange*>(user);
    const auto* cancelled = exchange.request->cancelled;
    if (cancelled && cancelled->load()) return 1;
    if (exchange.request->on_progress && !exchange.request->on_progress(exchange.body.given)) return 1;
    return 0;
}

// Used for methods and header names. Spaces, colons and line breaks are not in the set, so neither
// can spill over into another part of the request head.
bool is_token(std::string_view text) {
    if (text.empty()) return false;
    constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
    return std::ranges::all_of(text, [&](char c) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        return alnum || extra.find(c) != std::string_view::npos;
    });
}

bool has_header(const Headers& headers, std::string_view name) {
    return std::ranges::any_of(headers, [&](const auto& h) { return text::equals_ignoring_ascii_case(h.first, name); });
}

// curl's words, without the address: it may carry a token in its query.
std::string without_address(std::string text, const std::string& url) {
    // An empty address would be found at every position, and the loop below would never end.
    if (url.empty()) return text;
    for (auto at = text.find(url); at != std::string::npos; at = text.find(url, at)) text.replace(at, url.size(), "…");
    return text;
}

bool address_allowed_by(const std::string& url, const SessionOptions& options) {
    if (address_allowed(url, "")) return true;
    return std::ranges::any_of(options.loopback_origins,
                               [&](const std::string& origin) { return address_allowed(url, origin); });
}

}  // namespace

// The first of several headers with the same name wins. The view points into this answer's headers
// and is valid only while they are unchanged.
std::optional<std::string_view> Answer::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (text::equals_ignoring_ascii_case(key, name)) return std::string_view(value);
    return std::nullopt;
}

std::uint64_t body_size(const std::vector<BodyPiece>& body) {
    std::uint64_t total = 0;
    for (const auto& piece : body) total += piece_size(piece);
    return total;
}

// Idle easy handles: each keeps its connections open for the next request it serves.
struct Session::Pool {
    static constexpr std::size_t kKeep = 4;
    std::mutex mutex;
    std::vector<CurlPtr<CURL>> idle;  // under mutex

    // Takes the handle returned last. The reset clears options but keeps live connections, which
    // is why pooling helps. A new handle is created outside the lock, and the result is null if
    // curl cannot make one.
    CurlPtr<CURL> take() {
        {
            std::lock_guard lock(mutex);
            if (!idle.empty()) {
                auto handle = std::move(idle.back());
                idle.pop_back();
                curl_easy_reset(handle.get());
                return handle;
            }
        }
        return CurlPtr<CURL>(curl_easy_init());
    }
    void give_back(CurlPtr<CURL> handle) {
        std::lock_guard lock(mutex);
        // With four handles idle, a fifth is not kept: it is destroyed along with the parameter,
        // and its connections close.
        if (idle.size() < kKeep) idle.push_back(std::move(handle));
    }
};

Session::Session(SessionOptions options) : options_(std::move(options)), pool_(std::make_unique<Pool>()) {
    start_curl();
}

Session::~Session() = default;

const SessionOptions& Session::options() const { return options_; }

std::expected<Answer, SendError> Session::send(const OutgoingRequest& request) const {
    if (!address_allowed_by(request.url, options_))
        return std::unexpected(
            SendError{SendErrorKind::refused_address, "the address is not an allowed HTTPS address"});
    if (!is_token(request.method))
        return std::unexpected(SendError{SendErrorKind::refused_address, "the method is not a valid token"});

    CurlPtr<curl_slist> headers;
    auto add_header = [&](const std::string& line) {
        // Appending to a list that is not empty returns the same head. The old pointer must
        // therefore be released before reset, or reset would free the list just extended. On
        // failure the old list is still owned.
        curl_slist* list = curl_slist_append(headers.get(), line.c_str());
        if (!list) return false;
        (void)headers.release();
        headers.reset(list);
        return true;
    };
    for (const auto& [name, value] : request.headers) {
        if (!is_token(name) || !valid_header_value(value))
            return std::unexpected(SendError{SendErrorKind::refused_address,
                                             fmt::format("the header {} is not valid", is_token(name) ? name : "")});
        // "Name;" is curl's way to send a header with an empty value.
        std::string line = name;
        line += value.empty() ? ";" : ": ";
        line += value;
        if (!add_header(line)) return std::unexpected(SendError{SendErrorKind::network, "out of memory"});
    }
    // A large body goes at once rather than after a wait for "100 Continue"; and curl's own
    // form Content-Type is not added to a body that names none.
    if (!has_header(request.headers, "Expect")) add_header("Expect:");
    // A name with a bare colon tells curl to leave out a header it would add by itself, unlike the
    // "Name;" form above.
    if (request.method == "POST" && !has_header(request.headers, "Content-Type")) add_header("Content-Type:");

    auto handle = pool_->take();
    if (!handle) return std::unexpected(SendError{SendErrorKind::network, "the HTTP client did not start"});
    CURL* h = handle.get();
    Exchange exchange{.request = &request, .options = &options_, .handle = h};
    exchange.body.pieces = &request.body;
    exchange.body.bytes_sent = request.bytes_sent;
    exchange.body.before_piece = &request.before_piece;
    char detail[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect comes back to the caller as an ordinary answer, since following it would reach an
    // address that was not checked above.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect.count()));
    auto timeout = options_.total;
    // The cap applies only to a timeout the request brings: with longest at 60 s, a request asking
    // for 90 s gets 60 s. Without one, total is used as it is.
    if (request.timeout) timeout = options_.longest ? std::min(*request.timeout, *options_.longest) : *request.timeout;
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options_.ca_file) curl_easy_setopt(h, CURLOPT_CAINFO, options_.ca_file->c_str());
    CurlPtr<curl_slist> connect_to;
    for (const auto& entry : options_.connect_to) {
        curl_slist* list = curl_slist_append(connect_to.get(), entry.c_str());
        if (!list) return std::unexpected(SendError{SendErrorKind::network, "out of memory"});
        (void)connect_to.release();
        connect_to.reset(list);
    }
    // Only the place connected to changes; the certificate is still checked against the host in
    // the address.
    if (connect_to) curl_easy_setopt(h, CURLOPT_CONNECT_TO, connect_to.get());
    detail::set_transfer_callbacks(h, on_header, on_body, on_progress, &exchange);

    const auto size = static_cast<curl_off_t>(body_size(request.body));
    const bool with_body = !request.body.empty();
    // POST and PUT come here even without a body, so that a length of 0 is announced.
    if (with_body || request.method == "PUT" || request.method == "POST") {
        curl_easy_setopt(h, CURLOPT_READFUNCTION, on_read);
        curl_easy_setopt(h, CURLOPT_READDATA, &exchange);
        curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, on_seek);
        curl_easy_setopt(h, CURLOPT_SEEKDATA, &exchange);
        if (request.method == "POST") {
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, size);
        } else {
            curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, size);
            // Upload mode makes curl say PUT, so any other method, such as PATCH, has to replace
            // that word.
            if (request.method != "PUT") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
    } else if (request.method == "HEAD") {
        // Setting only the method's name would leave curl waiting for a body that an answer to
        // HEAD does not have.
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET") {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    // An aborted body leaves the request unfinished on the wire: that connection is never reused.
    const CURLcode code = curl_easy_perform(h);
    long status = 0;
    // Must come before the reset, which clears the stored code. It stays 0 if no answer arrived.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // The options point at this call's header list and buffers: clear them before another caller
    // can take the handle.
    curl_easy_reset(h);
    pool_->give_back(std::move(handle));

    // Stopping in on_body looks like a write error to curl, so the flag is read first. The caller
    // gets an answer with its headers but no body, and body_over_limit tells it apart from a 413
    // sent by the server.
    if (exchange.body_too_large) {
        exchange.answer.status = 413;
        exchange.answer.body_over_limit = true;
        exchange.answer.body.clear();
        exchange.answer.body.shrink_to_fit();
        return std::move(exchange.answer);
    }
    if (exchange.headers_too_large)
        return std::unexpected(
            SendError{SendErrorKind::network,
                      fmt::format("the answer's headers are larger than {} bytes", options_.max_header_bytes)});
    // An aborted read gives the same curl code as a cancelled transfer; tested later, a file or
    // hook failure would be reported as cancelled.
    if (exchange.body.failure) return std::unexpected(SendError{SendErrorKind::network, *exchange.body.failure});
    if (code == CURLE_ABORTED_BY_CALLBACK) return std::unexpected(SendError{SendErrorKind::cancelled, "cancelled"});
    // Timeouts end here as well, as network errors. The error buffer can be empty, and then curl's
    // general text for the code is used.
    if (code != CURLE_OK)
        return std::unexpected(SendError{SendErrorKind::network,
                                         without_address(*detail ? detail : curl_easy_strerror(code), request.url)});
    // Statuses such as 404 or 500 are answers, not errors; the caller has to look at status.
    exchange.answer.status = static_cast<std::uint16_t>(status);
    return std::move(exchange.answer);
}

}  // namespace vx::platform::http
