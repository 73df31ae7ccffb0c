/*
 * Drives an App's command dispatcher from the caller's side: a test binds bodies to names from the
 * command table, dispatches calls, and compares the Reply it gets back. A Reply is JSON, raw
 * bytes, a body's CommandFailure or the dispatcher's own ShellRejection, so the alternative held
 * tells how far a call came. Argument checks run before the body, which then answers by returning
 * an Outcome or through a Responder it may hand to another thread. As bodies may run on the app's
 * pool, results travel back through promises, and waits on a future have time limits so that a
 * lost answer shows up as a failure.
 */
#include <chrono>
#include <future>
#include <latch>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <asio/post.hpp>

#include "desktop/src/core/app.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wait.hpp"

namespace vx {
namespace {

using namespace std::chrono_literals;

// GoogleTest builds a new fixture for each test, so bindings, the gate and the pool start afresh.
// That matters because a name takes only one body: media_read is bound in several tests and would
// throw on the second one if they shared an App.
class DispatchTest : public ::testing::Test {
protected:
    // The 4 is the number of pool threads. LaterBodiesAnswerOnce relies on exactly this number
    // when it occupies the whole pool, and the overlapping calls need at least two.
    App app{AppPaths::under("/nonexistent/roaming", "/nonexistent/local"), 4};

    // Dispatches and waits for the one answer.
    Reply call(std::string name, std::variant<Json, RawBytes> payload, std::string label = "home") {
        std::promise<Reply> replied;
        auto reply = replied.get_future();
        int answers = 0;
        app.commands().dispatch(CommandCall{std::move(name), std::move(payload), {}, std::move(label)}, [&](Reply r) {
            // Counted before set_value, because the waiting thread reads the counter after
            // reply.get(). The promise orders this write before that read, so a plain int is
            // enough even when the callback runs on a pool thread.
            ++answers;
            replied.set_value(std::move(r));
        });
        if (reply.wait_for(5s) != std::future_status::ready) ADD_FAILURE() << "no answer";
        auto result = reply.get();
        EXPECT_EQ(answers, 1);
        return result;
    }

