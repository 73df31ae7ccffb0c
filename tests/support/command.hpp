#pragma once
// Running a shell command from a test, for the tools that read back what the code under test wrote
// (ffprobe, ffmpeg).
#include <cstdio>
#include <string>

namespace vx::test {

// What the command writes to its standard output; empty when it cannot be started.
inline std::string output_of(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    for (std::size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    if (pipe) ::pclose(pipe);
    return out;
}

}  // namespace vx::test
