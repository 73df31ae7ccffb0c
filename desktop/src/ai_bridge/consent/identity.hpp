#pragma once
// Who an assistant is, from the client name its hello announces, and who the person has allowed or
// refused. The peer's process says nothing stable about the assistant (shells, npx, containers sit in
// between), so identity comes from the announced name alone; the socket's uid check is the fence.
#include <cstddef>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/wire/protocol.hpp"

namespace vx::ai_bridge {

struct AssistantIdentity {
    std::string client_id;
    std::string title;
    std::string kind;
    bool operator==(const AssistantIdentity&) const = default;
};

AssistantIdentity identify_assistant(std::string_view client_name);

// C0 and C1 control characters and DEL: nothing a dialog should be handed from outside.
bool is_control_character(char32_t code);

// The first `max_characters` characters of outside text as a dialog may show them: those `dropped`
// names left out (and not counted), and every byte that starts no well-formed UTF-8 sequence shown
// as U+FFFD, so what is shown is always valid UTF-8.
std::string shown_characters(std::string_view text, std::size_t max_characters, bool (*dropped)(char32_t));

struct Client {
    std::string id;
    std::string name;
    bool operator==(const Client&) const = default;
};

inline constexpr std::size_t kMaxAllowedClients = 32;
inline constexpr std::size_t kMaxRefusedSessions = 1024;
inline constexpr std::string_view kClientsKey = "vestrolux_ai_clients";

// The stored list as `create_bridge` reads it: a missing key, a value that is not an array or one
// invalid element gives an empty list; more than 32 keep the first 32.
std::vector<Client> read_allowed_clients(const nlohmann::json& stored);
// {"vestrolux_ai_clients": [...]} as one batch text, or nothing when it would pass 16384 bytes.
std::optional<std::string> allowed_clients_batch(const std::vector<Client>& clients);

// "legacy" for hellos without a session.
std::string session_key(const wire::ClientInfo& client);

// Thread-safe. Lock order: the allowed list before the refused sessions.
class ConsentState {
public:
    explicit ConsentState(std::vector<Client> allowed) : allowed_(std::move(allowed)) {}

    bool is_session_refused(const wire::ClientInfo& client) const;
    bool is_refused_pair(const std::string& client_id, const std::string& session) const;
    // Adds a pair while the set holds fewer than 1024; answers whether it is (now) in the set.
    bool refuse(std::string client_id, std::string session);
    std::size_t refused_count() const;

    std::vector<Client> allowed() const;
    bool is_allowed(std::string_view client_id) const;
    // Runs `change` on the list under its lock; the list is replaced only when `change` answers a new one.
    template <class Change>
    bool update_allowed(Change change) {
        std::lock_guard lock(allowed_mutex_);
        std::optional<std::vector<Client>> next = change(allowed_);
        if (!next) return false;
        allowed_ = std::move(*next);
        return true;
    }

private:
    mutable std::mutex allowed_mutex_;
    std::vector<Client> allowed_;
    mutable std::mutex refused_mutex_;
    std::set<std::pair<std::string, std::string>> refused_;
};

}  // namespace vx::ai_bridge
