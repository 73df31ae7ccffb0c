#include "platform/process/process.hpp"

#include <cstdio>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace vx::platform::process {
namespace {

TEST(ThreadName, IsCutToFifteenBytesOnACharacterBoundary) {
    struct Case {
        std::string_view name;
        std::string_view kept;
    };
    const Case cases[] = {
        {"store-flush", "store-flush"},
        {"single-instance", "single-instance"},          // exactly 15 bytes
        {"teleprompter-frame", "teleprompter-fr"},
        {"\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4",
         "\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4"},  // 16 bytes: 14 kept
        {"abcdefghijklmn\u00e4", "abcdefghijklmn"},
        {"", ""},
    };
    for (const auto& [name, kept] : cases) {
        EXPECT_EQ(fit_thread_name(name), kept) << name;
        std::string seen;
        std::thread([&, name = name] {
            name_current_thread(name);
            seen = current_thread_name();
        }).join();
        EXPECT_EQ(seen, kept) << "the system took a name of " << name.size() << " bytes";
    }
}

TEST(Restart, RunsTheSameProgramWithItsArgumentsAndNoStrayDescriptors) {
    std::unique_ptr<FILE, int (*)(FILE*)> probe(::popen(VX_RESTART_PROBE, "r"), ::pclose);
    ASSERT_TRUE(probe);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, probe.get())) output += buffer;
    EXPECT_EQ(output, "arg:again\narg:two words\narg:\narg:\u00fc\ndescriptor:closed\n");
    EXPECT_EQ(::pclose(probe.release()), 0);
}

}  // namespace
}  // namespace vx::platform::process
