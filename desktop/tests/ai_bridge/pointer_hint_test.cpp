/*
 * Checks pointer hints by calling run_pointer_hint directly on a fake recording, without a queue
 * or a real capture. A hint has to pass the client's consent, then the match between the marked
 * and the running recording, then the argument check, before the recording decides whether to keep
 * it. The fixture starts with consent and recording in order, so a test spoils only what it is
 * about.
 */
#include <gtest/gtest.h>

#include "desktop/src/ai_bridge/bridge.hpp"
#include "desktop/src/ai_bridge/worker.hpp"

namespace vx::ai_bridge {
namespace {

using nlohmann::json;
using wire::FailureCode;

struct FakeRecording : RecordingHints {
    std::optional<std::string> running;
    HintKept answer = HintKept::kept;
    std::vector<std::tuple<double, double, bool>> hints;
    std::optional<std::string> running_recording_id() override { return running; }
    HintKept record_pointer_hint(double x, double y, bool click) override {
        // Stored before answering, so the list shows which hints got as far as the recording, even
        // when the answer is a refusal.
        hints.emplace_back(x, y, click);
        return answer;
    }
};

struct PointerHintFixture : ::testing::Test {
    ConsentState consent{{Client{"zed", "Zed"}}};
    RecordingOwner owner;
    FakeRecording recording;
    wire::ClientInfo zed{"Zed", std::string("s1"), {}, {}};

    PointerHintFixture() {
        // The mark and the running recording must carry the same id, otherwise hints are refused.
        owner.set("rec-1");
        recording.running = "rec-1";
    }
    std::expected<json, wire::Failure> hint(const json& args, const wire::ClientInfo& client) {
        return run_pointer_hint(consent, owner, &recording, client, args);
    }
    std::expected<json, wire::Failure> hint(const json& args) { return hint(args, zed); }
};

const std::string kNoRecording = "No recording started by an assistant is running. Call start_recording first.";

TEST_F(PointerHintFixture, ConsentComesFirst) {
    // Cursor is not among the clients the consent state was built with. The recording and
    // arguments are good, so only consent can be the cause.
    EXPECT_EQ(hint(json{{"x", 1}, {"y", 1}, {"kind", "move"}}, {"Cursor", std::string("s1"), {}, {}}).error().code,
              FailureCode::consent);
    consent.refuse("zed", "s1");
    EXPECT_EQ(hint(json{{"x", 1}, {"y", 1}, {"kind", "move"}}).error().code, FailureCode::consent);
}

TEST_F(PointerHintFixture, OnlyTheRecordingTheWorkerMarkedTakesHints) {
    recording.running = "rec-2";
    EXPECT_EQ(hint(json{{"x", 1}, {"y", 1}, {"kind", "move"}}).error().message, kNoRecording);
    owner.set(std::nullopt);
    recording.running = "rec-1";
    EXPECT_EQ(hint(json{{"x", 1}, {"y", 1}, {"kind", "move"}}).error().message, kNoRecording);
    // With no recording and no arguments at all, the answer is still about the recording, which
    // shows that arguments are checked after it.
    EXPECT_EQ(run_pointer_hint(consent, RecordingOwner{}, nullptr, zed, json::object()).error().message, kNoRecording);
}

TEST_F(PointerHintFixture, ArgumentsAreExactlyXYAndKind) {
    // Each entry departs from a good hint in one way. The bounds are exclusive: 100000 and -100000
    // are refused while 99999.5 passes below, and a number given as a string is not converted.
    const json refused[] = {
        json{{"x", 1}, {"y", 1}, {"kind", "move"}, {"extra", 0}},
        json{{"x", 1}, {"kind", "move"}},
        json{{"x", 100000}, {"y", 1}, {"kind", "move"}},
        json{{"x", -100000}, {"y", 1}, {"kind", "move"}},
        json{{"x", "1"}, {"y", 1}, {"kind", "move"}},
        json{{"x", 1}, {"y", 1}, {"kind", "drag"}},
    };
    for (const auto& args : refused) {
        SCOPED_TRACE(args.dump());
        EXPECT_EQ(hint(args).error(), (wire::Failure{FailureCode::invalid, ""}));
    }
    EXPECT_EQ(*hint(json{{"x", 99999.5}, {"y", -3}, {"kind", "click"}}), (json{{"kept", true}}));
    // One hint in total: the six refused ones never reached the recording.
    ASSERT_EQ(recording.hints.size(), 1u);
    EXPECT_EQ(recording.hints[0], std::make_tuple(99999.5, -3.0, true));
}

TEST_F(PointerHintFixture, TheTakeDecidesWhatIsKept) {
    const json move{{"x", 1}, {"y", 1}, {"kind", "move"}};
    // A skipped hint is a normal answer with kept set to false, while the other two cases below
    // are failures.
    recording.answer = HintKept::skipped;
    EXPECT_EQ(*hint(move), (json{{"kept", false}}));
    recording.answer = HintKept::not_recording;
    EXPECT_EQ(hint(move).error().message, "The recording is paused or not running.");
    recording.answer = HintKept::outside;
    EXPECT_EQ(hint(move).error().message,
              "That point is outside what is being recorded. Use screen points inside the recorded window or display.");
}

}  // namespace
}  // namespace vx::ai_bridge
