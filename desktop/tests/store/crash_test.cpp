// The store killed at the worst moments: a child process opens the store, makes one change and is
// killed with SIGKILL before or after the writer saved it; the next opening must find every key with
// its old or its new value, never a mix of two batches, never a key lost, and no blob file that no
// key owns.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "common/json/raw_json.hpp"
#include "desktop/src/store/store.hpp"
#include "desktop/tests/store/fixture.hpp"
#include "tests/support/wait.hpp"

namespace vx::store {
namespace {

using namespace std::chrono_literals;
using Values = std::map<std::string, std::string>;  // key to raw text

enum class CrashPoint {
    after_call,   // the change returned; the writer's delay (an hour here) has not run out
    after_flush,  // the writer saved the change
};

std::string value_of_size(std::size_t bytes, char fill) { return "\"" + std::string(bytes - 2, fill) + "\""; }

// Two spilled values of different lengths, so a length left over from the other shows.
const std::string kOld = value_of_size(kInlineLimit + 1, 'o');
const std::string kNew = value_of_size(kInlineLimit + 6, 'n');

struct Transition {
    std::string name;
    std::string before;                // written by an earlier run that closed the store
    std::string batch;                 // applied by the run that is killed
    std::vector<std::string> removed;  // or removed by it
    CrashPoint crash;
    std::vector<Values> may_read;
};

std::vector<Transition> transitions() {
    const std::string spilled = "{\"a\":1,\"big\":" + kOld + "}";
    return {
        {"spilled to inline",
         spilled,
         R"({"big":2})",
         {},
         CrashPoint::after_call,
         {{{"a", "1"}, {"big", kOld}}, {{"a", "1"}, {"big", "2"}}}},
        {"spilled to inline", spilled, R"({"big":2})", {}, CrashPoint::after_flush, {{{"a", "1"}, {"big", "2"}}}},
        {"spilled to removed",
         spilled,
         "",
         {"big"},
         CrashPoint::after_call,
         {{{"a", "1"}, {"big", kOld}}, {{"a", "1"}}}},
        {"spilled to removed", spilled, "", {"big"}, CrashPoint::after_flush, {{{"a", "1"}}}},
        // A batch that writes blob files has saved the index naming them when it returns.
        {"spilled to spilled",
         spilled,
         "{\"a\":2,\"big\":" + kNew + "}",
         {},
         CrashPoint::after_call,
         {{{"a", "2"}, {"big", kNew}}}},
        {"spilled to spilled",
         spilled,
         "{\"a\":2,\"big\":" + kNew + "}",
         {},
         CrashPoint::after_flush,
         {{{"a", "2"}, {"big", kNew}}}},
        {"inline to spilled",
         R"({"a":1,"k":1})",
         "{\"a\":2,\"k\":" + kNew + "}",
         {},
         CrashPoint::after_call,
         {{{"a", "2"}, {"k", kNew}}}},
        {"inline to spilled",
         R"({"a":1,"k":1})",
         "{\"a\":2,\"k\":" + kNew + "}",
         {},
         CrashPoint::after_flush,
         {{{"a", "2"}, {"k", kNew}}}},
        {"new spilled key",
         R"({"a":1})",
         "{\"new\":" + kNew + "}",
         {},
         CrashPoint::after_call,
         {{{"a", "1"}, {"new", kNew}}}},
        {"new spilled key",
         R"({"a":1})",
         "{\"new\":" + kNew + "}",
         {},
         CrashPoint::after_flush,
         {{{"a", "1"}, {"new", kNew}}}},
    };
}

std::string describe(const Transition& row) {
    return row.name + (row.crash == CrashPoint::after_call ? ", killed after the call" : ", killed after the flush");
}

std::string describe(const Values& values) {
    std::string text;
    for (const auto& [key, raw] : values)
        text += key + "=" + (raw.size() > 20 ? raw.substr(0, 8) + "…(" + std::to_string(raw.size()) + ")" : raw) + " ";
    return text;
}

// In the child: only async-signal-safe exits, no test macros; the parent reads the way it ended.
[[noreturn]] void change_and_die(const std::filesystem::path& folder, const Transition& row) {
    const auto delay = row.crash == CrashPoint::after_call ? std::chrono::milliseconds(std::chrono::hours(1)) : 1ms;
    auto store = open_store(folder, nullptr, StoreOptions{.flush_delay = delay});
    if (!store) _exit(2);
    if (!row.batch.empty() && !store_apply_values(**store, row.batch)) _exit(3);
    if (!row.removed.empty() && store_remove_keys(**store, row.removed).empty()) _exit(4);
    if (row.crash == CrashPoint::after_flush) {
        if (!test::eventually([&] { return (*store)->index_writes() > 0; })) _exit(5);
    }
    ::kill(::getpid(), SIGKILL);
    _exit(6);
}

Values values_of(Store& store) {
    Values values;
    const auto text = store_read_keys(store, std::nullopt).value();
    const auto members = json::raw::object_members(text).value();
    for (const auto& member : members) values[member.key] = std::string(member.raw);
    return values;
}

TEST(StoreCrash, EveryKeyKeepsItsOldOrItsNewValue) {
    for (const auto& row : transitions()) {
        SCOPED_TRACE(describe(row));
        vx::testing::TempFolder temp;
        const auto folder = temp.path() / "store";
        {
            auto earlier = open_store(folder, nullptr).value();
            ASSERT_TRUE(store_apply_values(*earlier, row.before));
            close_store(*earlier);
        }

        // No thread of the store runs here now, so the child starts from a quiet copy of this process.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) change_and_die(folder, row);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended with " << status;

        auto store = open_store(folder, nullptr).value();
        const auto found = values_of(*store);
        EXPECT_NE(std::find(row.may_read.begin(), row.may_read.end(), found), row.may_read.end())
            << "read " << describe(found);

        // Nothing stale: the recorded lengths are the values' lengths, and every blob file belongs to a
        // spilled value.
        std::uint64_t bytes = 0;
        std::set<std::filesystem::path> blobs_wanted, blobs_found;
        for (const auto& [key, raw] : found) {
            bytes += raw.size();
            if (raw.size() > kInlineLimit) blobs_wanted.insert(blob_path(folder, key));
        }
        for (const auto& file : std::filesystem::directory_iterator(folder / "blobs")) blobs_found.insert(file.path());
        EXPECT_EQ(store_bytes_in_use(*store, std::nullopt), bytes);
        EXPECT_EQ(blobs_found, blobs_wanted);
        close_store(*store);
    }
}

}  // namespace
}  // namespace vx::store
