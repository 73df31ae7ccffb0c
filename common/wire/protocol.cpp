/*
 * Converts the handshake, job and reply messages between structs and single lines of JSON. Writers
 * build the text, dump it compactly and add the newline; those that return an optional give
 * nothing when a string is not valid UTF-8. Readers go through read_object, look up the members
 * they need and give nothing when a required one is missing or has the wrong type. Failure codes
 * pass through one table in both directions, which also holds the sentence used when a failure has
 * no message of its own.
 */
#include "common/wire/protocol.hpp"

#include <array>
#include <utility>

#include "common/text/text.hpp"
#include "common/wire/strict_json.hpp"

namespace vx::wire {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// text is the spelling used on the wire, and sentence is what failure_text falls back on.
struct CodeRow {
    FailureCode code;
    std::string_view text;
    std::string_view sentence;
};

// row_of uses the enumerator's value as the index, so the rows must stand in the order of those
// values, starting at zero. A code without a row would read past the end.
constexpr std::array<CodeRow, 7> kCodes{{
    {FailureCode::off, "off",
     "AI Assistants is turned off in Vestrolux. Ask the person to turn it on in Vestrolux \u2192 Settings \u2192 AI Assistants."},
    {FailureCode::consent, "consent", "The person did not allow this assistant to use Vestrolux."},
    {FailureCode::busy, "busy", "Vestrolux is busy with another capture. Try again when it has finished."},
    {FailureCode::permission, "permission",
     "Vestrolux needs a macOS permission that is not granted. Ask the person to allow it in System Settings \u2192 Privacy & Security."},
    {FailureCode::not_found, "not_found", "That display or window is no longer on screen. Call list_targets again."},
    {FailureCode::invalid, "invalid", "Vestrolux refused those arguments."},
    {FailureCode::failed, "failed", "Vestrolux could not do that."},
}};

const CodeRow& row_of(FailureCode code) { return kCodes[static_cast<std::size_t>(code)]; }

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Compact output that refuses invalid UTF-8 instead of throwing past us.
template <typename Json>
std::optional<std::string> dump(const Json& value) {
    try {
        // No indent, and non-ASCII text is written as UTF-8 rather than escaped. JSON escapes line
        // breaks inside strings, so the result is one line and the newline added later can end the
        // message.
        return value.dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

ordered_json failure_json(const Failure& failure) {
    ordered_json out = ordered_json::object();
    out["code"] = code_text(failure.code);
    out["message"] = failure.message;
    return out;
}

// An optional member written as null counts as not given.
const json* member(const json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// ok is cleared on a wrong type and never set to true, so a caller can read several members and
// test it once. An absent or null member leaves it untouched.
std::optional<std::string> optional_string(const json& object, const char* name, bool& ok) {
    const json* value = member(object, name);
    if (!value) return std::nullopt;
    if (!value->is_string()) {
        ok = false;
        return std::nullopt;
    }
    return value->get<std::string>();
}

std::optional<std::uint32_t> read_u32(const json& value) {
    // The library stores the non-negative integers it parses as unsigned; the signed branch below
    // refuses negative ones. A number written as 1.0 is a float and is refused by both.
    if (value.is_number_unsigned()) {
        auto n = value.get<std::uint64_t>();
        if (n <= 0xFFFF'FFFFu) return static_cast<std::uint32_t>(n);
        return std::nullopt;
    }
    if (value.is_number_integer()) {
        auto n = value.get<std::int64_t>();
        if (n >= 0 && n <= 0xFFFF'FFFF) return static_cast<std::uint32_t>(n);
    }
    return std::nullopt;
}

// The record's own members must not repeat, nor must those of the records it holds in
// `record_members`; what the record only carries (a tool's arguments or result, members it skips)
// is left to its own readers.
std::optional<json> read_object(std::string_view line, std::initializer_list<std::string_view> record_members) {
    auto value = parse_record(line, record_members);
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

// A Failure object: "code" required; "message" optional (absent reads as empty) but never null.
std::optional<Failure> read_failure(const json& value) {
    if (!value.is_object()) return std::nullopt;
    auto code = value.find("code");
    if (code == value.end() || !code->is_string()) return std::nullopt;
    // An unknown code is no error here: code_from_text turns it into failed, and the message is
    // still kept.
    Failure failure{code_from_text(code->get_ref<const std::string&>()), {}};
    auto message = value.find("message");
    if (message != value.end()) {
        if (!message->is_string()) return std::nullopt;
        failure.message = message->get<std::string>();
    }
    return failure;
}

std::optional<ClientInfo> read_client_info(const json& value) {
    if (!value.is_object()) return std::nullopt;
    auto client = value.find("client");
    if (client == value.end() || !client->is_string()) return std::nullopt;
    bool ok = true;
    // The three optional members share one flag, so a wrong type in any of them rejects the whole
    // record.
    ClientInfo info{client->get<std::string>(), optional_string(value, "session", ok),
                    optional_string(value, "clientTitle", ok), optional_string(value, "clientVersion", ok)};
    if (!ok) return std::nullopt;
    return info;
}

}  // namespace

std::string_view code_text(FailureCode code) { return row_of(code).text; }

FailureCode code_from_text(std::string_view text) {
    for (const auto& row : kCodes)
        if (row.text == text) return row.code;
    return FailureCode::failed;
}

std::string_view default_sentence(FailureCode code) { return row_of(code).sentence; }

// Returns a view into the argument, so it lives no longer than that text.
std::string_view trim_unicode_space(std::string_view text) {
    // The text is known to be valid UTF-8 when it came through the JSON reader; anything else decodes
    // as U+FFFD, which is no space, so trimming stops there.
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto step = text::decode_utf8(text, begin);
        if (!is_unicode_space(step.code)) break;
        begin += step.length;
    }
    std::size_t end = text.size();
    // begin limits the walk backwards, so text made of spaces alone ends with end equal to begin
    // and gives an empty view.
    while (end > begin) {
        std::size_t start = text::previous_utf8_start(text, end, begin);
        if (!is_unicode_space(text::decode_utf8(text, start).code)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

// A message of nothing but spaces counts as empty and is replaced by the code's own sentence.
std::string failure_text(const Failure& failure) {
    auto trimmed = trim_unicode_space(failure.message);
    if (trimmed.empty()) return std::string(default_sentence(failure.code));
    return std::string(trimmed);
}

bool is_valid_session(std::string_view session) {
    // A session of exactly kSessionMaxBytes is still accepted; an empty one is not.
    if (session.empty() || session.size() > kSessionMaxBytes) return false;
    for (char c : session) {
        bool allowed = c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!allowed) return false;
    }
    return true;
}

std::optional<std::string> write_hello(const Hello& hello) {
    ordered_json info = ordered_json::object();
    info["client"] = hello.hello.client;
    // Absent values are left out instead of being written as null. read_hello treats the two
    // alike.
    if (hello.hello.session) info["session"] = *hello.hello.session;
    if (hello.hello.title) info["clientTitle"] = *hello.hello.title;
    if (hello.hello.version) info["clientVersion"] = *hello.hello.version;
    ordered_json out = ordered_json::object();
    out["v"] = hello.v;
    out["hello"] = std::move(info);
    // Written only when true, as read_hello takes a missing member for false.
    if (hello.watch) out["watch"] = true;
    auto text = dump(out);
    if (text) text->push_back('\n');
    return text;
}

std::optional<std::string> write_hello_reply(const HelloReply& reply) {
    ordered_json out = ordered_json::object();
    out["v"] = reply.v;
    out["ok"] = reply.ok;
    // A missing app is written as an empty string, so read_hello_reply returns "" for it and not
    // an empty optional.
    out["app"] = reply.app.value_or("");
    if (reply.error) out["error"] = failure_json(*reply.error);
    auto text = dump(out);
    if (text) text->push_back('\n');
    return text;
}

std::optional<std::string> write_job(const Job& job) {
    // `json` keeps object members sorted by byte order, which is the order the protocol asks for.
    auto id = dump(json(job.id));
    auto tool = dump(json(job.tool));
    auto args = dump(job.args);
    if (!id || !tool || !args) return std::nullopt;
    // Joined by hand because a json object would sort the members to args, id, tool. Each part is
    // already dumped, so quotes inside the values are escaped.
    return "{\"id\":" + *id + ",\"tool\":" + *tool + ",\"args\":" + *args + "}\n";
}

std::string write_progress(std::string_view id, std::string_view progress) {
    ordered_json out = ordered_json::object();
    out["id"] = id;
    out["progress"] = progress;
    return dump(out).value_or(std::string()) + "\n";
}

std::optional<std::string> write_result(std::string_view id, const nlohmann::json& result,
                                        const std::optional<std::string>& image) {
    auto id_text = dump(json(id));
    // Having no image is written as an explicit null, which read_reply takes as not given.
    auto image_text = image ? dump(json(*image)) : std::optional<std::string>("null");
    auto result_text = dump(result);
    // One text that cannot be dumped gives up the whole line, so no partial message is returned.
    if (!id_text || !image_text || !result_text) return std::nullopt;
    return "{\"id\":" + *id_text + ",\"image\":" + *image_text + ",\"result\":" + *result_text + "}\n";
}

std::optional<std::string> write_error(std::string_view id, const Failure& failure) {
    // ordered_json writes members as they were inserted, so error comes before id in the line.
    ordered_json out = ordered_json::object();
    out["error"] = failure_json(failure);
    out["id"] = id;
    auto text = dump(out);
    if (text) text->push_back('\n');
    return text;
}

std::optional<Hello> read_hello(std::string_view line) {
    // Naming "hello" extends the check for repeated members to the client record inside.
    auto object = read_object(line, {"hello"});
    if (!object) return std::nullopt;
    auto v = object->find("v");
    auto info = object->find("hello");
    if (v == object->end() || info == object->end()) return std::nullopt;
    auto version = read_u32(*v);
    auto client = read_client_info(*info);
    if (!version || !client) return std::nullopt;
    Hello hello{*version, std::move(*client), false};
    if (const json* watch = member(*object, "watch")) {
        // A null watch counts as absent and leaves false, but a string or number rejects the line.
        if (!watch->is_boolean()) return std::nullopt;
        hello.watch = watch->get<bool>();
    }
    return hello;
}

std::optional<HelloReply> read_hello_reply(std::string_view line) {
    auto object = read_object(line, {"error"});
    if (!object) return std::nullopt;
    auto v = object->find("v");
    auto ok = object->find("ok");
    if (v == object->end() || ok == object->end() || !ok->is_boolean()) return std::nullopt;
    auto version = read_u32(*v);
    if (!version) return std::nullopt;
    HelloReply reply{*version, ok->get<bool>(), std::nullopt, std::nullopt};
    bool fine = true;
    reply.app = optional_string(*object, "app", fine);
    if (!fine) return std::nullopt;
    // ok and error are read independently: a reply with ok true and an error is accepted, and the
    // caller sees both.
    if (const json* error = member(*object, "error")) {
        reply.error = read_failure(*error);
        // A malformed error rejects the whole reply; dropping it would make the reply look like
        // one without an error.
        if (!reply.error) return std::nullopt;
    }
    return reply;
}

std::optional<Job> read_job(std::string_view line) {
    auto object = read_object(line, {});
    if (!object) return std::nullopt;
    auto id = object->find("id");
    auto tool = object->find("tool");
    auto args = object->find("args");
    // args has to be present, but its type is not checked, and even null is passed on as the job's
    // arguments.
    if (id == object->end() || tool == object->end() || args == object->end()) return std::nullopt;
    if (!id->is_string() || !tool->is_string()) return std::nullopt;
    return Job{id->get<std::string>(), tool->get<std::string>(), std::move(*args)};
}

// Reads progress, result and error lines alike. The id is required, while the other members may
// appear in any combination, so the caller has to look at which ones are set.
std::optional<Reply> read_reply(std::string_view line) {
    auto object = read_object(line, {"error"});
    if (!object) return std::nullopt;
    auto id = object->find("id");
    if (id == object->end() || !id->is_string()) return std::nullopt;
    Reply reply{id->get<std::string>(), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    bool fine = true;
    reply.progress = optional_string(*object, "progress", fine);
    reply.image = optional_string(*object, "image", fine);
    if (!fine) return std::nullopt;
    // A result of null leaves reply.result unset, so it cannot be told apart from a line without
    // one.
    if (const json* result = member(*object, "result")) reply.result = *result;
    if (const json* error = member(*object, "error")) {
        reply.error = read_failure(*error);
        if (!reply.error) return std::nullopt;
    }
    return reply;
}

}  // namespace vx::wire
