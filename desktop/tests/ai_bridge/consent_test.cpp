// Consent held by the bridge: the Allow question, the refused sessions, the Trash confirmation, and
// the worker's answers for a job the person never allowed.
#include <algorithm>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "desktop/src/ai_bridge/bridge.hpp"
#include "desktop/src/ai_bridge/consent/authorize.hpp"
#include "desktop/src/ai_bridge/consent/connections.hpp"
#include "desktop/src/ai_bridge/replies.hpp"
#include "desktop/src/analytics/analytics.hpp"
#include "platform/pipe/pipe.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wait.hpp"

namespace vx::ai_bridge {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Answers every question with the scripted answer (or never), and keeps what it was asked.
struct FakeAsker final : PersonAsker {
    // True or false is given at once; empty leaves the question open, so the code that asked runs
    // into its time limit.
    std::optional<bool> answer = true;
    std::vector<PersonQuestion> asked;
    // Keeps the slots reachable after the asking code has returned, so a test can answer too late.
    std::vector<std::shared_ptr<AnswerSlot>> slots;
    std::shared_ptr<AnswerSlot> ask(const PersonQuestion& question) override {
        asked.push_back(question);
        auto slot = std::make_shared<AnswerSlot>();
        // The slot is answered before it is handed back, so the wait for it needs no second
        // thread.
        if (answer) slot->answer(*answer);
        slots.push_back(slot);
        return slot;
    }
};

// Like a running program with Zed already allowed and a scripted person. An assistant by another
// name, such as vx-e2e, is a newcomer and leads to a question. The time limits are cut to
// milliseconds so that the tests about waiting end quickly.
struct ConsentFixture : ::testing::Test {
    vx::test::TempFolder temp{"vx-ai-consent"};
    fs::path folder = temp.path();
    std::unique_ptr<App> app;
    std::shared_ptr<FakeAsker> asker = std::make_shared<FakeAsker>();
    std::shared_ptr<Bridge> bridge;
    std::vector<JobTicket> tickets;
    std::vector<std::string> woken;

    ConsentFixture() {
        app = std::make_unique<App>(AppPaths::under(folder / "data", folder / "cache"), 1);
        // The type is spelled out so that the fake is registered as a `PersonAsker`, not under its
        // own type.
        app->states().manage<PersonAsker>(asker);
        // `queued` reads this state without testing for null, so it has to be loaded for the tests
        // that count events.
        analytics::load_analytics(*app, folder / "data", false, "1.0.0", analytics::now_ms());
        BridgeOptions options;
        options.install_folder = folder / "install";  // a pipe name of this test alone
        // Notes the job ids it was called with. `woken` is declared after `bridge` and so is
        // destroyed before it, which is one reason the destructor shuts the bridge down first.
        options.wake = [this](const WorkerJob& job) {
            woken.push_back(job.id);
            return std::optional<wire::Failure>();
        };
        // How long a question may stay open. `NoAnswerInTimeRefusesAndTakesTheQuestionAway` waits
        // this time out in full.
        options.consent_wait = 300ms;
        // The two limits behind `fail_wedged_jobs`: this one for a claimed job, the next for a job
        // that nobody claims.
        options.in_flight_limit = 50ms;
        options.unclaimed_limit = 50ms;
        bridge = std::make_shared<Bridge>(*app, std::move(options), std::vector<Client>{{"zed", "Zed"}});
        app->states().manage(bridge);
        EXPECT_TRUE(bridge->switch_to(true));
    }
    ~ConsentFixture() override {
        bridge->shut_down();
        tickets.clear();
    }

