#include "platform/instance/instance.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <mutex>

#include <gtest/gtest.h>

#include "platform/pipe/pipe.hpp"
#include "platform/xdg/xdg.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::platform::instance {
namespace {

namespace fs = std::filesystem;

// Tests run as root in CI, so "another user" is a folder handed to nobody.
constexpr uid_t kOtherUser = 65534;

// What the first start's callback received, waited for without fixed sleeps.
class Received {
public:
    std::function<void(SecondStart)> callback() {
        return [this](SecondStart start) {
            std::lock_guard lock(mutex_);
            starts_.push_back(std::move(start));
            arrived_.notify_all();
        };
    }
    std::optional<SecondStart> wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, std::chrono::seconds(20), [&] { return starts_.size() >= count; }))
            return std::nullopt;
        return starts_[count - 1];
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<SecondStart> starts_;
};

class Instance : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xdg::make_private_folder(data()));
        ASSERT_TRUE(xdg::make_private_folder(root / "sockets"));
    }
    fs::path data() const { return root / "data"; }
    Places places(std::optional<fs::path> socket_folder) const {
        return {data() / "instance.lock", std::move(socket_folder), socket_name("prog", data())};
    }
    Places places() const { return places(root / "sockets"); }

    static std::unique_ptr<FirstInstance> first_of(std::expected<Claim, std::string> claim) {
        if (!claim) {
            ADD_FAILURE() << "claim failed: " << claim.error();
            return nullptr;
        }
        auto* first = std::get_if<std::unique_ptr<FirstInstance>>(&*claim);
        if (!first) {
            ADD_FAILURE() << "the start was handed over instead of being first";
            return nullptr;
        }
        return std::move(*first);
    }
    static bool handed_over(const std::expected<Claim, std::string>& claim) {
        return claim && std::holds_alternative<HandedOver>(*claim);
    }

    vx::test::TempFolder temp{"vx-instance"};
    fs::path root = temp.path();
    const SecondStart sent{{"/usr/bin/prog", "picture.png", "--background"}, "/home/someone"};
};

