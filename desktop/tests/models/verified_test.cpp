// Verified downloads against a file server on 127.0.0.1: what lands under the final name, what the
// caller is told, and that no .part is left behind.
#include <archive.h>
#include <archive_entry.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "desktop/src/verified/flight.hpp"
#include "desktop/tests/models/file_server.hpp"
#include "platform/http/client.hpp"
#include "tests/support/files.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::verified::testing {
namespace {

namespace fs = std::filesystem;

// Opening with an error code means a folder that is missing or unreadable gives an empty list
// instead of an exception. The names are sorted because directory order is unspecified and callers
// compare whole lists.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(folder, error)) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct EntryCase {
    std::string_view json;
    std::string expected;  // "ok:<download>,<bytes>", or the reader's text naming the value or bracket it stopped at
};

TEST(ReadEntries, ReadsObjectsAndArraysAndNamesTheFault) {
    const EntryCase cases[] = {
        {R"([{"download": "a.bin", "bytes": 3, "sha256": "x"}])", "ok:a.bin,3"},
        {R"([{"from": {"k": [1, 2.5, null, true]}, "download": "a.bin", "bytes": 3, "sha256": "x"}])", "ok:a.bin,3"},
        {R"([["a.bin", 3, "x"]])", "ok:a.bin,3"},
        {R"([])", "ok:"},
        {R"([{"download": "a.bin", "bytes": 3}])", "missing field `sha256` at line 1 column 34"},
        {"[\n  {\"download\": \"a\", \"download\": \"b\", \"bytes\": 1, \"sha256\": \"x\"}]",
         "duplicate field `download` at line 2 column 33"},
        {R"([["a.bin", 3]])", "invalid length 2, expected struct Entry with 3 elements at line 1 column 13"},
        {R"([{"download": 5, "bytes": 3, "sha256": "x"}])",
         "invalid type: integer `5`, expected a string at line 1 column 15"},
        {R"([{"download": "a", "bytes": -1, "sha256": "x"}])",
         "invalid value: integer `-1`, expected u64 at line 1 column 29"},
        {R"(["a.bin"])", "invalid type: string \"a.bin\", expected struct Entry at line 1 column 2"},
        {R"({"download": "a"})", "invalid type: map, expected a sequence at line 1 column 1"},
        {R"([] x)", "trailing characters at line 1 column 4"},
    };
    for (const auto& c : cases) {
        auto read = read_entries(c.json);
        std::string got;
        if (read) {
            got = "ok:";
            // Entries are joined without a separator, which stays unambiguous because the
            // successful cases hold one entry at most. An empty array leaves the bare "ok:".
            for (const auto& e : *read) got += fmt::format("{},{}", e.download, e.bytes);
        } else {
            got = read.error();
        }
        EXPECT_EQ(got, c.expected) << c.json;
    }
}

TEST(Remote, AddressHasOneSlashBeforeTheName) {
    // The bases end in no slash, one slash and two slashes, and all three must give the same
    // address.
    for (std::string base :
         {"https://h/api/desktop/models", "https://h/api/desktop/models/", "https://h/api/desktop/models//"})
        EXPECT_EQ(address_of(make_remote(base, "models"), "a.onnx"), "https://h/api/desktop/models/a.onnx") << base;
}

TEST(ReasonPhrases, StandardPhrasesAndNone) {
    EXPECT_EQ(platform::http::standard_reason_phrase(404), "Not Found");
    EXPECT_EQ(platform::http::standard_reason_phrase(503), "Service Unavailable");
    EXPECT_EQ(platform::http::standard_reason_phrase(418), "I'm a teapot");
    // A code without a standard phrase gives an empty optional. The download table below shows the
    // text a caller then sees for 599: "<unknown status code>".
    EXPECT_FALSE(platform::http::standard_reason_phrase(599).has_value());
}

struct DownloadCase {
    std::string name;
    Served served;
    std::string expected;  // "ok" or the debug form of the failure
    // Turns the expected digest to upper case, so the case passes only if the comparison ignores
    // the case of hex digits.
    bool entry_upper = false;
};

