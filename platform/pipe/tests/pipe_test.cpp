#include "platform/pipe/pipe.hpp"

#include <unistd.h>

#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.hpp"

namespace vx::platform::pipe {
namespace {

namespace fs = std::filesystem;

TEST(PipeName, HashesTheLowerCasedFolder) {
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(lower_case_full("A\u00c4b"), "a\u00e4b");
    EXPECT_EQ(lower_case_full("\u0130"), "i\u0307");
    EXPECT_EQ(lower_case_full("\u039f\u0394\u039f\u03a3"), "\u03bf\u03b4\u03bf\u03c2");
    EXPECT_EQ(lower_case_full("\u03a3A"), "\u03c3a");

    EXPECT_EQ(pipe_name("/opt/\u00c4pp", 1000), pipe_name("/opt/\u00e4PP", 1000));
    EXPECT_NE(pipe_name("/opt/a", 1000), pipe_name("/opt/b", 1000));
    auto name = pipe_name("/opt/app", 1000);
    EXPECT_EQ(name.rfind("vestrolux-", 0), 0u);
    EXPECT_EQ(name.size(), std::string("vestrolux-").size() + 16 + 5);
    EXPECT_EQ(name.substr(name.size() - 5), "-1000");
    EXPECT_EQ(marker_name(name), name + "-off");
}

TEST(UserFolder, IsPrivateToTheUser) {
    auto folder = user_folder(true);
    ASSERT_TRUE(folder);
    struct stat info{};
    ASSERT_EQ(::lstat(folder->c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, ::getuid());
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(SocketPath, RefusesNamesThatDoNotFit) {
    EXPECT_TRUE(socket_path("/tmp", "short"));
    EXPECT_FALSE(socket_path("/tmp", std::string(120, 'x')));
}

TEST(Connect, TellsMissingConnectedAndBusyApart) {
    vx::test::TempFolder temp{"vx-pipe-test"};
    auto path = *socket_path(temp.path(), "p");
    EXPECT_EQ(connect_socket(path).status, ConnectStatus::missing);

    auto listener = listen_socket(path, 1);
    ASSERT_TRUE(listener);
    struct stat info{};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(listen_socket(path, 0)) << "a live listener is never replaced";

    auto first = connect_socket(path);
    ASSERT_EQ(first.status, ConnectStatus::connected);
    // This process serves the socket, so the check against our own executable passes and the
    // check against any other file fails.
    EXPECT_TRUE(is_served_by(first.fd.get(), *own_executable()));
    EXPECT_FALSE(is_served_by(first.fd.get(), "/bin/sh"));
    EXPECT_TRUE(is_same_user_peer(first.fd.get()));

    std::vector<UniqueFd> held;
    ConnectStatus status = ConnectStatus::connected;
    for (int i = 0; i < 64 && status == ConnectStatus::connected; ++i) {
        auto next = connect_socket(path);
        status = next.status;
        held.push_back(std::move(next.fd));
    }
    EXPECT_EQ(status, ConnectStatus::busy);

    listener->reset();
    EXPECT_EQ(connect_socket(path).status, ConnectStatus::missing) << "a stale socket file counts as missing";
    EXPECT_TRUE(listen_socket(path, 4)) << "a stale socket file is replaced";
}

}  // namespace
}  // namespace vx::platform::pipe