    void bind_echo(std::string_view name) {
        // Returns the arguments as JSON, so a Json reply means that the checks passed and the body
        // ran, while a refused call never gets here and yields a ShellRejection.
        app.commands().bind(name, [](Invocation& in) -> Outcome { return Json(in.args()); });
    }
};

std::string rejection(const Reply& reply) {
    const auto* text = std::get_if<ShellRejection>(&reply);
    // Other alternatives become a marker text instead of an exception from std::get, so a
    // comparison fails with a readable message and the remaining cases still run.
    return text ? text->text : "<not a shell rejection>";
}

TEST_F(DispatchTest, ArgumentReaderTexts) {
    // A command without a body is answered with "Command ... not found", which would hide the
    // argument texts, so the commands used in the cases below are bound first.
    for (auto name : {"window_open", "media_delete", "capture_screenshot_span", "voice_over_stop",
                      "window_picker_hit_test", "store_get", "ai_recording_owner", "capture_target_info", "media_read",
                      "scroll_auto", "capture_screenshot", "recording_start"}) {
        bind_echo(name);
    }
    struct Case {
        std::string command;
        std::variant<Json, RawBytes> payload;
        std::string text;  // empty: accepted
    };
    // In nlohmann's brace syntax a list made up only of pairs that start with a string becomes an
    // object, and other lists become arrays: {{"x", 1}} is {"x":1}, but {"a", 1} is ["a",1]. The
    // second form is how the `names` case gets an integer as its second element. Adding or
    // removing one pair of braces can therefore change which check a case exercises.
    const Case cases[] = {
        {"media_read", Json::object(),
         "invalid args `name` for command `media_read`: command media_read missing required key name"},
        {"media_read", Json{{"name", 5}},
         "invalid args `name` for command `media_read`: invalid type: integer `5`, expected a string"},
        {"media_read", Json{{"name", nullptr}},
         "invalid args `name` for command `media_read`: invalid type: null, expected a string"},
        {"media_read", RawBytes{"abc"},
         "invalid args `name` for command `media_read`: command media_read expected a value for key name but the IPC call used a bytes payload"},
        {"media_read", Json{{"name", "a.mp4"}}, ""},
        {"media_delete", Json{{"names", "a"}},
         "invalid args `names` for command `media_delete`: invalid type: string \"a\", expected a sequence"},
        {"media_delete", Json{{"names", {"a", 1}}},
         "invalid args `names` for command `media_delete`: invalid type: integer `1`, expected a string"},
        {"media_delete", Json{{"names", Json::array()}}, ""},  // `masks?` may be left out
        {"media_delete", Json{{"names", Json::array()}, {"masks", "yes"}},
         "invalid args `masks` for command `media_delete`: invalid type: string \"yes\", expected a boolean"},
        {"capture_screenshot_span", Json{{"area", {{"x", 0}, {"y", 0}, {"width", 1}}}, {"includeOwnWindows", false}},
         "invalid args `area` for command `capture_screenshot_span`: missing field `height`"},
        {"capture_screenshot_span",
         Json{{"area", {{"x", 0}, {"y", 0}, {"width", 1}, {"height", 2}}}, {"includeOwnWindows", false}},
         "invalid args `name` for command `capture_screenshot_span`: command capture_screenshot_span missing required key name"},  // the file needs a name
        {"capture_screenshot_span",
         Json{{"area", {{"x", 0}, {"y", 0}, {"width", 1}, {"height", 2}}}, {"name", "a.png"}},
         ""},  // `includeOwnWindows` may be left out
        {"scroll_auto", Json{{"on", true}, {"area", {0, 0, 1, 2}}}, ""},  // a rectangle as four numbers
        {"scroll_auto", Json{{"on", true}, {"area", nullptr}}, ""},
        {"scroll_auto", Json{{"on", true}, {"area", {0, 0, 1}}},
         "invalid args `area` for command `scroll_auto`: invalid length 3, expected 4 numbers"},
        {"scroll_auto", Json{{"on", true}, {"area", {0, 0, 1, "2"}}},
         "invalid args `area` for command `scroll_auto`: invalid type: string \"2\", expected a number"},
        {"voice_over_stop", Json{{"keep", true}}, ""},
        {"voice_over_stop", Json{{"keep", true}, {"durationMs", 1.5}, {"leadMs", nullptr}}, ""},
        {"window_picker_hit_test", Json{{"point", {{"x", 1}}}, {"includeOwnWindows", true}},
         "invalid args `point` for command `window_picker_hit_test`: missing field `y`"},
        {"window_picker_hit_test", Json{{"point", {100, 200.5}}}, ""},
        {"window_picker_hit_test", Json{{"point", {100}}},
         "invalid args `point` for command `window_picker_hit_test`: invalid length 1, expected struct CursorLocation with 2 elements"},
        {"window_picker_hit_test", Json{{"point", {1, 2, 3}}},
         "invalid args `point` for command `window_picker_hit_test`: invalid length 3, expected fewer elements in array"},
        {"window_picker_hit_test", Json{{"point", {1, "2"}}},
         "invalid args `point` for command `window_picker_hit_test`: invalid type: string \"2\", expected f64"},
        // Targets and requests come as objects or as arrays of their fields; their readers check them.
        {"capture_screenshot", Json{{"target", {"display", 1, nullptr}}, {"name", "a.png"}}, ""},
        {"recording_start", Json{{"request", {"take", {"window", 9, nullptr}, 60, false, nullptr}}}, ""},
        {"window_open", Json{{"kind", "home"}}, ""},  // `query` null or absent is accepted
        {"window_open", Json{{"kind", "home"}, {"query", nullptr}}, ""},
        {"window_open", Json{{"kind", true}},
         "invalid args `kind` for command `window_open`: invalid type: boolean `true`, expected a string"},
        {"store_get", Json{{"keys", nullptr}}, ""},
        {"ai_recording_owner", Json{{"id", nullptr}, {"camera", false}}, ""},
        {"ai_recording_owner", Json{{"camera", false}}, ""},
        {"ai_recording_owner", Json{{"id", "r"}},
         "invalid args `camera` for command `ai_recording_owner`: command ai_recording_owner missing required key camera"},
        {"capture_target_info", Json{{"kind", "window"}, {"includeOwnWindows", false}},
         "invalid args `id` for command `capture_target_info`: command capture_target_info missing required key id"},
        {"capture_target_info", Json{{"kind", "window"}, {"id", 7}, {"includeOwnWindows", false}}, ""},
    };
    for (const auto& c : cases) {
        auto reply = call(c.command, c.payload);
        if (c.text.empty()) {
            // An accepted case proves only that the call reached its body; the echoed arguments
            // aren't compared. The rejection text is printed on failure to show which check
            // refused it.
            EXPECT_TRUE(std::holds_alternative<Json>(reply)) << c.command << ": " << rejection(reply);
        } else {
            EXPECT_EQ(rejection(reply), c.text);
        }
    }
}

// A parsed tree keeps one of two equal keys; a record argument is read again from the text the call came
// as, so its reader still sees both.
TEST_F(DispatchTest, RecordArgumentsAreReadFromTheCallersText) {
    // Answers with the text that source_of gives for a record argument and for a plain one, as an
    // array of two strings. The text is JSON, not the decoded value, so a name comes back with its
    // quotes: "a.png" is seven characters here.
    app.commands().bind("capture_screenshot",
                        [](Invocation& in) -> Outcome { return Json{in.source_of("target"), in.source_of("name")}; });
    struct Case {
        std::string source;  // empty: a call built in the process, without text
        Json payload;
        Json expected;
    };
    const std::string twice = R"({"target": {"kind":"display","id":1,"id":2}, "name":"a.png"})";
    // In the first case the payload has kept one `id`, yet the text returned for `target` holds
    // both. In the second the key `target` itself occurs twice: the later text wins, in step with
    // the payload, and keeps the space before 3. The third has no source, so the text is written
    // from the payload, compact and with `kind` before `id` as it was built.
    const Case cases[] = {
        {twice, Json::parse(twice), Json{R"({"kind":"display","id":1,"id":2})", R"("a.png")"}},
        {R"({"target":[1],"target":["display", 3],"name":"b"})", Json{{"target", {"display", 3}}, {"name", "b"}},
         Json{R"(["display", 3])", R"("b")"}},
        {"", Json{{"target", {{"kind", "window"}, {"id", 4}}}, {"name", "c"}},
         Json{R"({"kind":"window","id":4})", R"("c")"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        std::promise<Reply> replied;
        // Built by hand because the fixture's call() has no parameter for the source text, the
        // last field here.
        CommandCall call{"capture_screenshot", c.payload, {}, "home", c.source};
        app.commands().dispatch(std::move(call), [&](Reply r) { replied.set_value(std::move(r)); });
        auto reply = replied.get_future();
        ASSERT_EQ(reply.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(std::get<Json>(reply.get()), c.expected);
    }
}

// An owner's check of an argument (the window kinds) runs in table order with the shape checks, so the
// first failing argument is named even when a later one fails its shape.
TEST_F(DispatchTest, OwnerChecksRunInArgumentOrder) {
    // A check returns nullopt to accept, or the words that follow "invalid args ... :" in the
    // rejection. It may call get<std::string>() without testing the type, since the shape check
    // has already refused anything but a string: a `kind` of 5 is answered with the type message
    // and doesn't reach this lambda.
    auto only_home = [](const Json& value) -> std::optional<std::string> {
        if (value == "home") return std::nullopt;
        return fmt::format("unknown variant `{}`", value.get<std::string>());
    };
    app.commands().bind("window_open", [](Invocation& in) -> Outcome { return Json(in.args()); },
                        {{"kind", only_home}});
    struct Case {
        Json payload;
        std::string text;  // empty: accepted
    };
    // `kind` stands before `query` in the table. With "bogus" and 5 both arguments are wrong and
    // `kind` is named; with "home" and 5 the owner's check passes and the shape of `query` is
    // reported. Running the shape checks of both arguments first would name `query` in the first
    // case.
    const Case cases[] = {
        {Json{{"kind", "bogus"}, {"query", 5}},
         "invalid args `kind` for command `window_open`: unknown variant `bogus`"},
        {Json{{"kind", "home"}, {"query", 5}},
         "invalid args `query` for command `window_open`: invalid type: integer `5`, expected a string"},
        {Json{{"kind", 5}, {"query", "a"}},
         "invalid args `kind` for command `window_open`: invalid type: integer `5`, expected a string"},
        {Json{{"query", 5}},
         "invalid args `kind` for command `window_open`: command window_open missing required key kind"},
        {Json{{"kind", "home"}, {"query", nullptr}}, ""},
    };
    for (const auto& c : cases) {
        auto reply = call("window_open", c.payload);
        if (c.text.empty()) {
            EXPECT_TRUE(std::holds_alternative<Json>(reply)) << rejection(reply);
        } else {
            EXPECT_EQ(rejection(reply), c.text);
        }
    }
    // The refusal comes from bind itself, before a call is made, so a check attached to a wrong
    // key stops the program's setup instead of being silently skipped.
    EXPECT_THROW(
        app.commands().bind("window_is_open", [](Invocation&) -> Outcome { return nullptr; }, {{"query", only_home}}),
        std::logic_error);
}

TEST_F(DispatchTest, UnknownAndUnboundNamesAreNotFound) {
    // Names are matched with their case, so Store_get isn't store_get. The last two get the same
    // text as the unknown names until a body is bound, so a caller can't tell an unbound command
    // from one that doesn't exist.
    for (auto name : {"nope", "Store_get", "", "store_get", "audio_encoder_open"}) {
        EXPECT_EQ(rejection(call(name, Json::object())), fmt::format("Command {} not found", name));
    }
    // Binding takes effect at once, even after the same name has been refused: the next call
    // reaches the new body.
    bind_echo("store_get");
    EXPECT_TRUE(std::holds_alternative<Json>(call("store_get", Json{{"keys", {"a"}}})));
}

TEST_F(DispatchTest, BodyFailuresAndAnswers) {
    // A failure returned through std::unexpected arrives unchanged, kind and message included.
    app.commands().bind("media_stat",
                        [](Invocation&) -> Outcome { return std::unexpected(failure(FailureKind::busy, "in use")); });
    // The length is given because the bytes contain a NUL, where a string built from the bare
    // literal would end. The expected value below is built the same way, with length 3 for "a" and
    // the two bytes.
    app.commands().bind(
        "media_read", [](Invocation& in) -> Outcome { return RawBytes{in.text("name") + std::string("\x00\xff", 2)}; });
    // An exception that leaves a body doesn't escape dispatch: it becomes a CommandFailure, of
    // kind io for a runtime_error.
    app.commands().bind("media_locate", [](Invocation&) -> Outcome { throw std::runtime_error("boom"); });
    // store_set takes its input as raw bytes, so the body reads in.body() where others read named
    // arguments. The "-" stands in for a header that the call doesn't carry.
    app.commands().bind("store_set", [](Invocation& in) -> Outcome {
        return Json{
            {"body", std::string(in.body())}, {"label", in.label()}, {"header", in.header("x-name").value_or("-")}};
    });

    EXPECT_EQ(std::get<CommandFailure>(call("media_stat", Json{{"name", "a"}})), failure(FailureKind::busy, "in use"));
    EXPECT_EQ(std::get<RawBytes>(call("media_read", Json{{"name", "a"}})).bytes, std::string("a\x00\xff", 3));
    EXPECT_EQ(std::get<CommandFailure>(call("media_locate", Json{{"name", "a"}})).kind, FailureKind::io);
    auto raw = std::get<Json>(call("store_set", RawBytes{"{\"k\":1}"}, "settings"));
    EXPECT_EQ(raw, (Json{{"body", "{\"k\":1}"}, {"label", "settings"}, {"header", "-"}}));
}

TEST_F(DispatchTest, SyncRunsOnTheCallingThreadAndAsyncOnThePool) {
    // Which thread runs a body follows from the command's mode in the table, not from how it is
    // bound: both bodies here are bound alike.
    std::thread::id sync_thread, async_thread;
    app.commands().bind("recording_status", [&](Invocation&) -> Outcome {
        sync_thread = std::this_thread::get_id();
        return nullptr;
    });
    app.commands().bind("recording_stop", [&](Invocation&) -> Outcome {
        async_thread = std::this_thread::get_id();
        return nullptr;
    });
    bool answered = false;
    // The callback may write a plain bool and the check may read it straight after, because a sync
    // command runs its body and its callback inside dispatch.
    app.commands().dispatch({"recording_status", Json::object(), {}, "panel"}, [&](const Reply&) { answered = true; });
    EXPECT_TRUE(answered) << "a sync command answers before dispatch returns";
    EXPECT_TRUE(sync_thread == std::this_thread::get_id());
    call("recording_stop", Json::object());
    // A default-constructed id belongs to no thread, so the first comparison shows that the body
    // ran at all. Without it, a body that was never called would also pass as "another thread".
    EXPECT_TRUE(async_thread != std::thread::id{} && async_thread != std::this_thread::get_id());
}

TEST_F(DispatchTest, OverlappingAsyncCallsOfOneCommandBothRun) {
    // Opens only when two bodies are inside at once. If calls of one command were queued behind
    // each other, the first would wait here forever and neither promise below would be set.
    std::latch both_inside(2);
    app.commands().bind("media_list", [&](Invocation&) -> Outcome {
        both_inside.arrive_and_wait();  // deadlocks unless the second call runs while the first waits
        return nullptr;
    });
    std::promise<void> first, second;
    app.commands().dispatch({"media_list", Json::object(), {}, "studio"}, [&](const Reply&) { first.set_value(); });
    app.commands().dispatch({"media_list", Json::object(), {}, "studio"}, [&](const Reply&) { second.set_value(); });
    EXPECT_EQ(first.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_EQ(second.get_future().wait_for(5s), std::future_status::ready);
}

TEST_F(DispatchTest, BindingRefusesUnknownNamesAndSecondBodies) {
    // A name missing from the command table is refused when it is bound, so a misspelt one can't
    // sit there without ever being called.
    EXPECT_THROW(app.commands().bind("not_a_command", [](Invocation&) -> Outcome { return nullptr; }),
                 std::logic_error);
    bind_echo("media_list");
    // The second bind throws instead of replacing the first body.
    EXPECT_THROW(bind_echo("media_list"), std::logic_error);
}

// Bodies that answer later: the responder they hand on answers once, and exceptions before and after
// it answered.
TEST_F(DispatchTest, LaterBodiesAnswerOnce) {
    // The first answer counts and the later two are dropped, whether they carry a value or a
    // failure. The fixture's call() would notice a second one, as it expects its callback to have
    // run once.
    app.commands().bind_later("media_stat", [](Invocation& in, const Responder& respond) {
        respond(Json(in.text("name")));
        respond(Json("second"));
        respond(failure(FailureKind::busy, "third"));
    });
    app.commands().bind_later("media_read",
                              [](Invocation&, const Responder&) { throw std::runtime_error("before answering"); });
    // Asking a number for a string throws nlohmann's type_error. It is answered with kind json,
    // while the runtime_error above gives io, so the kind depends on the type of the exception.
    app.commands().bind_later("media_locate", [](Invocation&, const Responder&) { Json(5).get<std::string>(); });
    app.commands().bind_later("media_list", [](Invocation&, const Responder& respond) {
        respond(Json("answered"));
        throw std::runtime_error("after answering");
    });

    EXPECT_EQ(std::get<Json>(call("media_stat", Json{{"name", "a"}})), Json("a"));
    EXPECT_EQ(std::get<CommandFailure>(call("media_read", Json{{"name", "a"}})),
              failure(FailureKind::io, "before answering"));
    EXPECT_EQ(std::get<CommandFailure>(call("media_locate", Json{{"name", "a"}})).kind, FailureKind::json);
    // Both are locals, while the App belongs to the fixture, so the capture ends while pool
    // threads are still alive. That is why the test has to quiet the pool before it returns. The
    // folder is declared first so that it outlives the capture that uses it.
    vx::test::TempFolder folder;
    vx::test::LogCapture log(folder.path());
    EXPECT_EQ(std::get<Json>(call("media_list", Json::object())), Json("answered"));
    // The line is written after the answer, on the pool thread.
    const std::string line = "command media_list failed after it answered: after answering";
    EXPECT_TRUE(vx::test::eventually([&] { return log.text().find(line) != std::string::npos; })) << log.text();
    // The line is in the file before the logging call has returned: the capture goes only once every
    // pool thread has taken one of these at the same time, so none is still inside that call.
    std::latch all_in(4), all_out(4);
    // A task that arrives at all_in blocks its thread, so no thread can take two, and the latch
    // opens only when four different threads hold one each. The number must match the fixture's
    // pool: with fewer threads the tasks would wait for each other forever.
    for (int i = 0; i < 4; ++i)
        asio::post(app.pool(), [&] {
            all_in.arrive_and_wait();
            all_out.count_down();
        });
    // The tasks refer to latches on this stack frame, so the test mustn't return before the fourth
    // has counted down.
    all_out.wait();
}

// A body that hands its raw body to another thread takes the dispatcher's bytes instead of copying them.
TEST_F(DispatchTest, ARawBodyIsTakenWhole) {
    // 1920 * 1080 * 3 / 2 is 3,110,400, so the body is 3,110,424 bytes long. The first and last
    // bytes differ from the filling, which makes a shifted or shortened copy visible.
    std::string frame(24 + 1920 * 1080 * 3 / 2, 'x');
    frame.front() = 'a';
    frame.back() = 'z';
    app.commands().bind_later("video_encoder_push", [](Invocation& in, const Responder& respond) {
        // Taken in a statement of its own, so that in.body() below is surely read afterwards. The
        // expected answer ends with the bar, which means that body() was empty by then.
        auto taken = in.take_body();
        // Nothing is left behind in the call.
        respond(RawBytes{taken + "|" + std::string(in.body())});
    });
    EXPECT_EQ(std::get<RawBytes>(call("video_encoder_push", RawBytes{frame})).bytes, frame + "|");
}

TEST_F(DispatchTest, LaterBodiesMeetTheChecksAndTheGate) {
    int ran = 0;
    auto only_a = [](const Json& value) -> std::optional<std::string> {
        if (value == "a") return std::nullopt;
        return "not a";
    };
    app.commands().bind_later("media_read",
                              [&](Invocation&, const Responder& respond) {
                                  ++ran;
                                  respond(nullptr);
                              },
                              {{"name", only_a}});
    // The shape check comes first here too, so only_a never sees the 5. For "b" the shape is right
    // and the lambda's own words end the message.
    EXPECT_EQ(rejection(call("media_read", Json{{"name", 5}})),
              "invalid args `name` for command `media_read`: invalid type: integer `5`, expected a string");
    EXPECT_EQ(rejection(call("media_read", Json{{"name", "b"}})),
              "invalid args `name` for command `media_read`: not a");
    // The gate sees the whole call, label included. What it returns is answered as a
    // CommandFailure, not as a ShellRejection like the argument checks.
    app.commands().set_gate([](const CommandCall& c) -> std::optional<CommandFailure> {
        if (c.label == "worker") return failure(FailureKind::invalid, "not yours");
        return std::nullopt;
    });
    EXPECT_EQ(std::get<CommandFailure>(call("media_read", Json{{"name", "a"}}, "worker")),
              failure(FailureKind::invalid, "not yours"));
    // The wrong shape, the refused value and the closed gate each ended the call before the body.
    // The next call passes with the gate still set, because its label is "home".
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(std::holds_alternative<Json>(call("media_read", Json{{"name", "a"}})));
    EXPECT_EQ(ran, 1);
    // bind_later keeps the same rule as bind: one body for a name.
    EXPECT_THROW(app.commands().bind_later("media_read", [](Invocation&, const Responder&) {}), std::logic_error);
}

// A pending answer holds no pool thread: with one, another call runs meanwhile.
TEST(DispatchPool, APendingLaterAnswerLeavesThePoolThreadFree) {
    // One thread is the point of the test: the second command can run only after the first body
    // has given that thread back.
    App one{AppPaths::under("/nonexistent/roaming", "/nonexistent/local"), 1};
    std::promise<Responder> handed;
    // Takes the Responder by value so that it can be moved out and outlive the body, which returns
    // without having answered.
    one.commands().bind_later("media_read",
                              [&](Invocation&, Responder respond) { handed.set_value(std::move(respond)); });
    one.commands().bind("media_list", [](Invocation&) -> Outcome { return Json("listed"); });
    std::promise<Reply> first, second;
    one.commands().dispatch({"media_read", Json{{"name", "a"}}, {}, "studio"},
                            [&](Reply r) { first.set_value(std::move(r)); });
    // Waits until the first body has run, so the second call is dispatched while the first answer
    // is known to be pending.
    auto respond = handed.get_future().get();
    one.commands().dispatch({"media_list", Json::object(), {}, "studio"},
                            [&](Reply r) { second.set_value(std::move(r)); });
    auto listed = second.get_future();
    ASSERT_EQ(listed.wait_for(5s), std::future_status::ready) << "the pool thread is held by the pending answer";
    EXPECT_EQ(std::get<Json>(listed.get()), Json("listed"));
    auto read = first.get_future();
    // A wait of zero only polls: the second call is finished and the first is still unanswered.
    EXPECT_EQ(read.wait_for(0s), std::future_status::timeout);
    // The lambda holds its own copy of the responder and answers from a thread outside the pool.
    // Being declared last, the jthread is joined before the promises and the App are destroyed.
    std::jthread later([respond] { respond(Json("read")); });
    ASSERT_EQ(read.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(std::get<Json>(read.get()), Json("read"));
}

}  // namespace
}  // namespace vx
