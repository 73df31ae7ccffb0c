#pragma once
// The running process itself: starting it again in place, and naming its threads so that top, gdb and
// crash reports show what each one is for.
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vx::platform::process {

// Replaces this process with a new run of its own executable (the file /proc/self/exe names, even
// when the path it was started by has changed since) given `args`, the program's path first. No
// descriptor but standard input, output and error is handed on, so locks this run held are free for
// the next. Returns only when the new run could not be started, with the reason.
[[nodiscard]] std::string restart_self(const std::vector<std::string>& args);

// The system keeps 15 bytes of a thread's name: longer names are cut there, never inside a UTF-8
// character.
std::string fit_thread_name(std::string_view name);

// Names the calling thread (cut as `fit_thread_name` says).
void name_current_thread(std::string_view name);
// Names a thread this process started, from the thread that started it.
void name_thread(std::thread::native_handle_type thread, std::string_view name);
std::string current_thread_name();

}  // namespace vx::platform::process
