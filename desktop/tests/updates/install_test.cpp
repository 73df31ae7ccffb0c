// The verified download, the kept installer, deferred installs and the install at exit.
#include <sys/stat.h>

#include "common/crypto/sha256.hpp"
#include "desktop/tests/updates/fixture.hpp"

namespace vx::updates::testing {
namespace {

// Byte i is i * 131 mod 251, so the bytes run 0, 131, 11, 142 and repeat only after 251. A chunk
// that is lost, doubled or moved by a power of two therefore shows up when the kept file is
// compared with these bytes.
std::string artifact_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) % 251);
    return bytes;
}

// Follows one install from offer to kept file. The command answers null at once and the outcome
// shows only in the phase, so the test waits for "ready" before it looks at the disk, the events
// or the log.
TEST_F(UpdatesTest, AGoodArtifactIsKeptAndReady) {
    const auto bytes = artifact_bytes(20'000);
    make_available("/artifact", bytes, key_.sign_base64(bytes));
    // Drops the events of the check, so the first state recorded below is the first one of the
    // install.
    sink_.clear();
    EXPECT_EQ(std::get<Json>(call("update_install")), Json(nullptr));
    ASSERT_TRUE(phase_becomes("ready"));
    EXPECT_TRUE(slurp(kept_file()) == bytes);
    // No ".part" file may remain beside the kept one once the phase is "ready".
    EXPECT_FALSE(fs::exists(kept_file().string() + ".part"));
    EXPECT_EQ(server_.accept(), "application/octet-stream");
    auto states = sink_.states();
    // Four is the least that can pass: downloading at 0, downloading with some bytes, installing,
    // ready. More progress events may come between, so the later checks count from both ends of
    // the list.
    ASSERT_GE(states.size(), 4u);
    EXPECT_EQ(states.front()["phase"], "downloading");
    EXPECT_EQ(states.front()["received"], 0);
    // How often progress is reported is left open. One event with bytes received and the full
    // total of 20,000 is enough.
    bool saw_progress = false;
    for (const auto& s : states)
        saw_progress = saw_progress || (s["phase"] == "downloading" && s["received"] > 0 && s["total"] == 20'000);
    EXPECT_TRUE(saw_progress);
    EXPECT_EQ(states[states.size() - 2]["phase"], "installing");
    EXPECT_EQ(states.back()["phase"], "ready");
    EXPECT_EQ(states.back()["version"], "1.0.0");
    EXPECT_FALSE(states.back().contains("notes"));
    EXPECT_NE(log_lines().find("updates: downloaded; it installs when Vestrolux relaunches or quits"),
              std::string::npos);
    // The digest kept in memory covers the whole artifact, not just the part that came last.
    EXPECT_EQ(updates().staged->digest, crypto::sha256_hex(bytes));
}

// Runs a full check and install for each row. Rows differ in the bytes served, the address, the
// signature or the key, and each must end in its own reason: "unverified" when the bytes arrived
// but the signature did not hold for them, "download" when they could not be fetched.
TEST_F(UpdatesTest, EveryRefusalEndsInItsReason) {
    const auto bytes = artifact_bytes(5000);
    TestKey other;
    // One bit of byte 100 differs while the signature is still made over the unchanged bytes, so
    // the length is right and only the signature check can tell.
    auto flipped = bytes;
    flipped[100] ^= 1;
    // A null reason marks a row that must succeed. In the rows for redirects, /hop/4 makes five
    // and is followed to the end, while /hop/5 makes six and is refused. The row over the cap has
    // a signature that could not hold, yet expects "download": the size limit has to act before
    // the signature is looked at.
    const struct {
        const char* name;
        std::string served;
        std::string path;
        std::string signature;
        std::string key;
        const char* reason;
        const char* log;
    } cases[] = {
        {"other key", bytes, "/artifact", other.sign_base64(bytes), key_.public_key_base64(), "unverified",
         "is not signed with Vestrolux's key"},
        {"flipped byte", flipped, "/artifact", key_.sign_base64(bytes), key_.public_key_base64(), "unverified",
         "is not signed with Vestrolux's key"},
        {"signed as an older release", bytes, "/artifact", key_.sign_base64(bytes, false, "0.3.0"),
         key_.public_key_base64(), "unverified", "the signed file is not version 1.0.0"},
        {"bad base64", bytes, "/artifact", "%%%", key_.public_key_base64(), "unverified",
         "is not signed with Vestrolux's key"},
        {"empty key", bytes, "/artifact", key_.sign_base64(bytes), "", "unverified",
         "is not signed with Vestrolux's key"},
        {"404", bytes, "/missing", key_.sign_base64(bytes), key_.public_key_base64(), "download",
         "Download request failed with status: 404"},
        {"over the cap", artifact_bytes(70'000), "/artifact", "s", key_.public_key_base64(), "download",
         "updates: download failed: "},
        {"six redirects", bytes, "/hop/5", key_.sign_base64(bytes), key_.public_key_base64(), "download",
         "more than 5 redirects"},
        {"five redirects are fine", bytes, "/hop/4", key_.sign_base64(bytes), key_.public_key_base64(), nullptr,
         nullptr},
        {"redirect to a file", bytes, "/to-file", key_.sign_base64(bytes), key_.public_key_base64(), "download",
         "refused address: file:"},
        {"plain http elsewhere", bytes, "http://localhost:1/artifact", key_.sign_base64(bytes),
         key_.public_key_base64(), "download", "refused address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        updates().use_server(server_.origin(), c.key);
        // The row before left the phase at "failed" or "ready"; each row starts from idle again.
        updates().phase = UpdatePhase::of(PhaseWord::idle);
        server_.serve_artifact(c.served);
        // A path beginning with "/" is put after the test server's origin; anything else, such as
        // the plain http row, is offered as a whole address.
        Json body{{"version", "1.0.0"},
                  {"url", c.path.starts_with("/") ? server_.origin() + c.path : c.path},
                  {"signature", c.signature}};
        // This answer serves twice: for the check that makes the offer and for the second check
        // that the install makes before it downloads.
        server_.answer(200, body.dump());
        check(true);
        call("update_install");
        // The row that succeeds has no log text either, so it must leave the loop body before the
        // search below, which cannot take a null pointer.
        if (!c.reason) {
            EXPECT_TRUE(phase_becomes("ready"));
            continue;
        }
        ASSERT_TRUE(phase_becomes("failed"));
        EXPECT_EQ(state()["reason"], c.reason);
        EXPECT_NE(log_lines().find(c.log), std::string::npos);
    }
}

// An install asks the server again before it downloads, and an offer withdrawn in the meantime
// ends it with no request for the artifact.
TEST_F(UpdatesTest, AReCheckThatNoLongerOffersFailsTheDownload) {
    const auto bytes = artifact_bytes(1000);
    make_available("/artifact", bytes, key_.sign_base64(bytes));
    // Replaces the answer after the offer was made, so only the install's own check sees that
    // nothing is offered.
    server_.answer(204);
    call("update_install");
    ASSERT_TRUE(phase_becomes("failed"));
    EXPECT_EQ(state()["reason"], "download");
    EXPECT_EQ(server_.downloads(), 0);
    EXPECT_NE(log_lines().find("updates: the offered update is no longer offered"), std::string::npos);
    // A failed download may be tried again.
    server_.offer("1.0.0", "/artifact", key_.sign_base64(bytes));
    // Starts from "failed", not "available": the offer outlives a failed download, so no new check
    // is called in between.
    call("update_install");
    EXPECT_TRUE(phase_becomes("ready"));
}

// The download and its signature are good here, so the reason is "install" and not "download" or
// "unverified".
TEST_F(UpdatesTest, AnUnwritableCacheFailsTheInstall) {
    const auto bytes = artifact_bytes(1000);
    // Only the parent is created. The cache folder's own path is then taken by a plain file, so no
    // folder can be made there and no installer written into it.
    fs::create_directories(updates_cache_dir(app())->parent_path());
    platform::updater::testing::write_all(*updates_cache_dir(app()), "a file where the folder goes");
    make_available("/artifact", bytes, key_.sign_base64(bytes));
    call("update_install");
    ASSERT_TRUE(phase_becomes("failed"));
    EXPECT_EQ(state()["reason"], "install");
    EXPECT_NE(log_lines().find("updates: could not keep the installer: "), std::string::npos);
}

// Needs both an offer and a phase that allows a start. The loop gives the offer and varies the
// phase; the end gives the phase and takes the offer away.
TEST_F(UpdatesTest, InstallOnlyStartsFromAnOffer) {
    // The failed phase in this list has the reason offline. It does not start an install, unlike
    // the failed download in the re-check test, which may be tried again.
    for (auto phase :
         {UpdatePhase::of(PhaseWord::idle), UpdatePhase::checking(false), UpdatePhase::of(PhaseWord::upToDate),
          UpdatePhase::downloading(), UpdatePhase::of(PhaseWord::waiting), UpdatePhase::of(PhaseWord::installing),
          UpdatePhase::of(PhaseWord::ready), UpdatePhase::failed(UpdateReason::offline)}) {
        // Set anew for each phase, so a refusal can come only from the phase and not from a
        // missing offer.
        updates().offer = UpdateOffer{"1.0.0", ""};
        updates().phase = phase;
        sink_.clear();
        call("update_install");
        EXPECT_EQ(state()["phase"], phase_word(phase.word));
        // A refused install still sends one event, with the phase as it was.
        EXPECT_EQ(sink_.states().size(), 1u);
    }
    // Holds for all the phases above together: none of them got as far as the install's own check.
    EXPECT_EQ(server_.checks(), 0);
    updates().offer.reset();
    updates().phase = UpdatePhase::of(PhaseWord::available);
    call("update_install");
    EXPECT_EQ(phase(), "available");
}

// Cancelling goes back to "available", so the same offer can be installed later without another
// check.
TEST_F(UpdatesTest, CancelStopsTheDownloadAndKeepsTheOffer) {
    const auto bytes = artifact_bytes(60'000);
    make_available("/artifact", bytes, key_.sign_base64(bytes));
    server_.serve_artifact(bytes, true);
    call("update_install");
    // Waits until bytes have arrived, so the cancel meets a running transfer and not one still
    // being set up. The default of 0 covers states without a "received" field.
    ASSERT_TRUE(eventually([&] { return state().value("received", 0) > 0; }));
    sink_.clear();
    call("update_cancel");
    EXPECT_EQ(phase(), "available");
    EXPECT_EQ(sink_.states().size(), 1u);

    // With no download running, a cancel is no error: it answers null and leaves the phase alone.
    // For "ready" this means that a finished download is not thrown away.
    for (auto word : {PhaseWord::idle, PhaseWord::ready}) {
        updates().phase = UpdatePhase::of(word);
        EXPECT_EQ(std::get<Json>(call("update_cancel")), Json(nullptr));
        EXPECT_EQ(state()["phase"], phase_word(word));
    }
}

// A capture holds an install back before it starts and also stops one that is running. Either way
// the phase is "waiting" until run_deferred_update is called with no capture busy.
TEST_F(UpdatesTest, CapturesMakeTheInstallWaitAndItRestartsFromZero) {
    const auto bytes = artifact_bytes(30'000);
    make_available("/artifact", bytes, key_.sign_base64(bytes));
    busy_ = true;
    call("update_install");
    EXPECT_EQ(phase(), "waiting");
    // The wait begins before anything is fetched.
    EXPECT_EQ(server_.downloads(), 0);

    // Still busy: nothing changes and nothing is sent.
    sink_.clear();
    run_deferred_update(app());
    EXPECT_EQ(phase(), "waiting");
    EXPECT_TRUE(sink_.states().empty());

    busy_ = false;
    server_.serve_artifact(bytes, true);
    run_deferred_update(app());
    ASSERT_TRUE(eventually([&] { return state().value("received", 0) > 0; }));
    // A recording starts mid-download.
    on_recording_start(app());
    // The phase has changed by the time on_recording_start returns, so there is no waiting here.
    // Since busy_ is still false, the next deferred run may start at once.
    EXPECT_EQ(phase(), "waiting");

    sink_.clear();
    run_deferred_update(app());
    // The first event reports 0 received although bytes had arrived earlier: the broken-off
    // transfer is not resumed.
    auto first = sink_.states().front();
    EXPECT_EQ(first["phase"], "downloading");
    EXPECT_EQ(first["received"], 0);
    EXPECT_TRUE(phase_becomes("ready"));
    // One request for the download that was stopped and one for the full one.
    EXPECT_EQ(server_.downloads(), 2);
}

// A check that was put off is made by the next deferred run, which also clears the flag so that it
// is made once.
TEST_F(UpdatesTest, APutOffCheckRunsUnlessAnInstallWaits) {
    server_.answer(204);
    updates().check_put_off = true;
    run_deferred_update(app());
    // The 204 answer means no update, so the phase settles at idle. Both conditions are polled
    // because the check runs on after the call returns.
    EXPECT_TRUE(eventually([&] { return server_.checks() == 1 && phase() == "idle"; }));
    EXPECT_FALSE(updates().check_put_off);

    // Nothing deferred: only the event.
    sink_.clear();
    run_deferred_update(app());
    EXPECT_EQ(server_.checks(), 1);
    // With nothing put off the run still sends one event, whereas a run that finds an install
    // waiting and a capture busy sends none.
    EXPECT_EQ(sink_.states().size(), 1u);
}

// Two conditions guard a relaunch, and the same failure text covers both.
TEST_F(UpdatesTest, RelaunchOnlyFromReadyWithNoCaptureBusy) {
    for (auto word :
         {PhaseWord::idle, PhaseWord::available, PhaseWord::downloading, PhaseWord::waiting, PhaseWord::installing}) {
        updates().phase = UpdatePhase::of(word);
        auto refused = call("update_relaunch");
        ASSERT_TRUE(std::holds_alternative<CommandFailure>(refused));
        EXPECT_EQ(std::get<CommandFailure>(refused),
                  failure(FailureKind::invalid, "nothing to relaunch into, or a recording is busy"));
    }
    updates().phase = UpdatePhase::of(PhaseWord::ready);
    // The right phase alone is not enough while a capture is busy.
    busy_ = true;
    EXPECT_TRUE(std::holds_alternative<CommandFailure>(call("update_relaunch")));
    busy_ = false;
    EXPECT_EQ(std::get<Json>(call("update_relaunch")), Json(nullptr));
    // Exactly one, so none of the refused calls above reached the relaunch.
    EXPECT_EQ(relaunches_, 1);
}

// At exit the kept file is read again and compared with what was staged, since it may have been
// deleted or altered after its download was verified. Whatever the outcome, the cache folder and
// the staged entry are gone afterwards.
TEST_F(UpdatesTest, TheExitInstallChecksTheKeptFile) {
    const auto bytes = artifact_bytes(2000);
    struct Installed {
        std::string bytes;
        bool relaunch;
    };
    // The exit code decides whether the program is started again: 2147483647 gives relaunch true,
    // 0 gives false.
    const struct {
        const char* name;
        int change;  // 0 none, 1 delete, 2 alter
        int exit_code;
        const char* log;
    } cases[] = {
        {"quit", 0, 0, "updates: installing 1.0.0 as Vestrolux exits (relaunch: false)"},
        {"relaunch", 0, 2147483647, "updates: installing 1.0.0 as Vestrolux exits (relaunch: true)"},
        {"deleted", 1, 0, "updates: the downloaded installer is gone: "},
        {"changed", 2, 0, "updates: the downloaded installer changed on disk; not installed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto kept = keep_installer(app(), {"1.0.0", "", "u", "s"}, bytes);
        ASSERT_TRUE(kept);
        updates().staged = *kept;
        if (c.change == 1) fs::remove(kept->path);
        // One added byte is enough to make the file differ from the staged digest.
        if (c.change == 2) platform::updater::testing::write_all(kept->path, bytes + "x");
        // Must come before install_staged_update, which takes the relaunch flag from the code
        // noted here.
        note_exit_code(app(), c.exit_code);
        std::optional<Installed> installed;
        // The callback stands in for the real installer. It is handed the bytes of the file, not
        // its path, and its refusal lets the test follow a failed start without installing
        // anything.
        install_staged_update(app(),
                              [&](const std::string& tarball, bool relaunch) -> std::expected<void, std::string> {
                                  installed = Installed{tarball, relaunch};
                                  return std::unexpected("refused for the test");
                              });
        EXPECT_FALSE(fs::exists(*updates_cache_dir(app())));
        EXPECT_NE(log_lines().find(c.log), std::string::npos);
        // A file that is gone or changed never reaches the installer.
        EXPECT_EQ(installed.has_value(), c.change == 0);
        if (installed) {
            EXPECT_TRUE(installed->bytes == bytes);
            EXPECT_EQ(installed->relaunch, c.exit_code == 2147483647);
            EXPECT_NE(log_lines().find("updates: the installer did not start: refused for the test"),
                      std::string::npos);
        }
        EXPECT_FALSE(updates().staged);
    }
}

// The version is part of what names the kept file, so one with "../" in it could lead out of the
// cache folder. It is refused before a file is written.
TEST_F(UpdatesTest, AVersionThatIsNoVersionNamesNoFile) {
    auto kept = keep_installer(app(), {"../../.config/autostart/x", "", "u", "s"}, "bytes");
    EXPECT_FALSE(kept);
    EXPECT_FALSE(fs::exists(root_ / "config"));
}

// An empty result means that the program may replace itself in that folder; otherwise the result
// holds the reason why not.
TEST(SelfUpdate, OnlyAFolderTheUserOwnsAndMayWrite) {
    EXPECT_TRUE(self_update_blocker("/usr/bin"));
    EXPECT_TRUE(self_update_blocker("/usr"));
    EXPECT_TRUE(self_update_blocker("/no/such/folder"));
    vx::test::TempFolder temp("vx-own");
    const auto& own = temp.path();
    EXPECT_FALSE(self_update_blocker(own)) << self_update_blocker(own).value_or("");
    // Only root may give a folder away, so this part is skipped for other users. Root can still
    // write to the folder afterwards, so the refusal has to come from the owner and not from the
    // write permission.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
        EXPECT_TRUE(self_update_blocker(own));
    }
}

// A reason in the config is enough to put the updater in the disabled phase from its construction
// on, with no app or server involved.
TEST(SelfUpdate, ADisabledUpdaterNeverAsks) {
    UpdaterConfig config;
    config.disabled_reason = "off for the test";
    Updates updates(config);
    EXPECT_EQ(updates.phase.word, PhaseWord::disabled);
}

}  // namespace
}  // namespace vx::updates::testing