TEST(DownloadVerified, KeepsOnlyTheExpectedFile) {
    const auto good = pattern_bytes(5000, 'a');
    auto changed = good;
    // Flipping one bit in the middle keeps the length at 5000, so a size check cannot notice it
    // and the digest has to.
    changed[2500] ^= 1;
    FileServer server;
    // Builds a chain in which hop N leads to hop N-1 and hop0 leads to f.bin. Starting at "start"
    // with hop8 costs 1 redirect to hop8, 8 more down to hop0 and 1 to f.bin, 10 in all. Starting
    // with hop9 costs 11, one over the limit.
    for (int hop = 0; hop < 11; ++hop)
        server.serve(fmt::format("hop{}", hop),
                     {.redirect = hop == 0 ? "/files/f.bin" : fmt::format("/files/hop{}", hop - 1)});
    const DownloadCase cases[] = {
        {"f.bin", {.bytes = good}, "ok"},
        {"f.bin", {.bytes = good}, "ok", true},
        {"f.bin", {.bytes = good + "x"}, R"(Mismatch("f.bin is larger than expected"))"},
        // The server announced 5000 bytes and broke off: a transport failure, not a short file.
        {"f.bin", {.bytes = good, .cut_at = 2500}, R"(Network("transfer closed with 2500 bytes remaining to read"))"},
        {"f.bin", {.bytes = changed}, R"(Mismatch("f.bin is not the expected file"))"},
        {"f.bin", {.bytes = good, .status = 404}, R"(Network("the server answered 404 Not Found"))"},
        {"f.bin", {.bytes = good, .status = 599}, R"(Network("the server answered 599 <unknown status code>"))"},
        {"f.bin", {.redirect = "/files/hop8"}, "ok"},  // 10 redirects
        {"f.bin", {.redirect = "/files/hop9"}, R"(Network("more than 10 redirects"))"},
        {"f.bin", {.redirect = "/files/start"}, R"(Network("more than 10 redirects"))"},  // a loop
        {"f.bin",
         {.redirect = "file:///etc/hostname"},
         R"(Network("the server sent the download to an address that is not http or https"))"},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so the exact listings below cannot be satisfied or spoiled
        // by a file from the case before.
        vx::test::TempFolder folder("vx-verified");
        // A redirect case asks for "start"; its chain ends at f.bin with the right bytes.
        const bool redirected = !c.served.redirect.empty();
        // The server outlives the cases, so f.bin is served anew each time. A redirect case needs
        // the good bytes back there, since the case before it may have left a failing answer under
        // that name.
        server.serve("f.bin", redirected ? Served{.bytes = good} : c.served);
        if (redirected) server.serve("start", c.served);
        // The entry carries the name that is asked for, and the file must land under that name
        // even when the bytes come from f.bin at the end of a chain.
        const std::string asked = redirected ? "start" : c.name;
        Entry entry{asked, good.size(), crypto::sha256_hex(good)};
        if (c.entry_upper) std::transform(entry.sha256.begin(), entry.sha256.end(), entry.sha256.begin(), ::toupper);
        auto done = download_verified(folder.path(), entry, server.remote(), {}, nullptr);
        EXPECT_EQ(done ? "ok" : debug_form(done.error()), c.expected) << c.expected;
        if (done) {
            EXPECT_EQ(vx::test::read_file(folder.path() / asked), good);
            EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{asked});
        } else {
            EXPECT_TRUE(names_in(folder.path()).empty()) << c.expected;  // no .part, no final file
        }
    }
    EXPECT_EQ(server.accept_encoding(), "");  // the digest is of the bytes as served
}

TEST(DownloadVerified, LocalAndConnectionFailures) {
    const auto good = pattern_bytes(100, 'q');
    FileServer server;
    server.serve("f.bin", {.bytes = good});
    vx::test::TempFolder folder("vx-verified");
    // The folder does not exist: the .part cannot be made, after the server answered.
    auto missing = download_verified(folder.path() / "gone", entry_of("f.bin", good), server.remote(), {}, nullptr);
    // This has to stop the test: reading error() from a result that holds a value is undefined.
    ASSERT_FALSE(missing);
    // The raw string needs the delimiter x because the text itself contains a closing parenthesis
    // followed by a quote, which would end a plain raw string early.
    EXPECT_EQ(debug_form(missing.error()), R"x(Io("No such file or directory (os error 2)"))x");

    // Nobody listens: curl's text, without the address.
    auto remote = make_remote("http://127.0.0.1:1/files", "models", "http://127.0.0.1:1");
    vx::test::LogCapture log(folder.path());
    auto refused = download_verified(folder.path(), entry_of("f.bin", good), remote, {}, nullptr);
    ASSERT_FALSE(refused);
    // std::get throws if the variant holds another kind of error, so this line also checks that a
    // refused connection counts as a network failure.
    const auto text = std::get<NetworkError>(refused.error()).text;
    // The wording belongs to curl and can differ between its releases, so the checks are that
    // there is some text and that it holds no address.
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find("http://"), std::string::npos) << text;
    // The "models" in front is the label given to make_remote above.
    EXPECT_NE(log.text().find("models: f.bin: not reached: "), std::string::npos);
}

