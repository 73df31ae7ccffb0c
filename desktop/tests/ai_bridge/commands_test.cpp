// The worker's commands through the dispatch, as a page calls them: window checks, the raw reply
// body's limits, progress notes, and the gate on the program's other commands.
#include <future>

#include <gtest/gtest.h>
#include <unistd.h>

#include "desktop/src/ai_bridge/bridge.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::ai_bridge {
namespace {

namespace fs = std::filesystem;

// Sets up a whole App and Bridge in a temporary folder, with Zed as the one allowed assistant.
// Members are destroyed in reverse order, so the bridge goes before the app it was built on, and
// the temporary folder goes last.
struct CommandsFixture : ::testing::Test {
    vx::test::TempFolder temp{"vx-ai-commands"};
    fs::path folder = temp.path();
    std::unique_ptr<App> app;
    std::shared_ptr<Bridge> bridge;
    std::vector<JobTicket> tickets;

    CommandsFixture() {
        app = std::make_unique<App>(AppPaths::under(folder / "data", folder / "cache"), 1);
        BridgeOptions options;
        options.install_folder = folder / "install";
        // Stands in for waking the worker page: it opens nothing and reports no failure, so the
        // tests claim jobs themselves.
        options.wake = [](const WorkerJob&) { return std::optional<wire::Failure>(); };
        bridge = std::make_shared<Bridge>(*app, std::move(options), std::vector<Client>{{"zed", "Zed"}});
        app->states().manage(bridge);
        bind_ai_bridge_commands(*app);
        // EXPECT and not ASSERT, because ASSERT returns from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(bridge->switch_to(true));
    }
    ~CommandsFixture() override {
        // Shutting down comes first, while the tickets, the app and the folder still exist.
        bridge->shut_down();
        tickets.clear();
    }

