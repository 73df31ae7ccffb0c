/*
 * Runs real encoder sessions and checks the promise that every request gets exactly one answer: a
 * packet, a refusal, a timeout or word that the session is closed. Requests go through
 * call_encoder_session into a session's bounded channel, and the answers are collected in an
 * Answers object, which tests wait on because they may come from another thread. The later tests
 * cover how sessions are kept by window and id, and how replacing them, the end of a page or the
 * exit closes them.
 */
#include <chrono>
#include <cstring>
#include <future>

#include <gtest/gtest.h>

#include "desktop/src/video_encoder/commands.hpp"
#include "desktop/src/video_encoder/sessions.hpp"
#include "desktop/tests/video_encoder/answers.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::video_encoder {
namespace {

using namespace std::chrono_literals;

// The smallest frames that matter here: 16 * 16 pixels of 4 bytes, so each body made by frame()
// has 24 + 1024 = 1048 bytes.
constexpr Config kConfig{16, 16, 200'000, 30};

// Throws when the encoder cannot be opened, which fails the test at once with the encoder's own
// message instead of going on with no session.
std::shared_ptr<EncoderSession> open_session(const std::string& label, SessionSeams seams = {}) {
    auto session = EncoderSession::open(label, kConfig, seams);
    if (!session) throw std::runtime_error(session.error().message);
    return *session;
}

// A body that fits kConfig, with 4-byte pixels in order 1. The argument is the key flag; by
// default a key frame is asked for.
std::string frame(std::uint32_t key = 1) {
    std::string body(24 + 16 * 16 * 4, '\x40');
    const double time = 0.5, duration = 1.0 / 30;
    const std::uint32_t order = 1;
    std::memcpy(body.data(), &time, 8);
    std::memcpy(body.data() + 8, &duration, 8);
    std::memcpy(body.data() + 16, &key, 4);
    std::memcpy(body.data() + 20, &order, 4);
    return body;
}

using test::Answers;

// Three requests go in without waiting between them, and their answers are matched by position:
// one session answers in the order it was asked.
TEST(EncoderSessions, APushIsAnsweredByTheSessionWithItsPacket) {
    EncoderState state;
    auto session = open_session("studio");
    Answers answers;
    call_encoder_session(state, *session, EncoderRequest::Kind::push, frame(), answers.responder());
    // Without its first byte the body is 1047 bytes long, one short. It is refused, but the
    // session lives on and answers the flush after it.
    call_encoder_session(state, *session, EncoderRequest::Kind::push, frame(0).substr(1), answers.responder());
    call_encoder_session(state, *session, EncoderRequest::Kind::flush, {}, answers.responder());
    ASSERT_TRUE(answers.wait_for(3));
    // The replies are read without the lock from here on. That holds only because all three
    // answers have come and no request is left to add another.
    const auto* packet = std::get_if<RawBytes>(&answers.replies[0]);
    ASSERT_NE(packet, nullptr);
    std::uint32_t key = 0, record = 0;
    std::memcpy(&record, packet->bytes.data() + 20, 4);
    std::memcpy(&key, packet->bytes.data() + 24, 4);
    EXPECT_EQ(key, 1u);
    // A key frame's answer carries a record, at least 7 bytes long.
    EXPECT_GE(record, 7u);
    EXPECT_EQ(std::get<CommandFailure>(answers.replies[1]), failure(FailureKind::invalid, std::string(kFrameMismatch)));
    EXPECT_EQ(std::get<RawBytes>(answers.replies[2]), RawBytes{});
}

// The count is read straight after the call with no wait, so an answer that came later from
// another thread would fail the test.
TEST(EncoderSessions, AClosedSessionIsAnsweredAtOnce) {
    EncoderState state;
    auto session = open_session("studio");
    session->close();
    Answers answers;
    call_encoder_session(state, *session, EncoderRequest::Kind::push, frame(), answers.responder());
    // Answered before the call returned, without waiting for any time limit.
    ASSERT_EQ(answers.replies.size(), 1u);
    EXPECT_EQ(answers.failures_with(kBusyOrClosed), 1u);
}

TEST(EncoderSessions, AFullChannelRefusesAndClosingAnswersWhatWaits) {
    EncoderState state;
    // The stall keeps the session on its first request for an hour, far longer than the test, so
    // the channel fills up behind it.
    auto session = open_session("studio", {.first_request_stall = 1h});
    Answers answers;
    std::size_t sent = 0;
    // If the thread has taken the first request, the channel holds kRequestChannelSize more and
    // the refusal comes at kRequestChannelSize + 2; if not, it comes one earlier. The bound ends
    // the loop should no refusal come.
    while (answers.failures_with(kBusyOrClosed) == 0 && sent < kRequestChannelSize + 2) {
        call_encoder_session(state, *session, EncoderRequest::Kind::push, frame(), answers.responder());
        ++sent;
    }
    ASSERT_EQ(answers.failures_with(kBusyOrClosed), 1u) << "no request was refused";
    EXPECT_GE(sent, kRequestChannelSize + 1);
    // Ending the session ends the stall: a request it held is encoded, those waiting are told; every
    // call is answered. (Whether the thread took the first request before the close is its own.)
    session.reset();
    ASSERT_TRUE(answers.wait_for(sent));
    const auto told = answers.failures_with(kBusyOrClosed);
    // At most one request, the one the stall held, may have been encoded. All others, the refused
    // one included, get the same failure.
    EXPECT_GE(told, sent - 1);
    // Taken only after failures_with has returned, since that locks the same mutex and a second
    // lock by this thread would hang.
    std::lock_guard lock(answers.mutex);
    EXPECT_EQ(answers.replies.size(), sent);
    for (const auto& reply : answers.replies) {
        if (!std::holds_alternative<CommandFailure>(reply)) {
            EXPECT_TRUE(std::holds_alternative<RawBytes>(reply));
        }
    }
}

// A PendingReply passes on its first answer and drops later ones, so the time limit and the
// session may both try to answer without harm.
TEST(EncoderSessions, TheTimeLimitAnswersOnlyWhatIsStillUnanswered) {
    Deadlines deadlines;
    Answers answers;
    auto late = std::make_shared<PendingReply>(answers.responder());
    auto answered = std::make_shared<PendingReply>(answers.responder());
    EXPECT_TRUE(answered->answer(RawBytes{"packet"}));
    EXPECT_FALSE(answered->answer(RawBytes{"again"}));
    // The answered request runs out first. When the timeout of the later one arrives, the earlier
    // limit has passed too, and any wrong second answer would show in the counts.
    deadlines.add(std::chrono::steady_clock::now() + 10ms, answered);
    deadlines.add(std::chrono::steady_clock::now() + 20ms, late);
    ASSERT_TRUE(answers.wait_for(2));
    EXPECT_EQ(answers.failures_with(kTimedOut), 1u);
    EXPECT_FALSE(late->answer(RawBytes{"too late"}));
    EXPECT_EQ(answers.replies.size(), 2u);
}

// A session is found by window label and id together, so two windows may both use "s" and neither
// can reach the other's.
TEST(EncoderSessions, SessionsAreReachedOnlyByTheirWindow) {
    EncoderState state;
    state.sessions().insert("s", open_session("studio"));
    state.sessions().insert("s", open_session("home"));
    state.sessions().insert("t", open_session("studio"));
    EXPECT_EQ(state.sessions().size(), 3u);
    EXPECT_EQ(find_encoder_session(state, "studio", "s").value()->label(), "studio");
    EXPECT_EQ(find_encoder_session(state, "home", "s").value()->label(), "home");
    EXPECT_EQ(find_encoder_session(state, "home", "t").error(), failure(FailureKind::invalid, std::string(kNoSession)));
    EXPECT_EQ(find_encoder_session(state, "studio", "").error().message, kNoSession);

    // Opening the same id again in one window ends the session it had.
    auto first = state.sessions().find("studio", "t");
    // The pointer in `first` keeps the replaced session alive, so it can still be called below and
    // has to answer that it is closed.
    state.sessions().insert("t", open_session("studio"));
    EXPECT_NE(state.sessions().find("studio", "t"), first);
    Answers answers;
    call_encoder_session(state, *first, EncoderRequest::Kind::flush, {}, answers.responder());
    ASSERT_TRUE(answers.wait_for(1));
    EXPECT_EQ(answers.failures_with(kBusyOrClosed), 1u);

    // The id exists, but in another window, so nothing is removed and the count of two on the next
    // line still holds.
    EXPECT_EQ(state.sessions().remove("home", "t"), nullptr);
    EXPECT_EQ(state.sessions().remove_window("studio").size(), 2u);
    EXPECT_EQ(state.sessions().size(), 1u);
    EXPECT_NE(state.sessions().find("home", "s"), nullptr);
}

TEST(EncoderSessions, AWindowsPageEndingClosesItsSessions) {
    const test::TempFolder folder{"video-encoder"};
    App app{AppPaths::under(folder.path() / "roaming", folder.path() / "local"), 1};
    // Registers the encoder state with the app; it has to come before the state is asked for.
    register_video_encoder_states(app);
    auto& state = app.state<EncoderState>();
    state.sessions().insert("a", open_session("studio"));
    state.sessions().insert("b", open_session("studio"));
    state.sessions().insert("a", open_session("home"));
    // Held across the close to show that the session itself was ended, and not merely taken off
    // the list.
    auto studio = state.sessions().find("studio", "a");
    close_window_sessions(app, "studio");
    EXPECT_EQ(state.sessions().find("studio", "a"), nullptr);
    EXPECT_EQ(state.sessions().find("studio", "b"), nullptr);
    EXPECT_NE(state.sessions().find("home", "a"), nullptr);
    Answers answers;
    call_encoder_session(state, *studio, EncoderRequest::Kind::flush, {}, answers.responder());
    ASSERT_TRUE(answers.wait_for(1));
    EXPECT_EQ(answers.failures_with(kBusyOrClosed), 1u);
    // Gives up the test's own hold on the closed session before the exit path runs.
    studio.reset();

    close_sessions_at_exit(app);
    EXPECT_EQ(state.sessions().size(), 0u);
}

}  // namespace
}  // namespace vx::video_encoder
