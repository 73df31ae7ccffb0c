// First run: opens a descriptor without close-on-exec, then restarts itself with odd arguments.
// Second run ("again" first): prints its arguments, one a line, and whether that descriptor came along.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/process/process.hpp"

namespace {
constexpr int kInheritedFd = 57;
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "again") == 0) {
        for (int i = 1; i < argc; ++i) std::printf("arg:%s\n", argv[i]);
        std::printf("descriptor:%s\n", ::fcntl(kInheritedFd, F_GETFD) == -1 ? "closed" : "open");
        return 0;
    }
    int fd = ::open("/dev/null", O_RDONLY);
    if (fd < 0 || ::dup2(fd, kInheritedFd) < 0) return 2;
    auto why = vx::platform::process::restart_self({argv[0], "again", "two words", "", "ü"});
    std::printf("failed:%s\n", why.c_str());
    return 3;
}