    Reply call(std::string name, std::variant<Json, RawBytes> payload, std::string label = "agent",
               Headers headers = {}) {
        // Turns the callback of the dispatch into a plain return value. The callback holds a
        // reference to this local promise, which works because `get` blocks until the reply has
        // been set. A command that did not reply would hang the test.
        std::promise<Reply> replied;
        auto reply = replied.get_future();
        app->commands().dispatch(CommandCall{std::move(name), std::move(payload), std::move(headers), std::move(label)},
                                 [&replied](Reply r) { replied.set_value(std::move(r)); });
        return reply.get();
    }
    // Queues one job and claims it, as the worker page would. Call it with nothing else queued:
    // the id comes from whatever `claim_next` hands out, not from the new ticket. The job is
    // claimed but not yet authorized.
    std::string claimed_job() {
        auto ticket = bridge->queue().enqueue("list_targets", nlohmann::json::object(),
                                              wire::ClientInfo{"Zed", std::string("s1"), {}, {}});
        // Kept in the fixture so that the ticket outlives this function while the job is in
        // flight.
        tickets.push_back(std::move(*ticket));
        return bridge->queue().claim_next()->id;
    }
};

CommandFailure invalid(std::string message) { return failure(FailureKind::invalid, std::move(message)); }

// Builds a raw reply body: four bytes of metadata length, lowest byte first, then spaces up to
// `total`, which must be at least 4. A length of 524,289 is written as 01 00 08 00.
std::string body_with_length(std::uint32_t length, std::size_t total) {
    std::string body(total, ' ');
    for (int i = 0; i < 4; ++i) body[static_cast<std::size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return body;
}

TEST_F(CommandsFixture, ReplyBodiesAreCheckedBeforeAnyWork) {
    auto id = claimed_job();
    Headers job{{"x-ai-id", id}};
    struct Case {
        std::string label;
        std::variant<Json, RawBytes> payload;
        Headers headers;
        CommandFailure expected;
    };
    // The first rows carry empty metadata as well, yet they fail on the window or the job id,
    // which shows that those are checked before the body is parsed. An id of 81 characters counts
    // as missing. 933,893 is one more than 4 + 524,288 + 409,600: the length prefix, the longest
    // metadata below the refused 524,289, and the largest preview. A length of 10 in a body of 8
    // promises more than the 4 bytes that follow. The last row is well formed and fails on its
    // unknown job.
    const Case cases[] = {
        {"settings", RawBytes{body_with_length(0, 4)}, job,
         invalid("Only the assistant worker can answer assistant jobs.")},
        {"agent", RawBytes{body_with_length(0, 4)}, {}, invalid("Missing assistant job id.")},
        {"agent",
         RawBytes{body_with_length(0, 4)},
         {{"x-ai-id", std::string(81, '1')}},
         invalid("Missing assistant job id.")},
        {"agent", Json::object(), job, invalid("Assistant replies must use raw bytes.")},
        {"agent", RawBytes{"abc"}, job, invalid("Invalid assistant reply size.")},
        {"agent", RawBytes{body_with_length(2, 933'893)}, job, invalid("Invalid assistant reply size.")},
        {"agent", RawBytes{body_with_length(524'289, 600'000)}, job, invalid("Invalid assistant reply metadata.")},
        {"agent", RawBytes{body_with_length(10, 8)}, job, invalid("Invalid assistant reply metadata.")},
        {"agent",
         RawBytes{body_with_length(2, 6).replace(4, 2, "{}")},
         {{"x-ai-id", "99"}},
         invalid("That assistant job is no longer active.")},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.expected.message);
        auto reply = call("ai_job_reply", row.payload, row.label, row.headers);
        ASSERT_TRUE(std::holds_alternative<CommandFailure>(reply));
        EXPECT_EQ(std::get<CommandFailure>(reply), row.expected);
    }
    // Zero metadata bytes pass the size checks but are not JSON, so the failure is of another kind
    // than in the table.
    auto empty = call("ai_job_reply", RawBytes{body_with_length(0, 4)}, "agent", job);
    ASSERT_TRUE(std::holds_alternative<CommandFailure>(empty));
    EXPECT_EQ(std::get<CommandFailure>(empty).kind, FailureKind::json);
    EXPECT_TRUE(bridge->queue().in_flight(id));  // none of these touched the job
}

TEST_F(CommandsFixture, ProgressNotesAreShortPlainTextForAnAllowedJob) {
    auto id = claimed_job();
    auto progress = [&](std::string text) {
        return call("ai_job_progress", Json{{"id", id}, {"text", std::move(text)}});
    };
    // The text is fine here; the job has been claimed but not allowed, and that alone refuses the
    // note.
    EXPECT_EQ(std::get<CommandFailure>(progress("early")),
              failure(FailureKind::permission, "The person did not allow this assistant to use Vestrolux."));
    bridge->mark_authorized(id);
    // 256 characters is the longest note accepted, and 257 is refused on the next line.
    EXPECT_TRUE(std::holds_alternative<Json>(progress(std::string(256, 'a'))));
    EXPECT_EQ(std::get<CommandFailure>(progress(std::string(257, 'a'))), invalid("Invalid progress message."));
    EXPECT_EQ(std::get<CommandFailure>(progress("a\tb")), invalid("Invalid progress message."));
    // C2 85 is U+0085, a control character outside ASCII, refused like the tab above. The literal
    // is split because `b` is a hex digit and would be read as part of the escape.
    EXPECT_EQ(std::get<CommandFailure>(progress("a\xC2\x85" "b")), invalid("Invalid progress message."));
    // Two-byte letters pass, so the rule is about control characters and not about plain ASCII.
    EXPECT_TRUE(std::holds_alternative<Json>(progress("caf\xC3\xA9")));
    EXPECT_EQ(std::get<CommandFailure>(call("ai_job_progress", Json{{"id", "99"}, {"text", "x"}})),
              invalid("That assistant job is no longer active."));
}

TEST_F(CommandsFixture, TheWorkerUsesOtherCommandsOnlyForAnAllowedJobInFlight) {
    // Asked at three stages: with no job, with a claimed job, and with an allowed one. The first
    // two are refused with the same kind, so claiming a job is not enough.
    auto owner = [&] { return call("ai_recording_owner", Json{{"id", "rec-1"}, {"camera", false}}); };
    EXPECT_EQ(std::get<CommandFailure>(owner()).kind, FailureKind::permission);
    auto id = claimed_job();
    EXPECT_EQ(std::get<CommandFailure>(owner()).kind, FailureKind::permission);
    bridge->mark_authorized(id);
    EXPECT_TRUE(std::holds_alternative<Json>(owner()));
    EXPECT_EQ(bridge->recording_owner().get(), "rec-1");
    // The job is allowed by now, so this refusal comes from the length of the id, 81 characters,
    // and not from the gate.
    EXPECT_EQ(
        std::get<CommandFailure>(call("ai_recording_owner", Json{{"id", std::string(81, 'r')}, {"camera", false}})),
        invalid("Recording id too long."));
    EXPECT_EQ(std::get<CommandFailure>(call("ai_capture_busy", Json{{"kind", "recording"}}, "studio")),
              invalid("Only the assistant worker can answer assistant jobs."));
    EXPECT_EQ(std::get<Json>(call("ai_capture_busy", Json{{"kind", "screenshot"}})), Json(false));
    // An unknown kind comes back as a `ShellRejection`, another alternative of the reply than the
    // `CommandFailure` seen above.
    EXPECT_TRUE(std::holds_alternative<ShellRejection>(call("ai_capture_busy", Json{{"kind", "video"}})));
}

TEST_F(CommandsFixture, SettingsCommandsAnswerOnlySettings) {
    EXPECT_EQ(std::get<CommandFailure>(call("ai_clients", Json::object(), "home")),
              invalid("Only Settings can change AI Assistants."));
    // Comparing the dumped text also fixes the order of the members; in the presence answer below,
    // `enabled` stands before `connected`.
    EXPECT_EQ(std::get<Json>(call("ai_clients", Json::object(), "settings")).dump(), R"([{"id":"zed","name":"Zed"}])");
    EXPECT_EQ(std::get<CommandFailure>(call("ai_presence", Json::object(), "settings")),
              invalid("Only the home and the studio show AI Assistants' status."));
    EXPECT_EQ(std::get<Json>(call("ai_presence", Json::object(), "home")).dump(), R"({"enabled":true,"connected":[]})");
    EXPECT_EQ(std::get<Json>(call("ai_status", Json::object(), "studio"))["enabled"], true);
}

// A picture to add without its "picture" member once stopped every assistant: the hand-out threw with
// the job taken, and every later call waited for ever. Now that job fails at once and the same call
// hands out the next one.
TEST_F(CommandsFixture, AMalformedJobFailsAndTheNextOneIsHandedOutInTheSameCall) {
    const wire::ClientInfo client{"Zed", std::string("s1"), {}, {}};
    const Json malformed = Json::parse(R"({"id":"rec-1","add":[{"kind":"picture","start_ms":1000,"end_ms":2000}]})");
    // Both tools go through the same steps in one fixture, so the first round has to leave the
    // queue empty for the second.
    for (const char* tool : {"annotate_recording", "annotate_screenshot"}) {
        // The malformed job is queued first, so it stands in front of the good one when the page
        // asks for work.
        auto bad = bridge->queue().enqueue(tool, malformed, client);
        auto next = bridge->queue().enqueue("list_targets", Json::object(), client);
        ASSERT_TRUE(bad && next);
        auto reply = call("ai_next_job", Json::object());
        ASSERT_TRUE(std::holds_alternative<Json>(reply))
            << tool << " "
            << (std::holds_alternative<CommandFailure>(reply) ? std::get<CommandFailure>(reply).message : "");
        EXPECT_EQ(std::get<Json>(reply)["id"], next->job_id()) << tool;
        // A wait of zero only looks: the failure has to be there already when the call above
        // returns.
        auto outcome = bad->receive(std::chrono::milliseconds(0));
        ASSERT_TRUE(std::holds_alternative<JobOutcome>(outcome)) << tool;
        auto* failed = std::get_if<JobFailed>(&std::get<JobOutcome>(outcome));
        ASSERT_TRUE(failed) << tool;
        EXPECT_EQ(failed->failure, (wire::Failure{wire::FailureCode::invalid, ""})) << tool;
        // Ends the job that was handed out, so that the next round starts with nothing in flight.
        bridge->queue().finish(next->job_id(), JobFailed{wire::Failure{wire::FailureCode::failed, ""}});
    }
}

}  // namespace
}  // namespace vx::ai_bridge