// A server that ends a body of no announced length by closing the connection, after `bytes`.
class CloseDelimitedServer {
public:
    explicit CloseDelimitedServer(std::string bytes) : bytes_(std::move(bytes)) {
        listener_ = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port was left at zero, which lets the kernel pick a free one. getsockname then
        // writes the chosen port back into address, so it must come after bind. Any step that
        // fails skips the rest and marks the test as failed.
        if (!listener_ || ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_.get(), 1) != 0 ||
            ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no loopback listener";
        port_ = ntohs(address.sin_port);
        // Started last, when the listener and the body are ready, because the thread reads both
        // through this. It serves one connection and then ends.
        thread_ = std::thread([this] {
            UniqueFd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            // accept4 fails when the destructor shuts the listener down before a client came, or
            // when there was no listener at all. The thread then just ends.
            if (!peer) return;
            std::string request;
            char buffer[4096];
            // Reads up to the blank line that closes the request headers. The whole text is
            // searched each time because the four bytes may be split across two reads. Closing a
            // socket with unread input can reset the connection, and the client would then see a
            // transport error instead of a clean end.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const auto got = ::recv(peer.get(), buffer, sizeof buffer, 0);
                if (got <= 0) return;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            // The answer has neither a Content-Length nor chunked encoding, so the client can take
            // the close as the end of the body. That close happens when peer goes out of scope
            // after the send.
            const std::string answer = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + bytes_;
            (void)::send(peer.get(), answer.data(), answer.size(), MSG_NOSIGNAL);
        });
    }
    // The shutdown wakes a thread still blocked in accept4; without it the join would wait forever
    // if no client had connected.
    ~CloseDelimitedServer() {
        ::shutdown(listener_.get(), SHUT_RDWR);
        thread_.join();
    }
    // The thread holds a pointer to this object, so it must stay where it was built.
    CloseDelimitedServer(const CloseDelimitedServer&) = delete;
    CloseDelimitedServer& operator=(const CloseDelimitedServer&) = delete;
    Remote remote() const {
        const auto origin = fmt::format("http://127.0.0.1:{}", port_);
        return make_remote(origin + "/files", "models", origin);
    }

private:
    std::string bytes_;
    UniqueFd listener_;
    int port_ = 0;
    std::thread thread_;
};

TEST(DownloadVerified, ABodyThatEndsCleanlyIsJudgedByWhatArrived) {
    const auto good = pattern_bytes(5000, 'c');
    // Half of the 5000 bytes arrive and the connection ends normally. The same 2500 bytes with an
    // announced length are a Network failure in the table above; here nothing was announced, so it
    // is the size in the entry that shows the file is short, and the result is a Mismatch.
    CloseDelimitedServer server(good.substr(0, 2500));
    vx::test::TempFolder folder("vx-verified");
    auto done = download_verified(folder.path(), entry_of("f.bin", good), server.remote(), {}, nullptr);
    ASSERT_FALSE(done);
    EXPECT_EQ(debug_form(done.error()), R"(Mismatch("f.bin stopped at 2500 of 5000 bytes"))");
    EXPECT_TRUE(names_in(folder.path()).empty());
}