TEST_F(Instance, ASecondStartReachesTheFirstAndEndsThere) {
    auto first = first_of(claim_or_hand_over(places(), {}));
    ASSERT_TRUE(first);
    Received received;
    first->serve(received.callback());

    auto second = claim_or_hand_over(places(), sent);
    EXPECT_TRUE(handed_over(second)) << (second ? "" : second.error());
    auto got = received.wait_for(1);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->args, sent.args);
    EXPECT_EQ(got->cwd, sent.cwd);

    struct stat info{};
    ASSERT_TRUE(first->socket_path());
    ASSERT_EQ(::stat(first->socket_path()->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((data() / "instance.lock").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    first.reset();
    EXPECT_TRUE(first_of(claim_or_hand_over(places(), {}))) << "the lock is free once the first run ends";
}

// A later start finds the socket through the lock file, even when it would choose another folder.
TEST_F(Instance, ALaterStartFindsTheSocketTheFirstChose) {
    auto first = first_of(claim_or_hand_over(places(), {}));
    ASSERT_TRUE(first);
    Received received;
    first->serve(received.callback());
    ASSERT_TRUE(xdg::make_private_folder(root / "elsewhere"));
    EXPECT_TRUE(handed_over(claim_or_hand_over(places(root / "elsewhere"), sent)));
    EXPECT_TRUE(received.wait_for(1));
}

// Idle connections (a hung client, a local nuisance) each wait out their own deadline beside the
// others; a real second start is served at once.
TEST_F(Instance, IdleConnectionsDoNotKeepARealStartOut) {
    auto first = first_of(claim_or_hand_over(places(), {}));
    ASSERT_TRUE(first && first->socket_path());
    Received received;
    first->serve(received.callback());
    std::vector<UniqueFd> idle;
    for (int i = 0; i < 10; ++i) {
        auto connection = pipe::connect_socket(*first->socket_path());
        ASSERT_EQ(connection.status, pipe::ConnectStatus::connected);
        idle.push_back(std::move(connection.fd));
    }
    auto second = claim_or_hand_over(places(), sent);
    EXPECT_TRUE(handed_over(second)) << (second ? "" : second.error());
    EXPECT_TRUE(received.wait_for(1));
}

// Another local user took the shared socket folder's name first. The socket goes to the home
// candidate and the lock, in the data folder, holds regardless: the second start is handed over.
TEST_F(Instance, ATakenSocketFolderNeverLetsASecondRunStart) {
    auto planted_target = root / "planted";
    ASSERT_TRUE(xdg::make_private_folder(planted_target));
    struct Row {
        std::string name;
        std::function<void(const fs::path&)> plant;
    };
    std::vector<Row> rows{
        {"a link", [&](const fs::path& p) { fs::create_directory_symlink(planted_target, p); }},
        {"own folder at 0755",
         [](const fs::path& p) {
             fs::create_directory(p);
             ::chmod(p.c_str(), 0755);
         }},
    };
    if (::geteuid() == 0) {
        rows.push_back({"another user's folder", [](const fs::path& p) {
                            fs::create_directory(p);
                            ::chmod(p.c_str(), 0700);
                            ASSERT_EQ(::chown(p.c_str(), kOtherUser, kOtherUser), 0);
                        }});
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto base = root / row.name;
        fs::create_directory(base);
        std::vector<xdg::RuntimeFolder> candidates{
            {base / "run-user", xdg::RuntimeKind::session},
            {base / "tmp-shared", xdg::RuntimeKind::shared_temp},
            {base / "home-own", xdg::RuntimeKind::home},
        };
        row.plant(candidates[1].path);
        auto folder = xdg::first_private_folder(candidates, ::getuid(), true);
        ASSERT_TRUE(folder);
        EXPECT_EQ(folder->kind, xdg::RuntimeKind::home);

        auto first = first_of(claim_or_hand_over(places(folder->path), {}));
        ASSERT_TRUE(first);
        Received received;
        first->serve(received.callback());
        auto second = claim_or_hand_over(places(xdg::first_private_folder(candidates, ::getuid(), false)->path), sent);
        EXPECT_TRUE(handed_over(second)) << (second ? "" : second.error());
        EXPECT_TRUE(received.wait_for(1));
        EXPECT_FALSE(fs::exists(planted_target / socket_name("prog", data()))) << "nothing was put in the taken folder";
    }
}

// With no private socket folder at all the first run still holds the lock; a later start cannot be
// handed over and fails rather than run beside it.
TEST_F(Instance, WithoutASocketFolderTheLockStillHolds) {
    auto first = first_of(claim_or_hand_over(places(std::nullopt), {}));
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->socket_path());
    auto second = claim_or_hand_over(places(std::nullopt), sent);
    ASSERT_FALSE(second) << "a second run started";
    EXPECT_FALSE(second.error().empty());
}

TEST(SecondStartMessage, RoundTripsAndRefusesMalformedLines) {
    SecondStart start{{"a", "b c", "\u00fc"}, "/x"};
    auto line = encode_second_start(start);
    ASSERT_TRUE(line.ends_with("\n"));
    auto back = decode_second_start(line.substr(0, line.size() - 1));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->args, start.args);
    for (auto bad : {"", "[]", R"({"args":"a","cwd":"/"})", R"({"args":[1],"cwd":"/"})", R"({"args":[]})"}) {
        EXPECT_FALSE(decode_second_start(bad)) << bad;
    }
    EXPECT_NE(socket_name("prog", "/a/data"), socket_name("prog", "/b/data"));
    EXPECT_EQ(socket_name("prog", "/a/data"), socket_name("prog", "/a/./data/"));
}

}  // namespace
}  // namespace vx::platform::instance