    // Queues a job of the assistant and claims it; answers its id.
    std::string job_in_flight(std::string client, std::optional<std::string> session,
                              std::string tool = "list_targets") {
        // The assistant is given by its display name: "Zed" is matched with the allowed entry
        // whose id is "zed".
        auto ticket = bridge->queue().enqueue(std::move(tool), nlohmann::json::object(),
                                              wire::ClientInfo{std::move(client), std::move(session), {}, {}});
        EXPECT_TRUE(ticket);
        // Hands out whatever job is next, so tests that need a second one call `finish` on the
        // first before coming back here.
        auto job = bridge->queue().claim_next();
        EXPECT_TRUE(job);
        // The newest ticket is at the back, which is where the tests look for the outcome of the
        // job just claimed.
        tickets.push_back(std::move(*ticket));
        return job->id;
    }
    // Ends a job as failed just to make room for the next; the outcome itself does not matter to
    // the callers.
    void finish(const std::string& id) { bridge->queue().finish(id, JobFailed{{wire::FailureCode::failed, ""}}); }
    // The properties of each queued usage event of that name, in order.
    std::vector<nlohmann::json> queued(std::string_view event) {
        auto state = app->states().find<analytics::Analytics>();
        // Connections report from their own threads, so the queue is read under the lock of the
        // state.
        std::lock_guard lock(state->mutex);
        std::vector<nlohmann::json> found;
        for (const auto& queued : state->saved.queue) {
            if (queued.event != event) continue;
            nlohmann::json properties = nlohmann::json::object();
            // An event without properties gives an empty object rather than being left out.
            for (const auto& [key, value] : queued.properties.value_or(std::map<std::string, nlohmann::json>{}))
                properties[key] = value;
            found.push_back(std::move(properties));
        }
        return found;
    }
};

// Waits until the client id shows up among the connections, since the listing is done on the
// server's side and may come after the reply the test has already read.
bool eventually_listed(Bridge& bridge, const std::string& id) {
    return test::eventually([&] {
        return std::ranges::any_of(list_connections(bridge), [&](const auto& row) { return row.first == id; });
    });
}

const std::string kConsentSentence = "The person did not allow this assistant to use Vestrolux.";

TEST_F(ConsentFixture, AnAllowedAssistantPassesWithoutAQuestion) {
    auto id = job_in_flight("Zed", "s1");
    EXPECT_TRUE(authorize_job(*app, *bridge, id));
    EXPECT_TRUE(asker->asked.empty());
    // An assistant allowed earlier still has each job marked, because the worker's other commands
    // look at the job and not at the assistant.
    EXPECT_TRUE(bridge->is_authorized(id));
}

TEST_F(ConsentFixture, AllowingAddsTheAssistantOnceAndTheNextJobAsksNothing) {
    auto first = job_in_flight("vx-e2e", "s1");
    ASSERT_TRUE(authorize_job(*app, *bridge, first));
    ASSERT_EQ(asker->asked.size(), 1u);
    EXPECT_EQ(asker->asked[0].title, "Allow vx-e2e to use Vestrolux?");
    EXPECT_EQ(asker->asked[0].message, "It can capture your screen and save pictures in your captures folder.");
    EXPECT_EQ(asker->asked[0].confirm_label, "Allow");
    EXPECT_EQ(asker->asked[0].cancel_label, "Don't Allow");
    // The newcomer is added after Zed, with its name serving as the id as well.
    EXPECT_EQ(bridge->consent().allowed(), (std::vector<Client>{{"zed", "Zed"}, {"vx-e2e", "vx-e2e"}}));
    finish(first);
    // Another session of the same assistant: permission belongs to the assistant, so the count of
    // questions stays at one.
    auto second = job_in_flight("vx-e2e", "s2");
    EXPECT_TRUE(authorize_job(*app, *bridge, second));
    EXPECT_EQ(asker->asked.size(), 1u);
    // The event says "other" and not the name the assistant gave itself.
    EXPECT_EQ(queued("ai_client_allowed"), (std::vector<nlohmann::json>{{{"client", "other"}}}))
        << "counted once, when the person allowed it";
}

TEST_F(ConsentFixture, EveryFinishedCatalogueCallThroughThePipeIsCounted) {
    // Works out the socket path from the install folder and the user id, as a separate process
    // would have to, instead of asking the bridge for it.
    auto folder_of_sockets = platform::pipe::user_folder(false);
    ASSERT_TRUE(folder_of_sockets);
    auto socket =
        platform::pipe::socket_path(*folder_of_sockets, platform::pipe::pipe_name(folder / "install", ::getuid()));
    ASSERT_TRUE(socket);
    // `args` is a list in the two `list_targets` calls, so the request checks refuse them, and
    // that still counts as a finished call. The hint and the unknown tool are there to show what
    // leaves no report.
    const std::pair<std::string, std::string> calls[] = {
        {"Zed", R"({"id":"r1","tool":"list_targets","args":[]})"},
        {"vx-e2e", R"({"id":"r2","tool":"pointer_hint","args":{"x":1,"y":1,"kind":"move"}})"},
        {"Zed", R"({"id":"r3","tool":"no_such_tool","args":{}})"},
        {"vx-e2e", R"({"id":"r4","tool":"list_targets","args":[]})"},
    };
    for (const auto& [client, request] : calls) {
        auto connected = platform::pipe::connect_socket(*socket);
        ASSERT_EQ(connected.status, platform::pipe::ConnectStatus::connected);
        // The greeting and the request are two lines sent in one go; the line feed is what ends
        // each of them.
        std::string lines = R"({"v":3,"hello":{"client":")";
        lines.append(client).append("\"}}\n").append(request).append("\n");
        // `MSG_NOSIGNAL` turns a closed connection into an error return; without it the signal
        // would end the whole test program.
        ASSERT_EQ(::send(connected.fd.get(), lines.data(), lines.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(lines.size()));
        // Read until the program closes the connection: it has answered by then.
        char chunk[4096];
        for (;;) {
            pollfd watch{connected.fd.get(), POLLIN, 0};
            // Ten seconds of silence ends the wait, so a server that does not close the connection
            // cannot hang the test.
            if (::poll(&watch, 1, 10000) <= 0) break;
            if (::recv(connected.fd.get(), chunk, sizeof chunk, 0) <= 0) break;
        }
    }
    // Each connection reports on its own thread, so the two reports may come in either order.
    ASSERT_TRUE(test::eventually([&] { return queued("ai_tool_called").size() >= 2; }));
    auto reports = queued("ai_tool_called");
    // Objects compare by their sorted keys, `client` first, so "other" comes before "zed"
    // whichever connection reported first.
    std::ranges::sort(reports);
    EXPECT_EQ(reports,
              (std::vector<nlohmann::json>{{{"tool", "list_targets"}, {"client", "other"}, {"outcome", "refused"}},
                                           {{"tool", "list_targets"}, {"client", "zed"}, {"outcome", "refused"}}}))
        << "a pointer hint that passed the request checks and a tool outside the catalogue are not counted";
}

TEST_F(ConsentFixture, DontAllowRefusesThatSessionWithoutAskingAgainButAsksANewSession) {
    asker->answer = false;
    auto first = job_in_flight("vx-e2e", "s1");
    auto refused = authorize_job(*app, *bridge, first);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), failure(FailureKind::permission, kConsentSentence));
    finish(first);
    // The same assistant and the same session as before, but a new job: the refusal is remembered
    // and the person is not asked twice.
    auto again = job_in_flight("vx-e2e", "s1");
    EXPECT_FALSE(authorize_job(*app, *bridge, again));
    EXPECT_EQ(asker->asked.size(), 1u);
    EXPECT_TRUE(bridge->consent().is_session_refused(wire::ClientInfo{"vx-e2e", std::string("s1"), {}, {}}));
    finish(again);
    asker->answer = true;
    // A new session gives the person another chance to say yes, although the earlier one stays
    // refused.
    EXPECT_TRUE(authorize_job(*app, *bridge, job_in_flight("vx-e2e", "s2")));
}

