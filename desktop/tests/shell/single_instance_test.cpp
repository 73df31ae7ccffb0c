/*
 * Exercises the claim that lets one running instance own a name in a folder, using real files and
 * a real socket under /tmp. A later start fails to claim the name, sends its arguments and working
 * directory as one line to the holder, and the holder's callback receives them. The folder check
 * and the line format are also tested on their own.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <variant>

#include "platform/pipe/pipe.hpp"
#include "platform/shell/single_instance.hpp"

namespace vx::shell {
namespace {

class PrivateFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into this buffer, so it must be a writable array. It
        // creates the folder with mode 0700, which the first check below relies on.
        char pattern[] = "/tmp/vx-instance-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

TEST_F(PrivateFolder, ModeOwnerAndLinksAreChecked) {
    EXPECT_TRUE(platform::pipe::is_private_folder(folder, ::getuid()));
    ::chmod(folder.c_str(), 0755);
    EXPECT_FALSE(platform::pipe::is_private_folder(folder, ::getuid()));
    ::chmod(folder.c_str(), 0700);
    // The target passes the check by now, so the refusal shows that the link itself is examined
    // and not followed.
    auto link = folder.string() + "-link";
    ASSERT_EQ(::symlink(folder.c_str(), link.c_str()), 0);
    EXPECT_FALSE(platform::pipe::is_private_folder(link, ::getuid()));
    ::unlink(link.c_str());
    EXPECT_FALSE(platform::pipe::is_private_folder(folder / "missing", ::getuid()));
}

TEST_F(PrivateFolder, SecondClaimIsRefusedAndItsStartReachesTheFirst) {
    auto first = claim_instance(folder, "t");
    ASSERT_TRUE(first);
    auto second = claim_instance(folder, "t");
    ASSERT_FALSE(second);
    EXPECT_TRUE(std::holds_alternative<AlreadyRunning>(second.error()));

    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<SecondStart> received;
    (*first)->start([&](SecondStart start) {
        std::lock_guard lock(mutex);
        received = std::move(start);
        arrived.notify_one();
    });
    SecondStart sent{{"/usr/bin/vestrolux", "picture.png", "--background"}, "/home/someone"};
    ASSERT_TRUE(hand_to_first(folder, "t", sent));
    // The start may arrive before this wait begins; the predicate then sees the stored value and
    // returns at once, so no notification is lost.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10), [&] { return received.has_value(); }));
    EXPECT_EQ(received->args, sent.args);
    EXPECT_EQ(received->cwd, sent.cwd);
    lock.unlock();

    struct stat info {};
    ASSERT_EQ(::stat((folder / "t.sock").c_str(), &info), 0);
    // The mask drops the file-type bits that stat puts in the same field.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Destroying the first claim must free the name, or the claim that follows would still be
    // refused.
    first->reset();
    EXPECT_TRUE(claim_instance(folder, "t"));
}

TEST(SecondStartMessage, RoundTripsAndRefusesMalformedLines) {
    SecondStart start{{"a", "b c", "ü"}, "/x"};
    auto line = encode_second_start(start);
    ASSERT_TRUE(line.ends_with("\n"));
    // The newline ends the message on the wire and is not part of what the decoder takes.
    auto back = decode_second_start(line.substr(0, line.size() - 1));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->args, start.args);
    // In order: no text, not an object, args not a list, an argument that is not a string, and cwd
    // left out.
    for (auto bad : {"", "[]", R"({"args":"a","cwd":"/"})", R"({"args":[1],"cwd":"/"})", R"({"args":[]})"}) {
        EXPECT_FALSE(decode_second_start(bad)) << bad;
    }
    EXPECT_NE(instance_name("/a/data"), instance_name("/b/data"));
}

}  // namespace
}  // namespace vx::shell
