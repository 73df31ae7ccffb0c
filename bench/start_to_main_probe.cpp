// Preloaded by start_to_main into the program measured. Constructors run only once the loader has
// mapped and bound every library: this one writes the time since the launcher executed the program to the
// launcher's pipe and ends the process before `main` and the program's own constructors.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

__attribute__((constructor(65535))) void before_main() {
    const char* started = std::getenv("VX_START_TO_MAIN_NS");
    const char* pipe = std::getenv("VX_START_TO_MAIN_FD");
    if (!started || !pipe) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ns = now.tv_sec * 1'000'000'000LL + now.tv_nsec - std::atoll(started);
    char line[32];
    const int length = std::snprintf(line, sizeof line, "%lld\n", ns);
    if (write(std::atoi(pipe), line, static_cast<std::size_t>(length)) < 0) _exit(2);
    _exit(0);
}

}  // namespace
