#pragma once
// Showing a file in the file manager: its folder opens with the file selected.
//
// Through org.freedesktop.FileManager1.ShowItems on the session bus, with a time limit; when that
// fails, `xdg-open` on the file's folder and its exit status. Blocks the calling thread for up to the
// time limit plus xdg-open's run: call it from a worker, never from the GTK main thread.
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

namespace vx::platform::reveal {

inline constexpr std::chrono::milliseconds kShowItemsTimeLimit{3000};

// Nothing when shown; else the text of the last failure.
std::expected<void, std::string> reveal_file(const std::filesystem::path& file);

// The file's address as FileManager1 takes it: "file://" and the percent-encoded path bytes.
std::string file_uri(const std::filesystem::path& file);

}  // namespace vx::platform::reveal
