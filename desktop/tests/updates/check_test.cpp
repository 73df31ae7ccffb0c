// The update record, checks and their schedule against a scripted server.
#include "desktop/tests/updates/fixture.hpp"

namespace vx::updates::testing {
namespace {

TEST_F(UpdatesTest, TheFirstRecordHasFourKeys) {
    // Compared as text, so the order of the keys counts as well as their values.
    EXPECT_EQ(std::get<Json>(call("update_state")).dump(),
              R"({"phase":"idle","current":"0.4.0","busy":false,"installOnRelaunch":true})");
    // The flag is read again whenever a record is built, so no event or check is needed for the
    // change to show.
    busy_ = true;
    EXPECT_EQ(state()["busy"], true);
}

TEST_F(UpdatesTest, ChecksEndInThePhaseTheAnswerGives) {
    // Two spaces, 5990 times n, ten accented letters and two spaces. Trimmed, that is 6000
    // characters, of which the cut keeps 5000.
    const std::string long_notes =
        "  " + std::string(5990, 'n') + "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9  ";
    // A null reason means that the record must not contain the key. The pairs of manual and
    // scheduled rows show the rule: a manual check reports "upToDate" or "failed", while a
    // scheduled one falls back to idle without a word. A newer version is announced in both.
    const struct {
        const char* name;
        int status;
        std::string body;
        bool manual;
        const char* phase;
        const char* reason;
    } cases[] = {
        {"no update, manual", 204, "", true, "upToDate", nullptr},
        {"no update, scheduled", 204, "", false, "idle", nullptr},
        {"server error, manual", 500, "", true, "failed", "offline"},
        {"server error, scheduled", 500, "", false, "idle", nullptr},
        {"bad JSON", 200, "{", true, "failed", "offline"},
        {"a path as version", 200, R"({"version":"../x","url":"http://127.0.0.1/a","signature":"s"})", true, "failed",
         "offline"},
        {"the running version", 200, R"({"version":"0.4.0","url":"http://127.0.0.1/a","signature":"s"})", true,
         "upToDate", nullptr},
        {"newer, manual", 200,
         Json{{"version", "1.0.0"}, {"notes", long_notes}, {"url", "https://x/a"}, {"signature", "s"}}.dump(), true,
         "available", nullptr},
        {"newer, scheduled", 200, Json{{"version", "1.0.0"}, {"url", "https://x/a"}, {"signature", "s"}}.dump(), false,
         "available", nullptr},
    };
    // The phase and the offer outlive a check, so both are reset for each row. Otherwise an offer
    // from one row would still be there in the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        updates().phase = UpdatePhase::of(PhaseWord::idle);
        updates().offer.reset();
        sink_.clear();
        server_.answer(c.status, c.body);
        // Moving the clock gives each row its own time, so a value stored by the row before cannot
        // pass for this one.
        now_ms_ += 1000;
        check(c.manual);
        auto record = state();
        EXPECT_EQ(record["phase"], c.phase);
        if (c.reason) {
            EXPECT_EQ(record["reason"], c.reason);
        } else EXPECT_FALSE(record.contains("reason"));
        // The time is stored whatever the outcome, also after a server error or an answer that
        // cannot be parsed.
        EXPECT_EQ(stored("vestrolux_update_last_checked"), std::to_string(now_ms_.load()));
        auto states = sink_.states();
        // Exactly two events: "checking", then the final phase. ASSERT is used because the next
        // lines index into the list.
        ASSERT_EQ(states.size(), 2u);
        EXPECT_EQ(states[0]["phase"], "checking");
        EXPECT_EQ(sink_.events()[0].label, "update");
    }
    // The long notes: trimmed, then cut to 5000 characters at a character boundary.
    server_.answer(
        200, Json{{"version", "1.0.0"}, {"notes", long_notes}, {"url", "https://x/a"}, {"signature", "s"}}.dump());
    updates().phase = UpdatePhase::of(PhaseWord::idle);
    check(true);
    auto notes = state()["notes"].get<std::string>();
    // The accented letters start at character 5991, beyond the cut, so only n is left. A cut among
    // two-byte characters is covered by NotesTrim.
    std::string expected(5990 > 5000 ? 5000 : 5990, 'n');
    EXPECT_EQ(notes, expected);
}

TEST_F(UpdatesTest, AFailedManualCheckKeepsTheEarlierOffer) {
    server_.offer("1.0.0", "/artifact", "sig", "  what's new  ");
    check(false);
    // The failure changes the phase and leaves the offer alone, so version and notes from the
    // first check are still in the record.
    server_.answer(500);
    check(true);
    auto record = state();
    EXPECT_EQ(record["phase"], "failed");
    EXPECT_EQ(record["version"], "1.0.0");
    EXPECT_EQ(record["notes"], "what's new");
}

TEST_F(UpdatesTest, SkippedAndRemindedVersionsStayHiddenFromScheduledChecks) {
    server_.offer("1.0.0", "/artifact", "sig");
    store("vestrolux_update_skipped", "1.0.0");
    check(false);
    EXPECT_EQ(phase(), "idle");
    // The offer is recorded even though the phase stays idle. Skipping hides the version from
    // scheduled checks only, and the manual check below brings it up.
    EXPECT_EQ(updates().offer->version, "1.0.0");
    check(true);
    EXPECT_EQ(phase(), "available");

    // A skipped version hides only itself, so 0.9.0 does not hold back 1.0.0. From here on it is
    // the reminder time that keeps the phase idle.
    store("vestrolux_update_skipped", "0.9.0");
    store("vestrolux_update_remind_at", now_ms_.load() + 10);
    updates().phase = UpdatePhase::of(PhaseWord::idle);
    check(false);
    EXPECT_EQ(phase(), "idle");
    // Now the clock equals the stored time exactly, and the reminder already counts as due.
    now_ms_ += 10;
    check(false);
    EXPECT_EQ(phase(), "available");
}

TEST_F(UpdatesTest, TheInstallIdIsSentTrimmedAndALineBreakFailsTheCheck) {
    server_.answer(204);
    store("vestrolux_install_id", "   ");
    check(true);
    store("vestrolux_install_id", "  abc  ");
    check(true);
    EXPECT_EQ(server_.install_headers(), (std::vector<std::string>{"<none>", "abc"}));
    store("vestrolux_install_id", "a\nb");
    check(true);
    EXPECT_EQ(phase(), "failed");
    EXPECT_EQ(state()["reason"], "offline");
    // Still two: the id with the line break fails the check before any request reaches the server.
    EXPECT_EQ(server_.checks(), 2);
    EXPECT_NE(log_lines().find("updates: check failed: "), std::string::npos);
}

TEST_F(UpdatesTest, ABusyPhaseRunsNoCheckAndStoresNoTime) {
    for (auto word : {PhaseWord::checking, PhaseWord::downloading, PhaseWord::waiting, PhaseWord::installing,
                      PhaseWord::ready, PhaseWord::disabled}) {
        updates().phase = UpdatePhase::of(word);
        sink_.clear();
        check(true);
        EXPECT_EQ(state()["phase"], phase_word(word));
        // A refused check still sends one state event with the unchanged phase, so whoever asked
        // gets an answer.
        EXPECT_EQ(sink_.states().size(), 1u);
    }
    EXPECT_EQ(server_.checks(), 0);
    EXPECT_EQ(stored("vestrolux_update_last_checked"), std::nullopt);
}

TEST_F(UpdatesTest, CheckNowRunsInTheBackground) {
    server_.answer(204);
    EXPECT_EQ(std::get<Json>(call("update_check_now")), Json(nullptr));
    // The command answers null without waiting for the result, so the phase has to be polled.
    EXPECT_TRUE(phase_becomes("upToDate"));
}

TEST_F(UpdatesTest, SchedulePassesFollowThePreferences) {
    server_.answer(204);
    // Only the JSON value false turns automatic checks off; the text "false" and the number 0 do
    // not. A reminder holds a check back only if it is a whole, non-negative number in the future,
    // so 1.5 and -4 are ignored. A check is marked as put off when the program is busy, but not
    // when automatic checks are off.
    const struct {
        const char* name;
        std::optional<Json> automatic;
        std::optional<Json> remind_at;
        bool busy;
        bool checks;
        bool put_off;
    } cases[] = {
        {"auto absent", std::nullopt, std::nullopt, false, true, false},
        {"auto false", Json(false), std::nullopt, false, false, false},
        {"auto as text", Json("false"), std::nullopt, false, true, false},
        {"auto as 0", Json(0), std::nullopt, false, true, false},
        {"auto false while busy", Json(false), std::nullopt, true, false, false},
        {"busy", Json(true), std::nullopt, true, false, true},
        {"busy with a pending reminder", Json(true), Json(now_ms_.load() + 5000), true, false, true},
        {"pending reminder", Json(true), Json(now_ms_.load() + 5000), false, false, false},
        {"fractional reminder", Json(true), Json(1.5), false, true, false},
        {"negative reminder", Json(true), Json(-4), false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one store, and an absent key is a case of its own, so leftovers must go
        // first.
        store::store_remove_keys(app().state<store::Store>(), {"vestrolux_update_auto", "vestrolux_update_remind_at"});
        if (c.automatic) store("vestrolux_update_auto", *c.automatic);
        if (c.remind_at) store("vestrolux_update_remind_at", *c.remind_at);
        busy_ = c.busy;
        updates().check_put_off = false;
        const int before = server_.checks();
        EXPECT_EQ(schedule_pass(app()), c.checks);
        EXPECT_EQ(updates().check_put_off, c.put_off);
        if (c.checks) {
            // The pass only starts the check. The request is counted while the phase is still
            // "checking", so both conditions are needed before the next row may begin.
            EXPECT_TRUE(eventually([&] { return server_.checks() == before + 1 && phase() == "idle"; }));
        }
    }
}

TEST_F(UpdatesTest, LaterAndSkipMoveOnlyTheirPhases) {
    // Set by hand, so these phases can be tried without a server answer.
    updates().offer = UpdateOffer{"1.0.0", ""};
    updates().phase = UpdatePhase::of(PhaseWord::downloading);
    call("update_later");
    call("update_skip");
    EXPECT_EQ(phase(), "downloading");
    EXPECT_EQ(stored("vestrolux_update_remind_at"), std::nullopt);
    EXPECT_EQ(stored("vestrolux_update_skipped"), std::nullopt);

    updates().phase = UpdatePhase::of(PhaseWord::available);
    call("update_skip");
    EXPECT_EQ(phase(), "idle");
    // stored() returns JSON text, hence the quotes around the version.
    EXPECT_EQ(stored("vestrolux_update_skipped"), "\"1.0.0\"");

    updates().phase = UpdatePhase::of(PhaseWord::available);
    sink_.clear();
    call("update_later");
    EXPECT_EQ(phase(), "idle");
    // 86'400'000 ms is one day: 24 × 60 × 60 × 1000.
    EXPECT_EQ(stored("vestrolux_update_remind_at"), std::to_string(now_ms_.load() + 86'400'000));
    EXPECT_TRUE(sink_.states().empty());
    // The window's destruction asks again; by then nothing is stored twice.
    now_ms_ += 5;
    remind_update_later(app());
    // The phase was already idle on the second call, so the time computed before the clock moved
    // by 5 ms must still be there.
    EXPECT_EQ(stored("vestrolux_update_remind_at"), std::to_string(now_ms_.load() - 5 + 86'400'000));

    // A failed check can be put away as well, and this too ends in idle.
    updates().phase = UpdatePhase::failed(UpdateReason::offline);
    remind_update_later(app());
    EXPECT_EQ(phase(), "idle");
}

TEST_F(UpdatesTest, FitWithoutAWindowAnswersNullAndTextIsRefused) {
    EXPECT_EQ(std::get<Json>(call("update_fit", {{"width", 1000}, {"height", 50}})), Json(nullptr));
    auto refused = call("update_fit", {{"width", "wide"}, {"height", 50}});
    ASSERT_TRUE(std::holds_alternative<ShellRejection>(refused));
    // The rejection names the argument that had the wrong type.
    EXPECT_NE(std::get<ShellRejection>(refused).text.find("width"), std::string::npos);
}

TEST(NotesTrim, CutsAtCharactersAndDropsWhiteSpace) {
    EXPECT_EQ(trim_notes(" \t\n "), "");
    // The ideographic space and the no-break space are several bytes long in UTF-8, so trimming
    // must work on characters.
    EXPECT_EQ(trim_notes("\u3000 hi \u00a0"), "hi");
    std::string many;
    for (int i = 0; i < 6000; ++i) many += "\u00e9";
    auto cut = trim_notes(many);
    // 5000 characters of two bytes each. A limit counted in bytes would give 5000 here.
    EXPECT_EQ(cut.size(), 10000u);
}

}  // namespace
}  // namespace vx::updates::testing
