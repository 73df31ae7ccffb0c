/*
 * Turns the name an assistant announces into a stable identity and keeps the person's decisions
 * about it. identify_assistant cleans and normalises the name, then looks it up in a fixed table;
 * the resulting client_id keys both the allowed list and, paired with a session key, the refused
 * set. The allowed list goes to and from JSON here, while refusals are held in memory only. Each
 * of the two collections has its own mutex.
 */
#include "desktop/src/ai_bridge/consent/identity.hpp"

#include <array>

#include "common/text/text.hpp"
#include "platform/pipe/pipe.hpp"

namespace vx::ai_bridge {
namespace {

constexpr std::size_t kMaxNameCharacters = 40;
// A batch over this size is turned down whole rather than shortened, so the caller's save fails
// and its list stays unchanged.
constexpr std::size_t kMaxBatchBytes = 16384;

// Controls, and the bidirectional embeddings, overrides and isolates that could make a name read as
// another.
bool is_dropped_from_name(char32_t point) {
    return is_control_character(point) || (point >= 0x202A && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069);
}

// `prefixes` and `exact` are compared with the normalised name, so they have to be lower case with
// hyphens in place of spaces and underscores. `client_id` is what the allowed list stores:
// changing one makes an allowance saved under the old value stop matching.
struct KnownAssistant {
    std::vector<std::string_view> prefixes;
    std::vector<std::string_view> exact;
    std::string_view kind;
    std::string_view client_id;
    std::string_view title;
};

// Searched from the top, and the first match wins, so an entry whose prefix covers another entry's
// names would have to come after it.
const std::vector<KnownAssistant>& known_assistants() {
    static const std::vector<KnownAssistant> table = {
        {{"claude-code"}, {}, "claude_code", "claude-code", "Claude Code"},
        {{}, {"claude-ai", "claude-desktop"}, "claude_desktop", "claude-ai", "Claude Desktop"},
        {{}, {"codex", "codex-mcp-client"}, "codex", "codex-mcp-client", "Codex"},
        {{"cursor"}, {}, "cursor", "cursor", "Cursor"},
        {{"vscode"}, {"visual-studio-code"}, "vscode", "vscode", "VS Code"},
        {{"windsurf"}, {}, "windsurf", "windsurf", "Windsurf"},
        {{"gemini-cli"}, {}, "gemini_cli", "gemini-cli", "Gemini CLI"},
        {{"zed"}, {}, "zed", "zed", "Zed"},
        {{"jetbrains", "intellij", "pycharm", "webstorm", "goland", "rider", "clion", "rubymine"},
         {},
         "jetbrains",
         "jetbrains",
         "JetBrains IDE"},
        {{"cline"}, {}, "cline", "cline", "Cline"},
        {{"lm-studio"}, {}, "lm_studio", "lm-studio", "LM Studio"},
    };
    return table;
}

bool matches(const KnownAssistant& known, std::string_view normalized) {
    for (auto exact : known.exact) {
        if (normalized == exact) return true;
    }
    for (auto prefix : known.prefixes) {
        if (normalized.starts_with(prefix)) return true;
    }
    return false;
}

// Takes a client as a pair, ["cursor", "Cursor"], or as an object with string members `id` and
// `name`; further members of an object are ignored.
std::optional<Client> read_client(const nlohmann::json& element) {
    if (element.is_array()) {
        if (element.size() != 2 || !element[0].is_string() || !element[1].is_string()) return std::nullopt;
        return Client{element[0].get<std::string>(), element[1].get<std::string>()};
    }
    if (!element.is_object()) return std::nullopt;
    auto id = element.find("id");
    auto name = element.find("name");
    if (id == element.end() || name == element.end() || !id->is_string() || !name->is_string()) return std::nullopt;
    return Client{id->get<std::string>(), name->get<std::string>()};
}

}  // namespace

bool is_control_character(char32_t code) { return code <= 0x1F || (code >= 0x7F && code <= 0x9F); }

std::string shown_characters(std::string_view text, std::size_t max_characters, bool (*dropped)(char32_t)) {
    std::string out;
    std::size_t kept = 0;
    for (std::size_t at = 0; at < text.size() && kept < max_characters;) {
        const auto step = text::decode_utf8(text, at);
        at += step.length;
        // Skipped before counting: with a limit of 2, an "a", a control character and a "b" give
        // "ab", not "a".
        if (dropped(step.code)) continue;
        text::append_utf8(out, step.code);
        ++kept;
    }
    return out;
}

// "Claude_Code" becomes "claude-code" and takes the table's id and title. "My Tool" matches no
// entry and gives id "my-tool", title "My Tool" and kind "other". A name with nothing left after
// cleaning gets the id "unknown".
AssistantIdentity identify_assistant(std::string_view client_name) {
    const std::string cleaned = shown_characters(client_name, kMaxNameCharacters, is_dropped_from_name);
    // Trimmed after the cut, so leading spaces use up part of the 40 characters.
    std::string shown(wire::trim_unicode_space(cleaned));
    std::string normalized = platform::pipe::lower_case_full(shown);
    for (char& c : normalized) {
        if (c == '_' || c == ' ') c = '-';
    }
    for (const auto& known : known_assistants()) {
        if (matches(known, normalized))
            return {std::string(known.client_id), std::string(known.title), std::string(known.kind)};
    }
    return {normalized.empty() ? "unknown" : normalized, shown.empty() ? "Unknown assistant" : shown, "other"};
}

std::vector<Client> read_allowed_clients(const nlohmann::json& stored) {
    if (!stored.is_array()) return {};
    std::vector<Client> clients;
    for (const auto& element : stored) {
        auto client = read_client(element);
        if (!client) return {};
        clients.push_back(std::move(*client));
    }
    if (clients.size() > kMaxAllowedClients) clients.resize(kMaxAllowedClients);
    return clients;
}

std::optional<std::string> allowed_clients_batch(const std::vector<Client>& clients) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& client : clients) {
        nlohmann::ordered_json entry = nlohmann::ordered_json::object();
        entry["id"] = client.id;
        entry["name"] = client.name;
        list.push_back(std::move(entry));
    }
    nlohmann::ordered_json batch = nlohmann::ordered_json::object();
    batch[std::string(kClientsKey)] = std::move(list);
    // Compact, on one line. The replace handler turns invalid UTF-8 into U+FFFD; the default one
    // would throw on it.
    std::string text = batch.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (text.size() > kMaxBatchBytes) return std::nullopt;
    return text;
}

