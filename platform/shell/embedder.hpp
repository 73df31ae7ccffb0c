#pragma once
// What the program that embeds the shell hands it at construction: its pages, its policy, its name and
// version, and what to do with a page's command call and with window events. The shell knows nothing
// else of the program; a shell for another platform takes the same values.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/shell.hpp"

namespace vx::platform::shell {

// A page's call to a command: `POST vestrolux://localhost/ipc/<command>`, as it arrived.
struct CommandRequest {
    std::string command;  // percent-decoded
    std::string label;    // the calling window, from the web view that sent the call, never from the page
    std::string content_type;
    std::map<std::string, std::string> headers;  // names lower-case
    std::string body;
};

// The HTTP answer to a command call.
struct CommandAnswer {
    int status = 200;
    std::string content_type;
    std::string body;
    friend bool operator==(const CommandAnswer&, const CommandAnswer&) = default;
};

// Answers one command call, once, from any thread.
using AnswerCommand = std::function<void(CommandAnswer)>;
using CommandHandler = std::function<void(CommandRequest, AnswerCommand)>;

// A file served under the app origin.
struct Page {
    std::string content_type;
    std::string body;
    bool is_document = false;  // documents carry the security policy header
};

// The app origin's files. Called on the main thread.
class PageSource {
public:
    virtual ~PageSource() = default;
    // The file for a request path (percent-encoded, without the query); nothing answers 404.
    virtual std::optional<Page> find(std::string_view path) const = 0;
};

// What pages may do. Called on the main thread.
class PagePolicy {
public:
    virtual ~PagePolicy() = default;
    // The `Content-Security-Policy` of documents; `media_origin` is the loopback media server's origin
    // while it runs.
    virtual std::string content_security_policy(std::optional<std::string_view> media_origin) const = 0;
    // Whether a page in window `label` may call the shell operation `operation` ("window:show").
    virtual bool operation_granted(std::string_view operation, std::string_view label) const = 0;
    // Whether a link or `opener:open_url` may hand `url` to the desktop's handler.
    virtual bool opener_allows(std::string_view url) const = 0;
    // Whether the asset scheme may serve the file at `path`: asked before the file is opened, and again
    // for the path the opened file really has.
    virtual bool asset_allowed(const std::filesystem::path& path) const = 0;
};

// The program's name, version and identifier, as the `app:` operations answer them.
struct AppIdentity {
    std::string name;
    std::string version;
    std::string identifier;
};

struct Embedder {
    std::shared_ptr<const PageSource> pages;
    std::shared_ptr<const PagePolicy> policy;
    AppIdentity identity;
    // Every command call of a page. Without one, calls are answered 400.
    CommandHandler command;
    // Moved, resized, close requested and destroyed, on the main thread.
    std::function<void(WindowEvent&)> window_event;
    std::function<void(std::string_view label, LoadPhase phase)> page_load;
    // SIGTERM, SIGINT or SIGHUP reached the program; without a hook the loop ends with code 0.
    std::function<void()> terminate;
    // The person picked this folder in a folder dialog of a page, on the main thread.
    std::function<void(const std::string& folder)> folder_picked;
};

}  // namespace vx::platform::shell