TEST_F(ConsentFixture, NoAnswerInTimeRefusesAndTakesTheQuestionAway) {
    // No answer is scripted, so the call below blocks for the 300 ms of `consent_wait` and then
    // refuses.
    asker->answer.reset();
    auto id = job_in_flight("vx-e2e", "s1");
    EXPECT_FALSE(authorize_job(*app, *bridge, id));
    ASSERT_EQ(asker->slots.size(), 1u);
    asker->slots[0]->answer(true);  // a click after the wait ended changes nothing
    // Still `waiting` after the late yes: the slot no longer takes answers once the wait has
    // ended.
    EXPECT_EQ(asker->slots[0]->wait_for(0ms), AnswerSlot::State::waiting);
    EXPECT_FALSE(bridge->consent().is_allowed("vx-e2e"));
}

TEST_F(ConsentFixture, AFullAllowedListRefusesWithoutMarkingTheSession) {
    // Fills the list from Zed up to exactly `kMaxAllowedClients`, so one more assistant does not
    // fit.
    bridge->consent().update_allowed([](const std::vector<Client>& current) {
        auto full = current;
        for (int i = 0; full.size() < kMaxAllowedClients; ++i) full.push_back({"c" + std::to_string(i), "C"});
        return std::optional(full);
    });
    auto id = job_in_flight("vx-e2e", "s1");
    auto refused = authorize_job(*app, *bridge, id);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              failure(FailureKind::permission, "Remove an assistant in Settings before allowing another."));
    // The list was full, which is not the person saying no. Were the session marked, it would stay
    // refused even after an assistant had been removed in Settings.
    EXPECT_FALSE(bridge->consent().is_session_refused(wire::ClientInfo{"vx-e2e", std::string("s1"), {}, {}}));
}

