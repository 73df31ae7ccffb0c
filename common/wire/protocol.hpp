#pragma once
// The line protocol between `vestrolux` (server end) and `vestrolux-mcp` (client end): the records,
// the failure codes with their default sentences, the limits and the strict line readers. Both
// programs use this one definition so that neither can drift from the other.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vx::wire {

inline constexpr std::uint32_t kProtocolVersion = 3;
// Client lines (hello, request), the line feed included.
inline constexpr std::size_t kClientLineMax = 524'288;
// Server lines (hello reply, replies), the line feed included.
inline constexpr std::size_t kServerLineMax = 1'048'576;
// The Base64 length of a 409600-byte JPEG preview.
inline constexpr std::size_t kImageTextMax = 546'136;
inline constexpr std::size_t kIdMaxBytes = 80;
inline constexpr std::size_t kSessionMaxBytes = 80;

enum class FailureCode { off, consent, busy, permission, not_found, invalid, failed };

// The wire text of a code ("not_found"); reading maps every unknown text, other letter case
// included, to `failed`.
std::string_view code_text(FailureCode code);
FailureCode code_from_text(std::string_view text);
std::string_view default_sentence(FailureCode code);

struct Failure {
    FailureCode code = FailureCode::failed;
    std::string message;
    bool operator==(const Failure&) const = default;
};

// The message with Unicode white space trimmed from both ends, or the code's default sentence when
// nothing is left.
std::string failure_text(const Failure& failure);
// `text` without Unicode white space at either end (UTF-8 in, UTF-8 out).
std::string_view trim_unicode_space(std::string_view text);

struct ClientInfo {
    std::string client;
    std::optional<std::string> session;
    std::optional<std::string> title;
    std::optional<std::string> version;
    bool operator==(const ClientInfo&) const = default;
};

struct Hello {
    std::uint32_t v = kProtocolVersion;
    ClientInfo hello;
    bool watch = false;
};

struct HelloReply {
    std::uint32_t v = kProtocolVersion;
    bool ok = false;
    std::optional<std::string> app;
    std::optional<Failure> error;
};

struct Job {
    std::string id;
    std::string tool;
    nlohmann::json args = nlohmann::json::object();
};

// One answer line. The protocol allows exactly one of progress / result / error; the reader keeps
// what was sent so that the caller can judge combinations.
struct Reply {
    std::string id;
    std::optional<std::string> progress;
    std::optional<nlohmann::json> result;
    std::optional<std::string> image;
    std::optional<Failure> error;
};

// Line writers: compact JSON, members in the protocol's order, a line feed at the end. They fail
// (nothing) only when a text is not valid UTF-8. Limits are the caller's to check.
std::optional<std::string> write_hello(const Hello& hello);
std::optional<std::string> write_hello_reply(const HelloReply& reply);
// `args` is written with its members in ascending byte order at every depth.
std::optional<std::string> write_job(const Job& job);
std::string write_progress(std::string_view id, std::string_view progress);
std::optional<std::string> write_result(std::string_view id, const nlohmann::json& result,
                                        const std::optional<std::string>& image);
std::optional<std::string> write_error(std::string_view id, const Failure& failure);

// Line readers: one JSON object with white space around it; unknown members skipped whatever they
// hold. A member of the record (or of the hello's client info, or of a failure) given twice, a
// wrong type, a missing required member, a NUL byte or nesting deeper than 128 give nothing.
std::optional<Hello> read_hello(std::string_view line);
std::optional<HelloReply> read_hello_reply(std::string_view line);
std::optional<Job> read_job(std::string_view line);
std::optional<Reply> read_reply(std::string_view line);

// A session id as the server accepts it: 1 to 80 bytes of "-", digits and ASCII letters.
bool is_valid_session(std::string_view session);

}  // namespace vx::wire