// An archive of the given members, written by libarchive: "tar.gz" or "zip".
std::string archive_of(std::string_view kind, const std::vector<std::pair<std::string, std::string>>& members) {
    struct archive* writer = archive_write_new();
    // Any kind other than "zip" gives a gzipped tar.
    if (kind == "zip") {
        archive_write_set_format_zip(writer);
    } else {
        archive_write_set_format_pax_restricted(writer);
        archive_write_add_filter_gzip(writer);
    }
    // libarchive appends to this string through the callback until the writer is closed, so it
    // must outlive the writer.
    std::string out;
    archive_write_open(
        writer, &out, nullptr,
        [](struct archive*, void* user, const void* data, std::size_t size) -> la_ssize_t {
            static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
            // Returning the full size tells libarchive that the whole block was taken.
            return static_cast<la_ssize_t>(size);
        },
        nullptr);
    for (const auto& [name, bytes] : members) {
        struct archive_entry* item = archive_entry_new();
        archive_entry_set_pathname(item, name.c_str());
        // The size has to be known before the header is written, since a tar header stands ahead
        // of the data and states its length.
        archive_entry_set_size(item, static_cast<la_int64_t>(bytes.size()));
        archive_entry_set_filetype(item, AE_IFREG);
        archive_entry_set_perm(item, 0644);
        archive_write_header(writer, item);
        archive_write_data(writer, bytes.data(), bytes.size());
        archive_entry_free(item);
    }
    // Closing writes what is still pending through the callback: the end of the gzip stream, or
    // the zip's central directory. Without it the string would hold an incomplete archive.
    archive_write_close(writer);
    archive_write_free(writer);
    return out;
}