TEST_F(ConsentFixture, AJobThatIsNotInFlightIsNoLongerActive) {
    EXPECT_EQ(authorize_job(*app, *bridge, "99").error(),
              failure(FailureKind::invalid, "That assistant job is no longer active."));
}

TEST_F(ConsentFixture, AResultForAJobThePersonNeverAllowedEndsWithConsent) {
    auto id = job_in_flight("vx-e2e", "s1", "vestrolux_status");
    // The worker hands in a result for a job that did not go through `authorize_job`. The reply is
    // taken and the job ends, but the assistant receives a consent failure in place of the result.
    ASSERT_TRUE(finish_worker_reply(*app, *bridge, id, ReplyMetadata{nlohmann::json::object(), std::nullopt}, ""));
    auto outcome = tickets.back().receive(0ms);
    ASSERT_TRUE(std::holds_alternative<JobOutcome>(outcome));
    EXPECT_EQ(std::get<JobFailed>(std::get<JobOutcome>(outcome)).failure,
              (wire::Failure{wire::FailureCode::consent, ""}));
}

TEST_F(ConsentFixture, TheTrashQuestionNamesTheAssistantAndTheItem) {
    auto id = job_in_flight("Zed", "s1", "trash_item");
    // Allowing Zed in general is not enough: until this job itself is authorized, the Trash
    // question is not put to the person.
    EXPECT_EQ(confirm_trash(*bridge, id, "x", "screenshot", false).error(),
              failure(FailureKind::permission, kConsentSentence));
    ASSERT_TRUE(authorize_job(*app, *bridge, id));
    // The line feed, tab and space in the name become one space, so a name cannot break up the
    // title of the question.
    EXPECT_EQ(confirm_trash(*bridge, id, "Clip\n\t one", "recording", false), true);
    EXPECT_EQ(asker->asked.back().title, "Move \u201CClip one\u201D to the Trash?");
    EXPECT_EQ(
        asker->asked.back().message,
        "Zed asked to move this recording to the Trash. Its file goes with it; you can put it back from the Trash in your file " "manager. A copy synced to a cloud is not deleted.");
    asker->answer = false;
    // The person's no is an answer of false, not an error. A name of 100 letters is cut to 80 in
    // the title, and the last argument changes the wording from moving to deleting.
    EXPECT_EQ(confirm_trash(*bridge, id, std::string(100, 'n'), "recording", true), false);
    EXPECT_EQ(asker->asked.back().title, "Delete \u201C" + std::string(80, 'n') + "\u201D?");
    EXPECT_EQ(asker->asked.back().confirm_label, "Delete");
    finish(id);
    auto renaming = job_in_flight("Zed", "s1", "rename_item");
    // This job was not authorized either, yet the failure is about the tool, so the tool is
    // checked before consent.
    EXPECT_EQ(confirm_trash(*bridge, renaming, "x", "screenshot", false).error(),
              failure(FailureKind::invalid, "Only trash_item asks before the Trash."));
}

// Reads the outcome without waiting, so the job must have ended already. It returns a value and
// therefore cannot use ASSERT; after a missing outcome it gives back an empty failure so that the
// caller can go on. A job that ended with a result makes `std::get` throw.
JobFailed failed_outcome(JobTicket& ticket) {
    auto received = ticket.receive(0ms);
    EXPECT_TRUE(std::holds_alternative<JobOutcome>(received));
    if (!std::holds_alternative<JobOutcome>(received)) return {};
    return std::get<JobFailed>(std::get<JobOutcome>(received));
}

