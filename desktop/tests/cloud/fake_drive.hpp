/*
 * One handler takes GET, POST, PUT, PATCH and DELETE alike: it notes the request, adds the CORS
 * headers, takes the lock and routes, first by host and then by path and method. Sign-in and Drive
 * share state, since the scope a browser asked for at the authorization page is kept for the token
 * answer that follows. Uploads in several pieces live in a session until their last byte, and only
 * then become a file. The server runs on its own thread from the constructor to the destructor,
 * and tests read what happened through locked copies.
 */
#pragma once
// A stand-in for Google's sign-in and Drive over TLS on 127.0.0.1, under every Google host name the
// pages use (told apart by the Host header): the authorization page sends the browser straight back to
// its redirect with a code, the token endpoint answers one token, userinfo names the account, and Drive
// keeps folders and files in memory with multipart, media and resumable uploads, listings, downloads
// and permissions, and YouTube names the channel of the signed-in account. The token grants the scopes
// the sign-in page was asked for, less any the person "unticked" (`untick`). It answers CORS for the
// program's pages. Every request is recorded in order.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/url/url.hpp"

namespace vx::cloud::testing {

inline constexpr const char* kGoogleHosts[] = {"accounts.google.com", "oauth2.googleapis.com",
                                               "openidconnect.googleapis.com", "www.googleapis.com"};
// The token endpoint gives out this one value every time, and `authorised` compares the whole
// header with it, so tokens do not expire or differ between accounts here.
inline constexpr const char* kAccessToken = "drive-access-token";
// A folder is a `DriveFile` with this type and no bytes; `list` compares against it when a query
// asks for folders.
inline constexpr const char* kFolderType = "application/vnd.google-apps.folder";

// A folder and a file are the same record. `parent` is one id or the word `root`, and `bytes`
// starts as an empty string rather than null, so `meta` can ask for its size without a check.
struct DriveFile {
    std::string id, name, mime_type, parent, created;
    bool trashed = false;
    // Shared and never changed once set, so the state file can read a large file without copying it.
    std::shared_ptr<const std::string> bytes = std::make_shared<const std::string>();
};

// `target` is the raw request target with its query, and `host` still carries the port if the
// client sent one.
struct SeenRequest {
    std::string method, host, target, content_range, body;  // body only when short JSON or a form
};

// The mutex is not recursive. `route` and the private methods it calls run with it held, so they
// must not call the public readers or `record`, which lock it themselves.
class FakeDrive {
public:
    // The port is bound before the thread starts, so `port()` is valid as soon as the constructor
    // returns, and a client that connects early waits in the listening socket's queue.
    FakeDrive(const std::filesystem::path& cert, const std::filesystem::path& key)
        : server_(cert.c_str(), key.c_str()) {
        // The limit is 2 GiB, 2,147,483,648 bytes. The shift is done in `size_t` because the value
        // does not fit a 32-bit signed int.
        server_.set_payload_max_length(std::size_t{1} << 31);
        // An answer's head and body leave as separate writes: without this the body waits for the
        // reader's delayed acknowledgement of the head.
        server_.set_tcp_nodelay(true);
        // Preflights are answered here without `record` and without the lock, so `seen()` does not
        // list them. The headers the browser asks for are echoed back, which also covers
        // `Authorization`, a name that a wildcard would not allow.
        server_.Options(".*", [this](const httplib::Request& req, httplib::Response& res) {
            cors(req, res);
            res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE");
            res.set_header("Access-Control-Allow-Headers", req.get_header_value("Access-Control-Request-Headers"));
            res.set_header("Access-Control-Max-Age", "600");
            res.status = 204;
        });
        // `record` locks and unlocks on its own before `hold` locks again; taking `hold` first
        // would deadlock. From there on requests are served one at a time, although the server
        // runs its handlers on several worker threads.
        const auto any = [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            cors(req, res);
            std::lock_guard hold(mutex_);
            route(req, res);
        };
        server_.Get(".*", any);
        server_.Post(".*", any);
        server_.Put(".*", any);
        server_.Patch(".*", any);
        server_.Delete(".*", any);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    // Stopping makes the listening call return, which lets the join finish. Destroying a thread
    // that is still joinable would end the whole test program, and the members its handlers use
    // must outlive it.
    ~FakeDrive() {
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }
    // The handlers and the thread hold `this`, so the object has to stay where it was built.
    // Deleting the copies rules out moves as well.
    FakeDrive(const FakeDrive&) = delete;
    FakeDrive& operator=(const FakeDrive&) = delete;

    int port() const { return port_; }
    // After `files` companions (files other than a project's manifest and edits) have been sent, the
    // next companion's download fails, as a connection lost midway through a pull; negative: never.
    void cut_downloads_after(int files) {
        // The set of companions already sent is not cleared here. After a cut at 2 has let two
        // through, a call with 4 lets two more through, and a negative number lifts the cut.
        std::lock_guard hold(mutex_);
        cut_after_ = files;
    }
    // The scopes the next token leaves out, as a person unticking their boxes on Google's page.
    void untick(std::vector<std::string> scopes) {
        // This replaces the earlier list, so an empty one ticks everything again. Entries must
        // equal a scope's full text, and they count when the next token is answered, not at
        // sign-in.
        std::lock_guard hold(mutex_);
        unticked_ = std::move(scopes);
    }
    // This turns true once the thread has entered its listening loop, so it can still be false
    // just after construction.
    bool running() const { return server_.is_running(); }

    // The answer is a copy, so a test can walk it while further requests arrive.
    std::vector<SeenRequest> seen() const {
        std::lock_guard hold(mutex_);
        return seen_;
    }
    // Folders and trashed files are included. The order is that of the ids as text, so `f10` comes
    // before `f2`; a test should look a file up by name or id, not by position. Copying is cheap
    // because the bytes are shared.
    std::vector<DriveFile> files() const {
        std::lock_guard hold(mutex_);
        std::vector<DriveFile> out;
        out.reserve(files_.size());
        for (const auto& [id, file] : files_) out.push_back(file);
        return out;
    }
    // Each pair is the file's id from the path and the request's body exactly as it was sent.
    std::vector<std::pair<std::string, std::string>> permissions() const {
        std::lock_guard hold(mutex_);
        return permissions_;
    }

private:
    // A page's script can read `Location` and `Range` only if they are exposed, and a resumable
    // upload needs both: the first for its session's address, the second for how far it has got.
    static void cors(const httplib::Request& req, httplib::Response& res) {
        if (req.has_header("Origin")) res.set_header("Access-Control-Allow-Origin", req.get_header_value("Origin"));
        res.set_header("Access-Control-Expose-Headers", "Location, Range");
    }

    void record(const httplib::Request& req) {
        SeenRequest seen{req.method, req.get_header_value("Host"), req.target, req.get_header_value("Content-Range"),
                         ""};
        // A file's bytes are no text for the state file: only JSON and forms are kept.
        const auto type = req.get_header_value("Content-Type");
        // A prefix is compared so that a trailing `; charset=UTF-8` still counts as text. A
        // multipart upload does not match and is recorded with an empty body.
        const bool text = type.starts_with("application/json") || type.starts_with("application/x-www-form-urlencoded");
        // A body over 4096 bytes is left out whole, not cut short. A piece of an upload carries
        // `Content-Range` and is left out even when its type says JSON.
        if (text && req.body.size() <= 4096 && !req.has_header("Content-Range")) seen.body = req.body;
        std::lock_guard hold(mutex_);
        seen_.push_back(std::move(seen));
    }

    static void json(httplib::Response& res, const nlohmann::json& value, int status = 200) {
        res.status = status;
        res.set_content(value.dump(), "application/json");
    }

    // The reference stays valid while further files are added, because a map does not move its
    // entries and nothing here erases one. `bytes` is not named in the initialiser and so starts
    // empty.
    DriveFile& make(const std::string& name, const std::string& type, const std::string& parent) {
        const auto id = "f" + std::to_string(next_++);
        auto& file = files_[id];
        // `next_` has already moved on here: the first file is `f1` with minute 12, the second
        // `f2` with minute 13. The remainder keeps minutes between 10 and 59, always two digits,
        // and they start over after 50 files, so times do not sort a large set.
        file = DriveFile{id, name, type, parent, "2026-12-18T10:" + std::to_string(10 + next_ % 50) + ":00Z", false};
        return file;
    }

    // `size` is a string, as Drive's own API sends 64-bit numbers, and is "0" for a folder.
    nlohmann::json meta(const DriveFile& file) const {
        return {{"id", file.id},
                {"name", file.name},
                {"mimeType", file.mime_type},
                {"size", std::to_string(file.bytes->size())},
                {"createdTime", file.created},
                {"trashed", file.trashed},
                {"webViewLink", "https://drive.google.com/file/d/" + file.id + "/view"}};
    }

    // A missing parameter and an empty one look the same to the callers.
    static std::string query_value(const httplib::Request& req, const char* name) {
        return req.has_param(name) ? req.get_param_value(name) : std::string();
    }

    // This runs before any token check, since a browser on its way to sign in has no token yet.
    // The host alone selects the authorization page; its path does not matter.
    void sign_in(const httplib::Request& req, httplib::Response& res, const std::string& host) {
        if (host == "accounts.google.com") {
            // The later token request is not asked for its scopes, so they are remembered here; a
            // second sign-in replaces them.
            asked_scope_ = query_value(req, "scope");
            res.status = 302;
            // The state was decoded when the query was parsed, so it is encoded again or a `&` or
            // `+` in it would reach the page changed. The redirect is used as it came and must
            // have no query of its own, since `?` is added.
            res.set_header("Location", query_value(req, "redirect_uri") +
                                           "?code=fake-code&state=" + url::form_encode(query_value(req, "state")));
        } else if (host == "oauth2.googleapis.com" && req.path == "/token") {
            // The code and the grant type are not looked at: an exchange and a refresh get the
            // same answer, with the scopes worked out afresh.
            json(res, {{"access_token", kAccessToken},
                       {"refresh_token", "drive-refresh-token"},
                       {"expires_in", 3600},
                       {"token_type", "Bearer"},
                       {"scope", granted_scope()}});
        } else if (host == "oauth2.googleapis.com") {
            // Any other path on the token host succeeds with an empty object.
            json(res, nlohmann::json::object());
        } else if (authorised(req)) {
            json(res, {{"name", "Ada Lovelace"}, {"email", "ada@example.com"}});
        } else {
            json(res, {{"error", "unauthorized"}}, 401);
        }
    }

    // What the sign-in page was asked for (Drive's scopes before any sign-in), less the unticked ones.
    std::string granted_scope() const {
        // Asked for `a openid email` with `openid` unticked, this gives `a email`. Doubled spaces
        // yield empty pieces, which are skipped, and the result has single spaces and none at its
        // ends.
        std::string asked =
            asked_scope_.empty() ? "https://www.googleapis.com/auth/drive.file openid email" : asked_scope_;
        std::string out;
        for (std::size_t at = 0; at < asked.size();) {
            auto end = asked.find(' ', at);
            if (end == std::string::npos) end = asked.size();
            const auto scope = asked.substr(at, end - at);
            at = end + 1;
            if (scope.empty() || std::find(unticked_.begin(), unticked_.end(), scope) != unticked_.end()) continue;
            out += (out.empty() ? "" : " ") + scope;
        }
        return out;
    }

    static bool authorised(const httplib::Request& req) {
        return req.get_header_value("Authorization") == std::string("Bearer ") + kAccessToken;
    }

    // The order of the tests matters, as several paths and queries fit more than one of them. The
    // caller holds the lock.
    void route(const httplib::Request& req, httplib::Response& res) {
        auto host = req.get_header_value("Host");
        if (const auto colon = host.rfind(':'); colon != std::string::npos) host.resize(colon);
        if (host != "www.googleapis.com") return sign_in(req, res, host);
        if (!authorised(req)) return json(res, {{"error", "unauthorized"}}, 401);
        std::smatch match;
        // `match` points into this string, so it must be a named one that lives as long as the
        // matches are read.
        const std::string path = req.path;
        if (path == "/youtube/v3/channels" && query_value(req, "mine") == "true")
            return json(res, {{"items", {{{"id", "UC-live-channel"}, {"snippet", {{"title", "Harbour Films"}}}}}}});
        // The patterns are compiled once and kept. `[^/]+` stops at a slash, so a path ending in
        // `/permissions` is not taken for a plain file.
        static const std::regex upload_one(R"(^/upload/drive/v3/files/([^/]+)$)");
        static const std::regex one(R"(^/drive/v3/files/([^/]+)$)");
        static const std::regex permission(R"(^/drive/v3/files/([^/]+)/permissions$)");
        const auto upload_type = query_value(req, "uploadType");
        // This must come before the next test: the session address handed out below also carries
        // `uploadType=resumable`, so a piece sent to it would otherwise open a new session.
        if (path == "/upload/drive/v3/files" && req.method == "PUT") return piece(req, res);
        if ((path == "/upload/drive/v3/files" || std::regex_match(path, match, upload_one)) &&
            upload_type == "resumable") {
            // When the path is the plain upload path the pattern is not tried and `match` is
            // empty, which means a new file. Otherwise the id names a file whose bytes are to be
            // replaced, and it must exist now.
            const std::string target = match.size() > 1 ? match[1].str() : "";
            if (!target.empty() && !files_.contains(target)) return json(res, {{"error", "not found"}}, 404);
            const auto id = "u" + std::to_string(sessions_.size() + 1);
            auto body = nlohmann::json::parse(req.body.empty() ? "{}" : req.body, nullptr, false);
            // The leading zero turns a missing length header into 0 instead of an exception, and
            // "0123" still reads as 123. Metadata that does not parse becomes an empty object, so
            // the file later gets an empty name under the root.
            sessions_[id] = Session{target, body.is_object() ? body : nlohmann::json::object(),
                                    std::stoull("0" + req.get_header_value("X-Upload-Content-Length")), ""};
            res.status = 200;
            res.set_header("Location",
                           "https://www.googleapis.com/upload/drive/v3/files?uploadType=resumable" "&upload_id=" + id);
            return;
        }
        if (path == "/upload/drive/v3/files" && req.method == "POST") return multipart(req, res);
        if (std::regex_match(path, match, upload_one) && req.method == "PATCH") {
            auto found = files_.find(match[1].str());
            if (found == files_.end()) return json(res, {{"error", "not found"}}, 404);
            // A new string is put in place rather than the old one changed, so copies from
            // `files()` keep the bytes they had.
            found->second.bytes = std::make_shared<const std::string>(req.body);
            return json(res, {{"id", found->first}});
        }
        if (path == "/drive/v3/files" && req.method == "GET") return list(req, res);
        if (path == "/drive/v3/files" && req.method == "POST") {
            auto body = nlohmann::json::parse(req.body, nullptr, false);
            if (!body.is_object()) return json(res, {{"error", "bad body"}}, 400);
            // Nothing but metadata comes this way, so the result is a folder or an empty file.
            // Only the first parent is kept.
            auto& file = make(body.value("name", ""), body.value("mimeType", ""),
                              body.contains("parents") ? body["parents"][0].get<std::string>() : "root");
            return json(res, {{"id", file.id}});
        }
        if (std::regex_match(path, match, permission) && req.method == "POST") {
            // The file's id is not looked up, so a permission for an unknown id is recorded too.
            permissions_.emplace_back(match[1].str(), req.body);
            return json(res, {{"id", "p" + std::to_string(permissions_.size())}});
        }
        if (std::regex_match(path, match, one)) {
            auto found = files_.find(match[1].str());
            if (found == files_.end()) return json(res, {{"error", "not found"}}, 404);
            if (req.method == "PATCH") {
                auto body = nlohmann::json::parse(req.body, nullptr, false);
                // Of a metadata change only `trashed` takes effect. The file stays in the map,
                // still found by its id, and merely drops out of listings.
                if (body.is_object() && body.contains("trashed")) found->second.trashed = body["trashed"].get<bool>();
                return json(res, {{"id", found->first}});
            }
            if (query_value(req, "alt") == "media") {
                const auto& name = found->second.name;
                // With a cut at 2, the first two different companions go through and a third gets
                // status 500, as does any other new one. Asking again for one of the first two
                // still works, since its id is in the set. Companions sent while no cut is set are
                // not counted.
                if (cut_after_ >= 0 && name != "project.json" && name != "state.json" &&
                    !companions_sent_.contains(found->first)) {
                    if (static_cast<int>(companions_sent_.size()) >= cut_after_)
                        return json(res, {{"error", "connection lost"}}, 500);
                    companions_sent_.insert(found->first);
                }
                res.set_content(*found->second.bytes, "application/octet-stream");
                return;
            }
            return json(res, meta(found->second));
        }
        // The answer names the method and path, so a call this server does not know shows itself
        // in the test's output.
        json(res, {{"error", "no route " + req.method + " " + path}}, 404);
    }

    // The new file is made only when the last byte is in, so an unfinished upload appears in no
    // listing.
    void piece(const httplib::Request& req, httplib::Response& res) {
        auto session = sessions_.find(query_value(req, "upload_id"));
        if (session == sessions_.end()) return json(res, {{"error", "no session"}}, 404);
        auto& open = session->second;
        static const std::regex range(R"(^bytes (\d+)-\d+/\d+$)");
        std::smatch match;
        const auto asked = req.get_header_value("Content-Range");
        // A piece must start where the held bytes end. The check applies only to a header of the
        // form `bytes 6-9/10`; without one the body is simply appended.
        if (std::regex_match(asked, match, range) && std::stoull(match[1].str()) != open.got.size())
            return json(res, {{"error", "out of order"}}, 400);
        open.got += req.body;
        // For a total of 10 sent as 6 and 4 bytes, the first piece is answered 308 with
        // `bytes=0-5`, and the second must begin at 6 and finishes the upload.
        if (open.got.size() < open.total) {
            res.status = 308;
            res.set_header("Range", "bytes=0-" + std::to_string(open.got.size() - 1));
            return;
        }
        DriveFile* file = nullptr;
        // The lookup cannot fail: the id was checked when the session opened, and files are never
        // erased.
        if (!open.file_id.empty()) file = &files_.at(open.file_id);
        else {
            const auto parents = open.metadata.value("parents", nlohmann::json::array());
            file = &make(open.metadata.value("name", ""), "application/octet-stream",
                         parents.empty() ? "root" : parents[0].get<std::string>());
        }
        file->bytes = std::make_shared<const std::string>(std::move(open.got));
        const auto answer = nlohmann::json{{"id", file->id}, {"name", file->name}};
        // `open` refers into this entry and must not be used after the erase; the answer was built
        // from the file beforehand.
        sessions_.erase(session);
        json(res, answer);
    }

    // The body holds two parts, the JSON metadata and then the file's bytes, each after its own
    // headers and a blank line.
    void multipart(const httplib::Request& req, httplib::Response& res) {
        const auto type = req.get_header_value("Content-Type");
        const auto at = type.find("boundary=");
        if (at == std::string::npos) return json(res, {{"error", "no boundary"}}, 400);
        // The boundary is read to the end of the header, so it must be the last parameter and
        // unquoted. The 9 is the length of `boundary=`; `boundary=abc` gives `--abc`.
        const auto boundary = "--" + type.substr(at + 9);
        const auto& body = req.body;
        const auto meta_start = body.find("\r\n\r\n") + 4;
        const auto meta_end = body.find("\r\n" + boundary, meta_start);
        const auto data_start = body.find("\r\n\r\n", meta_end + 2) + 4;
        // The closing mark is searched from the end, so file bytes that happen to look like it do
        // not cut the data short.
        const auto data_end = body.rfind("\r\n" + boundary + "--");
        if (meta_end == std::string::npos || data_end == std::string::npos || data_end < data_start)
            return json(res, {{"error", "bad multipart"}}, 400);
        auto metadata = nlohmann::json::parse(body.substr(meta_start, meta_end - meta_start), nullptr, false);
        if (!metadata.is_object()) return json(res, {{"error", "bad metadata"}}, 400);
        const auto parents = metadata.value("parents", nlohmann::json::array());
        auto& file = make(metadata.value("name", ""), "application/octet-stream",
                          parents.empty() ? "root" : parents[0].get<std::string>());
        file.bytes = std::make_shared<const std::string>(body.substr(data_start, data_end - data_start));
        json(res, {{"id", file.id}, {"name", file.name}});
    }

    // Only three clauses of the query are understood: the parent, the exact name and the folder
    // type. Others are ignored, trashed files are left out whatever the query says, and everything
    // comes in one page.
    void list(const httplib::Request& req, httplib::Response& res) {
        const auto q = query_value(req, "q");
        std::smatch match;
        std::string parent = "root";
        static const std::regex in_parent(R"('([^']+)' in parents)");
        static const std::regex named(R"(name = '([^']+)')");
        if (std::regex_search(q, match, in_parent)) parent = match[1].str();
        std::optional<std::string> name;
        if (std::regex_search(q, match, named)) name = match[1].str();
        // The text must match to the space, so a clause written without spaces around `=` does not
        // filter.
        const bool folders = q.find(std::string("mimeType = '") + kFolderType + "'") != std::string::npos;
        auto found = nlohmann::json::array();
        for (const auto& [id, file] : files_) {
            if (file.parent != parent || file.trashed) continue;
            if (name && file.name != *name) continue;
            if (folders && file.mime_type != kFolderType) continue;
            found.push_back(meta(file));
        }
        json(res, {{"files", found}});
    }

    // An empty `file_id` means a new file. The size of `got` is also the offset at which the next
    // piece must start.
    struct Session {
        std::string file_id;
        nlohmann::json metadata;
        std::uint64_t total = 0;
        std::string got;
    };

    httplib::SSLServer server_;
    int port_ = 0;
    std::thread thread_;
    // It guards the members below it. `port_` is set before the thread starts and not changed
    // again, so it is read without the lock.
    mutable std::mutex mutex_;
    std::vector<SeenRequest> seen_;
    std::map<std::string, DriveFile> files_;
    std::map<std::string, Session> sessions_;
    std::vector<std::pair<std::string, std::string>> permissions_;
    int next_ = 1;
    std::string asked_scope_;
    int cut_after_ = -1;
    // Ids rather than a count, so that a repeated download is not counted twice.
    std::set<std::string> companions_sent_;
    std::vector<std::string> unticked_;
};

}  // namespace vx::cloud::testing
