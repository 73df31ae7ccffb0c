// The app scheme `vestrolux://localhost`: pages from the embedder's page source, command calls under
// `/ipc/` handed to the embedder, shell operations under `/shell/`; and how scheme requests are answered.
#include <cctype>

#include <fmt/format.h>

#include "common/log/log.hpp"
#include "common/text/text.hpp"

#include "platform/shell/ipc.hpp"
#include "platform/shell/linux_shell_impl.hpp"

namespace vx::platform::shell {
namespace {

using Headers = std::map<std::string, std::string>;

Headers request_headers(WebKitURISchemeRequest* request) {
    Headers headers;
    SoupMessageHeaders* soup = webkit_uri_scheme_request_get_http_headers(request);
    if (!soup) return headers;
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, soup);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) headers[text::to_lower_ascii(name)] = value;
    return headers;
}

std::optional<std::string_view> header(const Headers& headers, std::string_view name) {
    auto found = headers.find(std::string(name));
    if (found == headers.end()) return std::nullopt;
    return found->second;
}

void serve_page(LinuxShell::Impl& shell, WebKitURISchemeRequest* request, std::string_view path) {
    auto page = shell.embedder.pages ? shell.embedder.pages->find(path) : std::nullopt;
    if (!page) return finish_text(request, 404, "not found");
    HeaderList headers;
    if (page->is_document && shell.embedder.policy) {
        auto media = shell.current_media_origin();
        // The policy names the origin alone: "http://127.0.0.1:<port>" of the base URL, never its secret.
        auto origin = media ? std::optional<std::string_view>(std::string_view(*media).substr(0, media->find('/', 7)))
                            : std::nullopt;
        headers.emplace_back("Content-Security-Policy", shell.embedder.policy->content_security_policy(origin));
    }
    finish_request(request, 200, page->content_type, std::move(page->body), headers);
}

void serve_command(LinuxShell::Impl& shell, SchemeRequest request, const LinuxWindow& caller, std::string name,
                   Headers headers) {
    if (!shell.embedder.command) return finish_text(request.get(), 400, fmt::format("Command {} not found", name));
    CommandRequest call{std::move(name), caller.label, std::string(header(headers, "content-type").value_or("")),
                        std::move(headers), read_body(request.get())};
    auto id = shell.next_command++;
    shell.waiting_commands.emplace(id, std::move(request));
    auto* impl = &shell;
    auto finish = [impl, id](const CommandAnswer& answer) {
        auto waiting = impl->waiting_commands.extract(id);
        if (waiting) finish_request(waiting.mapped().get(), answer.status, answer.content_type, answer.body);
    };
    // The answer may come from any thread. When the loop is gone the page is gone too, and the request
    // is left unanswered.
    shell.embedder.command(std::move(call), [impl, finish](CommandAnswer answer) {
        if (impl->on_main()) return finish(answer);
        impl->queue.post([finish, answer = std::move(answer)](bool alive) {
            if (alive) finish(answer);
        });
    });
}

}  // namespace

void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
    auto& shell = *static_cast<LinuxShell::Impl*>(data);
    VX_SHELL_ON_MAIN(shell);
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    const char* raw_method = webkit_uri_scheme_request_get_http_method(request);
    std::string path = raw_path ? raw_path : "/";
    auto command = ipc_command(path);
    auto operation = shell_operation(path);
    if (!command && !operation) return serve_page(shell, request, path);
    if (std::string_view(raw_method ? raw_method : "GET") != "POST") return finish_text(request, 405, "use POST");
    // Only the app origin's own documents in our own windows may call: the view must show an app page
    // and the request must come from that origin, not from a sandboxed or foreign frame inside it. The
    // label comes from the view.
    LinuxWindow* caller = shell.find_view(webkit_uri_scheme_request_get_web_view(request));
    const char* page = caller ? webkit_web_view_get_uri(caller->view) : nullptr;
    auto headers = request_headers(request);
    auto view_address = page ? std::optional<std::string_view>(page) : std::nullopt;
    auto origin = header(headers, "origin");
    if (!caller || !may_call(view_address, origin)) {
        log::get("vestrolux_lib::shell")
            ->warn("shell: refused {} from window {} (origin {})", path, caller ? caller->label : "(not ours)",
                   origin ? fmt::format("\"{}\"", *origin) : "none");
        return finish_text(request, 403, "not an app window");
    }
    auto held = glib::retain(request);
    if (command) return serve_command(shell, std::move(held), *caller, std::move(*command), std::move(headers));
    shell.shell_operation(std::move(held), *caller, *operation, read_body(request));
}

std::string read_body(WebKitURISchemeRequest* request) {
    std::string bytes;
    auto stream = glib::adopt(webkit_uri_scheme_request_get_http_body(request));
    if (!stream) return bytes;
    char buffer[64 * 1024];
    for (;;) {
        gssize got = g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, nullptr);
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

void finish_request(WebKitURISchemeRequest* request, int status, std::string_view content_type, std::string body,
                    const HeaderList& headers) {
    auto size = static_cast<gint64>(body.size());
    auto owned = std::make_unique<std::string>(std::move(body));
    const char* bytes = owned->data();
    auto length = owned->size();
    glib::Bytes data(
        g_bytes_new_with_free_func(bytes, length, glib::destroy<std::string>, glib::give(std::move(owned))));
    auto stream = glib::adopt(g_memory_input_stream_new_from_bytes(data.get()));
    finish_with_stream(request, status, content_type, stream.get(), size, headers);
}

void finish_with_stream(WebKitURISchemeRequest* request, int status, std::string_view content_type,
                        GInputStream* stream, gint64 length, const HeaderList& headers) {
    auto response = glib::adopt(webkit_uri_scheme_response_new(stream, length));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
    std::string type(content_type);
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    // The response takes this header list over.
    SoupMessageHeaders* soup = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(soup, "Content-Type", type.c_str());
    // WebKit checks requests of a custom scheme as cross-origin even from its own origin; only the app
    // origin is let through.
    soup_message_headers_append(soup, "Access-Control-Allow-Origin", std::string(kAppOrigin).c_str());
    for (const auto& [name, value] : headers) soup_message_headers_append(soup, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), soup);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_text(WebKitURISchemeRequest* request, int status, std::string text) {
    finish_request(request, status, "text/plain; charset=utf-8", std::move(text));
}

void finish_json(WebKitURISchemeRequest* request, const nlohmann::json& value) {
    // Paths from the file system need not be UTF-8; such bytes reach the page as U+FFFD.
    finish_request(request, 200, "application/json",
                   value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void finish_error(WebKitURISchemeRequest* request, std::string_view text) {
    std::string message(text);
    glib::Error error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, message.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

}  // namespace vx::platform::shell