// Sessions of one assistant that announce no session share this key, so refusing one of them
// refuses them all.
std::string session_key(const wire::ClientInfo& client) { return client.session.value_or("legacy"); }

bool ConsentState::is_session_refused(const wire::ClientInfo& client) const {
    std::pair<std::string, std::string> pair{identify_assistant(client.client).client_id, session_key(client)};
    std::lock_guard lock(refused_mutex_);
    // The size test makes a full set refuse everyone, unlike is_refused_pair, which answers for
    // the exact pair alone.
    return refused_.contains(pair) || refused_.size() >= kMaxRefusedSessions;
}

bool ConsentState::is_refused_pair(const std::string& client_id, const std::string& session) const {
    std::lock_guard lock(refused_mutex_);
    return refused_.contains({client_id, session});
}

bool ConsentState::refuse(std::string client_id, std::string session) {
    std::lock_guard lock(refused_mutex_);
    std::pair<std::string, std::string> pair{std::move(client_id), std::move(session)};
    // Looked up before the size test, so a pair already in a full set still answers true.
    if (refused_.contains(pair)) return true;
    if (refused_.size() >= kMaxRefusedSessions) return false;
    refused_.insert(std::move(pair));
    return true;
}

std::size_t ConsentState::refused_count() const {
    std::lock_guard lock(refused_mutex_);
    return refused_.size();
}

// A copy, because a reference would be read after the lock is gone.
std::vector<Client> ConsentState::allowed() const {
    std::lock_guard lock(allowed_mutex_);
    return allowed_;
}

bool ConsentState::is_allowed(std::string_view client_id) const {
    std::lock_guard lock(allowed_mutex_);
    for (const auto& client : allowed_) {
        if (client.id == client_id) return true;
    }
    return false;
}

}  // namespace vx::ai_bridge