// With no product server, each file comes from where its entry says it was published: a plain
// address, or one member of a tar.gz or zip read out while the archive streams, all checked as ever.
TEST(DownloadVerified, FromItsPublishedOrigin) {
    const auto library = pattern_bytes(300'000, 'l');
    const auto licence = std::string("MIT License\n");
    const auto before = pattern_bytes(200'000, 'b');  // a member the reader passes over
    FileServer server("/origin");
    server.serve(
        "pkg.tgz",
        {.bytes = archive_of(
             "tar.gz", {{"package/other.bin", before}, {"package/lib.so", library}, {"package/LICENSE", licence}})});
    server.serve("wheel.whl", {.bytes = archive_of("zip", {{"rt/LICENSE", licence}, {"rt/lib.so", library}})});
    server.serve("model.onnx", {.bytes = library});
    // Names under .invalid are reserved never to resolve, so a download that turned to this
    // address would fail instead of passing unnoticed.
    auto remote = make_remote("http://unused.invalid/api", "models", server.origin());
    remote.from_origin = true;
    const auto from = [&](std::string_view rest) { return fmt::format("{}/{}", server.base(), rest); };
    struct Case {
        std::string from;
        std::string bytes;
        std::string expected;
    };
    // The part after # names the member to read: "pkg.tgz#package/lib.so" fetches pkg.tgz and
    // takes package/lib.so from it. The size limits apply to the member, not the archive. With
    // substr(1) the entry expects 299999 bytes and the member has 300000, so it is too large;
    // other.bin ends at 200000 of 300000, so it is too short.
    const Case cases[] = {
        {from("model.onnx"), library, "ok"},
        {from("pkg.tgz#package/lib.so"), library, "ok"},
        {from("pkg.tgz#package/LICENSE"), licence, "ok"},
        {from("wheel.whl#rt/lib.so"), library, "ok"},
        {from("pkg.tgz#package/none"), library, R"(Mismatch("f.bin: package/none is not in the archive"))"},
        {from("pkg.tgz#package/lib.so"), library.substr(1), R"(Mismatch("f.bin is larger than expected"))"},
        {from("pkg.tgz#package/other.bin"), library, R"(Mismatch("f.bin stopped at 200000 of 300000 bytes"))"},
        {from("gone.tgz#package/lib.so"), library, R"(Network("the server answered 404 Not Found"))"},
        {"", library, R"(Network("f.bin has no address to come from"))"},
    };
    for (const auto& c : cases) {
        vx::test::TempFolder folder("vx-verified");
        // The entry is called f.bin whatever the source is called, so both the file on disk and
        // the error texts use f.bin, not the name of the archive or the member.
        Entry entry{"f.bin", c.bytes.size(), crypto::sha256_hex(c.bytes), c.from};
        std::uint64_t last = 0;
        DownloadProgress progress{.answered = {}, .received = [&](std::uint64_t n) { last = n; }};
        auto done = download_verified(folder.path(), entry, remote, progress, nullptr);
        EXPECT_EQ(done ? "ok" : debug_form(done.error()), c.expected) << c.from;
        if (done) {
            EXPECT_EQ(vx::test::read_file(folder.path() / "f.bin"), c.bytes);
            EXPECT_EQ(last, c.bytes.size()) << c.from;  // progress counts the file's own bytes
        }
        EXPECT_EQ(names_in(folder.path()).size(), done ? 1u : 0u) << c.from;
    }
    EXPECT_EQ(server.requests("f.bin"), 0);  // nothing asked of the product's address
}

TEST(Remote, FilesComeFromTheirOriginOnlyWhenNoServerIsNamed) {
    // The digest is a mere placeholder, since this test works out addresses and downloads nothing.
    const Entry entry{"a.so", 1, "x", "https://registry.example/p.tgz#package/a.so"};
    const auto origin = source_of(remote_for("", nullptr, "/api/desktop/models", "models"), entry);
    EXPECT_EQ(origin.address, "https://registry.example/p.tgz");
    EXPECT_EQ(origin.member, "package/a.so");
    // A named server wins although the entry has an origin. The member is then empty, because the
    // server is asked for the file itself by its own name, not for an archive.
    const auto server = source_of(remote_for("https://h", nullptr, "/api/desktop/models", "models"), entry);
    EXPECT_EQ(server.address, "https://h/api/desktop/models/a.so");
    EXPECT_EQ(server.member, "");
    // A server in the test sources counts as a named one, even with the first argument empty.
    TestSources test{.server = "http://127.0.0.1:9", .models_manifest = {}, .wallpapers_catalogue = {}};
    EXPECT_EQ(source_of(remote_for("", &test, "/api/desktop/models", "models"), entry).address,
              "http://127.0.0.1:9/api/desktop/models/a.so");
}

// A truncated file under the final name stays as it is through failed downloads, and only a complete,
// verified one replaces it. A refusal by the server is logged.
TEST(DownloadVerified, AnOldFileIsReplacedOnlyByAVerifiedOne) {
    const auto good = pattern_bytes(4000, 'o');
    auto changed = good;
    changed[100] ^= 1;
    FileServer server;
    vx::test::TempFolder folder("vx-verified");
    const auto truncated = good.substr(0, 1000);
    vx::test::write_file(folder.path() / "f.bin", truncated);
    // The log gets a folder of its own so that nothing it writes can appear in the exact listing
    // of the download folder.
    vx::test::TempFolder logs("vx-verified-log");
    vx::test::LogCapture log(logs.path());
    // Three ways to fail at different points: all 4000 bytes arrive but the digest differs, the
    // transfer breaks off at 2000, and the server refuses outright. The 1000 old bytes must
    // survive each of them.
    for (const auto& served :
         {Served{.bytes = changed}, Served{.bytes = good, .cut_at = 2000}, Served{.bytes = good, .status = 404}}) {
        server.serve("f.bin", served);
        EXPECT_FALSE(download_verified(folder.path(), entry_of("f.bin", good), server.remote(), {}, nullptr));
        EXPECT_EQ(vx::test::read_file(folder.path() / "f.bin"), truncated);
        EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"f.bin"});
    }
    EXPECT_NE(log.text().find("models: f.bin: the server answered 404 Not Found"), std::string::npos);
    server.serve("f.bin", {.bytes = good});
    ASSERT_TRUE(download_verified(folder.path(), entry_of("f.bin", good), server.remote(), {}, nullptr));
    EXPECT_EQ(vx::test::read_file(folder.path() / "f.bin"), good);
}

TEST(DownloadVerified, StopEndsAHeldDownloadAndDeletesThePart) {
    const auto bytes = pattern_bytes(std::size_t{64} * 1024, 'z');
    FileServer server;
    server.serve("big.bin", {.bytes = bytes, .held = true});
    vx::test::TempFolder folder("vx-verified");
    // Both values are shared between this thread and the downloading one, hence atomics.
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> seen{0};
    DownloadProgress progress{.answered = {}, .received = [&](std::uint64_t n) { seen = n; }};
    std::thread downloading([&] {
        auto done = download_verified(folder.path(), entry_of("big.bin", bytes), server.remote(), progress, &stop);
        // A failed ASSERT inside this lambda leaves the lambda, not the test body.
        ASSERT_FALSE(done);
        EXPECT_TRUE(std::holds_alternative<CancelledError>(done.error()));
    });
    // Received bytes show that the download is under way, so the .part can be expected in the
    // listing that follows. The held answer is what keeps it from finishing before stop is set.
    ASSERT_TRUE(vx::test::eventually([&] { return seen > 0; }));
    EXPECT_EQ(names_in(folder.path()).size(), 1u);  // the .part
    stop = true;
    // The download returns on the other thread, so the folder is listed after the join; looking
    // earlier could still find the .part.
    downloading.join();
    EXPECT_TRUE(names_in(folder.path()).empty());
}