TEST_F(ConsentFixture, AWedgedJobFailsAndTheNextOneIsWokenThenFailsIfNobodyClaimsIt) {
    auto stuck = job_in_flight("Zed", "s1");
    // This ticket stays in a local variable, so `tickets.back()` is still the one of the stuck
    // job.
    auto next = bridge->queue().enqueue("list_targets", nlohmann::json::object(),
                                        wire::ClientInfo{"Zed", std::string("s1"), {}, {}});
    ASSERT_TRUE(next);
    bridge->fail_wedged_jobs();  // nothing is old enough yet
    EXPECT_TRUE(bridge->queue().in_flight(stuck));
    // Once the job in flight is older than its limit, the check fails it.
    ASSERT_TRUE(test::eventually([&] {
        bridge->fail_wedged_jobs();
        return !bridge->queue().in_flight(stuck);
    }));
    EXPECT_EQ(failed_outcome(tickets.back()).failure, (wire::Failure{wire::FailureCode::failed, ""}));
    // Failing the stuck job has to wake the worker for the one behind it, or that job would wait
    // with nobody told of it.
    EXPECT_EQ(woken.back(), next->job_id());
    // The woken job is left unclaimed on purpose; it then fails by the limit for unclaimed jobs.
    ASSERT_TRUE(test::eventually([&] {
        bridge->fail_wedged_jobs();
        return bridge->queue().is_idle();
    }));
    EXPECT_EQ(failed_outcome(*next).failure, (wire::Failure{wire::FailureCode::failed, ""}));
    EXPECT_TRUE(bridge->queue().is_idle());
}

TEST_F(ConsentFixture, TheJobInFlightFailsWhenTheWorkerPageGoesAway) {
    auto id = job_in_flight("Zed", "s1");
    // Another window closing leaves the job alone; the page labelled "agent" is the one that works
    // on it.
    worker_page_gone(*app, "studio");
    EXPECT_TRUE(bridge->queue().in_flight(id));
    worker_page_gone(*app, "agent");
    EXPECT_FALSE(bridge->queue().in_flight(id));
    EXPECT_EQ(failed_outcome(tickets.back()).failure.code, wire::FailureCode::failed);
}

// Writes a line and reads what comes back until the first line feed or the end of the stream.
std::string exchange_line(int fd, std::string_view line) {
    ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    std::string got;
    char byte;
    pollfd watch{fd, POLLIN, 0};
    // Reads one byte at a time so that nothing after the line feed is taken from the socket. Five
    // seconds of silence, the end of the stream or an error ends it as well, with whatever has
    // arrived so far.
    while (::poll(&watch, 1, 5000) == 1 && ::recv(fd, &byte, 1, 0) == 1) {
        got += byte;
        if (byte == '\n') break;
    }
    return got;
}

TEST_F(ConsentFixture, DisconnectingEndsTheWatchAndRefusesThatSessionAtItsNextHello) {
    // One constant serves both connections, so the second greeting carries the same session, w1,
    // as the one that gets disconnected.
    constexpr std::string_view kWatch = R"({"v":3,"hello":{"client":"Zed","session":"w1"},"watch":true})" "\n";
    auto watch = platform::pipe::connect_socket(*bridge->socket());
    ASSERT_EQ(watch.status, platform::pipe::ConnectStatus::connected);
    EXPECT_EQ(exchange_line(watch.fd.get(), kWatch).find(R"("ok":true)") != std::string::npos, true);
    ASSERT_TRUE(eventually_listed(*bridge, "zed"));
    EXPECT_EQ(list_connections(*bridge), (std::vector<std::pair<std::string, std::string>>{{"zed", "Zed"}}));
    ASSERT_TRUE(disconnect_client(*app, *bridge, "zed"));
    // With an empty line nothing is sent; the call just reads.
    EXPECT_EQ(exchange_line(watch.fd.get(), ""), "");  // the server ended it
    // Disconnecting also takes Zed off the allowed list, not just off the line.
    EXPECT_FALSE(bridge->consent().is_allowed("zed"));
    auto again = platform::pipe::connect_socket(*bridge->socket());
    // The refusal comes in reply to the greeting itself, without a question, and the refused watch
    // is not listed as a connection.
    EXPECT_NE(exchange_line(again.fd.get(), kWatch).find(R"("code":"consent")"), std::string::npos);
    EXPECT_TRUE(list_connections(*bridge).empty());
}

}  // namespace
}  // namespace vx::ai_bridge