TEST(Sweep, DeletesOnlyHiddenPartFiles) {
    vx::test::TempFolder folder("vx-verified");
    // A name is swept when it both starts with a dot and ends in .part, and the bare ".part" meets
    // both. "a.part" lacks the dot and ".hidden" lacks the ending, so those two stay.
    for (auto name : {".a.onnx.0d1f0b4e-5c2a-4c4e-9d7b-2b9e7c4f7a11.part", ".part", "a.part", ".hidden"})
        vx::test::write_file(folder.path() / name, "x");
    sweep_partial_downloads(folder.path());
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{".hidden", "a.part"}));
    sweep_partial_downloads(folder.path() / "missing");  // says nothing
}

TEST(OpenChecked, ProvesTheBytesOnceAndDeletesAnotherFile) {
    vx::test::TempFolder folder("vx-verified");
    // Called before the first open, so that a check remembered from elsewhere in this process
    // cannot stand in for reading these bytes.
    forget_checked_files();
    const auto good = pattern_bytes(3000, 'm');
    auto other = good;
    // Same length, one bit changed: the refusal further down must come from the digest.
    other[10] ^= 1;
    vx::test::write_file(folder.path() / "m.onnx", good);
    auto opened = open_checked(folder.path(), entry_of("m.onnx", good));
    ASSERT_TRUE(opened);
    EXPECT_GE(opened->get(), 0);

    vx::test::write_file(folder.path() / "n.onnx", other);
    vx::test::LogCapture log(folder.path());
    auto refused = open_checked(folder.path(), entry_of("n.onnx", good));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), failure(FailureKind::verify, "n.onnx is not the expected file"));
    EXPECT_FALSE(fs::exists(folder.path() / "n.onnx"));
    EXPECT_NE(log.text().find("n.onnx is not the expected file; deleted"), std::string::npos);

    // The refused file was deleted, so the same call now fails with io instead of verify: a caller
    // can tell an absent file from a wrong one.
    auto absent = open_checked(folder.path(), entry_of("n.onnx", good));
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().kind, FailureKind::io);
}

// A download that has ended but whose waiters have not yet let go must not be joined: a retry right
// after a cancel would get the old "stopped" answer. And a waiter removes only its own entry.
TEST(FlightMap, JoinsOnlyRunningDownloadsAndRemovesOnlyItsOwn) {
    FlightMap map;
    // This flight ends at once with a cancelled result, and its entry stays in the map because
    // nobody has removed it yet.
    auto first = map.join_or_start("a", [] {
        return Flight::start("test", [](const std::stop_token&) -> DownloadResult {
            return std::unexpected(DownloadError{CancelledError{}});
        });
    });
    // There are two layers here: wait() having a value means the flight has ended, and the
    // DownloadResult inside says how. The outer one is set even though the download was cancelled.
    ASSERT_TRUE(first->wait().has_value());
    auto second = map.join_or_start(
        "a", [] { return Flight::start("test", [](const std::stop_token&) -> DownloadResult { return {}; }); });
    // The key is the same, but the first flight has ended, so the second call must run its own
    // start function instead of handing back the old flight.
    EXPECT_NE(first, second);
    auto result = second->wait();
    ASSERT_TRUE(result && *result);
    map.remove_own("a", first);  // the old waiter finishing late
    // The entry under "a" now belongs to second, so removing it on behalf of first must change
    // nothing. It still counts as alive although second has already given its result; the matching
    // remove_own below is what ends that.
    EXPECT_TRUE(map.any_alive());
    map.remove_own("a", second);
    EXPECT_FALSE(map.any_alive());
}

}  // namespace
}  // namespace vx::verified::testing
