/*
 * Runs a script of lines from stdin against one App that lives for the whole session. The loop in
 * `run_session` handles sleep, wait and picked lines itself and turns command lines into calls
 * through `read_call`. Events and answers meet in the Transcript, whose single mutex guards the
 * printed order, the count of open calls and the events that waits search. A stop signal reaches
 * the loop through a pipe, so shut-down happens in ordinary code and not inside a signal handler.
 */
#include "desktop/tools/vx-cmd/session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "common/log/log.hpp"
#include "desktop/src/exchange/picked.hpp"
#include "desktop/src/media/folder.hpp"
#include "desktop/src/program/assembly.hpp"
#include "desktop/src/program/setup.hpp"
#include "desktop/tools/vx-cmd/harness.hpp"

namespace vx::harness {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kRawPreviewBytes = 256;

// Lines on stdout in the order they happen, and what a `wait` looks for.
class Transcript final : public EventSink {
public:
    // An event for one window names it, so a script can tell who was told.
    void emit(std::string_view event, std::string_view payload, std::optional<std::string_view> label) override {
        // Storing and printing share one lock, so the printed order of events is also the order in
        // which waits search them.
        std::lock_guard lock(mutex_);
        events_.emplace_back(std::string(event), std::string(payload));
        print_locked(label ? fmt::format("event {} {} to {}", event, payload, *label)
                           : fmt::format("event {} {}", event, payload));
        changed_.notify_all();
    }

    void print(const std::string& line) {
        std::lock_guard lock(mutex_);
        print_locked(line);
    }

    // Must be called before the dispatch. An answer may arrive before the dispatch returns, and
    // counting afterwards would let the number drop below zero.
    void call_started() {
        std::lock_guard lock(mutex_);
        ++outstanding_;
    }
    void call_answered(const std::string& line) {
        std::lock_guard lock(mutex_);
        // Printed before the count falls, so once `wait_for_answers` returns, the line of every
        // counted call is already on stdout.
        print_locked(line);
        --outstanding_;
        changed_.notify_all();
    }
    void wait_for_answers() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return outstanding_ == 0; });
    }

    // An event of that name holding `text`, after the one found by the last wait.
    bool wait_for_event(const std::string& name, const std::string& text, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        // The condition is tested before sleeping, so an event that came earlier is found at once
        // and a limit of 0 checks only what has arrived. The position moves past events that do
        // not match, even on a timeout: after events a, b, a, two waits for "a" leave it at 3, and
        // a later wait for "b" does not see the one at index 1.
        return changed_.wait_for(lock, limit, [&] {
            for (; next_event_ < events_.size(); ++next_event_) {
                const auto& [event, payload] = events_[next_event_];
                if (event == name && payload.find(text) != std::string::npos) {
                    // The return skips the loop's own increment. Without this step the next wait
                    // would find the same event again.
                    ++next_event_;
                    return true;
                }
            }
            return false;
        });
    }

private:
    // The caller must hold `mutex_`, which cannot be locked twice by one thread. Each line is
    // flushed so that a script reading through a pipe sees it as it happens; the leading number is
    // milliseconds since the Transcript was built.
    void print_locked(const std::string& line) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
        std::cout << ms << ' ' << line << '\n' << std::flush;
    }

    const Clock::time_point start_ = Clock::now();
    std::mutex mutex_;
    std::condition_variable changed_;
    int outstanding_ = 0;
    // Kept for the whole session and without the window label, so a wait matches on name and
    // payload only.
    std::vector<std::pair<std::string, std::string>> events_;
    std::size_t next_event_ = 0;
};

std::string answer_line(const std::string& command, const Reply& reply) {
    if (const auto* json = std::get_if<Json>(&reply)) return fmt::format("answer {} {}", command, json->dump());
    if (const auto* raw = std::get_if<RawBytes>(&reply)) {
        // The length and the first bytes as a JSON string: enough to check an answer, small for a large one.
        const Json start(raw->bytes.substr(0, kRawPreviewBytes));
        // The full length is printed, not that of the preview: 1000 bytes show 1000 and then the
        // first 256. The cut can fall inside a UTF-8 character and the bytes may not be text at
        // all; `replace` substitutes such bytes where a plain dump would throw.
        return fmt::format("raw {} {} {}", command, raw->bytes.size(),
                           start.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    if (const auto* failed = std::get_if<CommandFailure>(&reply)) {
        return fmt::format("failure {} {}", command, serialize_command_failure(*failed).dump());
    }
    return fmt::format("rejected {} {}", command, std::get<ShellRejection>(reply).text);
}

std::string lower(std::string text) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, which bytes above 0x7f can be in a plain char.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

struct CallLine {
    CommandCall call;
    bool detached = false;
    std::optional<std::string> save;  // a raw answer is also written whole to this file
};

// "[@label] <command> [--header k=v]... [--body file] [json] [&]"
std::expected<CallLine, std::string> read_call(std::string_view line) {
    // The view is consumed from the front, and what remains after the flags is the JSON, spaces
    // included. For `@second save --header x-a=1 {"k": 1} &` the detach mark goes first, then the
    // label "second", the name "save" and the header are taken, leaving `{"k": 1}`.
    CallLine read;
    read.call.label = "main";
    auto word = [&]() {
        while (line.starts_with(' ')) line.remove_prefix(1);
        const auto end = line.find(' ');
        auto taken = line.substr(0, end);
        line = end == std::string_view::npos ? std::string_view() : line.substr(end);
        return std::string(taken);
    };
    while (line.ends_with(' ')) line.remove_suffix(1);
    // The space is part of the mark, so an ampersand joined to the last word stays in that word.
    if (line.ends_with(" &")) {
        read.detached = true;
        line.remove_suffix(2);
    }
    auto first = word();
    if (first.starts_with('@')) {
        read.call.label = first.substr(1);
        first = word();
    }
    read.call.name = first;
    std::optional<std::string> body;
    for (;;) {
        while (line.starts_with(' ')) line.remove_prefix(1);
        // Flags must stand before the arguments, since the first text without "--" ends them.
        // Their values end at a space, so a file name given here cannot contain one.
        if (!line.starts_with("--")) break;
        const auto flag = word();
        const auto value = word();
        if (flag == "--body") {
            std::ifstream file(value, std::ios::binary);
            if (!file) return std::unexpected(fmt::format("cannot read body file {}", value));
            body = std::string(std::istreambuf_iterator<char>(file), {});
        } else if (flag == "--save") {
            read.save = value;
        } else if (flag == "--header") {
            const auto equals = value.find('=');
            if (equals == std::string::npos) return std::unexpected(std::string("a header is <name>=<value>"));
            read.call.headers[lower(value.substr(0, equals))] = value.substr(equals + 1);
        } else {
            return std::unexpected(fmt::format("unknown flag {}", flag));
        }
    }
    if (body) {
        read.call.payload = RawBytes{std::move(*body)};
    } else if (line.empty()) {
        read.call.payload = Json::object();
    } else {
        auto args = Json::parse(line, nullptr, false);
        if (args.is_discarded()) return std::unexpected(fmt::format("the arguments are not JSON: {}", line));
        read.call.payload = std::move(args);
        read.call.source = line;
    }
    return read;
}

// Lines from stdin until its end or until SIGTERM, SIGINT or SIGHUP arrives: a session stopped like the
// program is stopped goes through the same exit sequence and ends with 0. The handler only writes a byte
// to a pipe that the reading loop watches; no signal mask changes, so processes the program starts get
// the ordinary dispositions back at exec.
int g_stop_pipe = -1;
// Runs in signal context, so it does no more than the async-signal-safe write. Restoring errno
// keeps the interrupted code from seeing the result of this write. If the pipe is full the write
// fails, but the bytes already in it are enough to wake the reader.
extern "C" void note_stop_signal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(g_stop_pipe, &byte, 1);
    errno = saved;
}

class SessionInput {
public:
    SessionInput() {
        // Non-blocking so that the handler can never hang, and close-on-exec so that started
        // processes do not inherit the pipe. If it cannot be made, no handlers are installed, and
        // `next` watches stdin alone.
        if (::pipe2(stop_pipe_.data(), O_CLOEXEC | O_NONBLOCK) != 0) return;
        // Set before the handlers are installed, so the first signal already finds a valid
        // descriptor.
        g_stop_pipe = stop_pipe_[1];
        struct sigaction action{};
        action.sa_handler = note_stop_signal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &action, &previous_[i]);
    }
    ~SessionInput() {
        if (stop_pipe_[0] < 0) return;
        // The old handlers return before the descriptors close; otherwise a late signal could
        // write to a closed or reused descriptor.
        for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
        g_stop_pipe = -1;
        for (int fd : stop_pipe_) ::close(fd);
    }
    SessionInput(const SessionInput&) = delete;
    SessionInput& operator=(const SessionInput&) = delete;

    bool stopped() const { return stopped_; }

    // The next line without its end, or nothing at the end of input or on a stop signal.
    std::optional<std::string> next() {
        for (;;) {
            // Complete lines already read are served before the pipe is looked at, so a stop
            // signal takes effect only when none is left.
            if (auto end = pending_.find('\n'); end != std::string::npos) {
                auto line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            if (ended_) {
                if (pending_.empty()) return std::nullopt;
                // A last line without a newline still counts: "a" newline "b" gives "a", then "b",
                // then nothing.
                return std::exchange(pending_, {});
            }
            std::array<pollfd, 2> watched{pollfd{STDIN_FILENO, POLLIN, 0}, pollfd{stop_pipe_[0], POLLIN, 0}};
            const nfds_t count = stop_pipe_[0] >= 0 ? 2 : 1;
            if (::poll(watched.data(), count, -1) < 0) {
                // poll is not restarted after a handler even with SA_RESTART, so an interruption
                // lands here and the next round finds the byte in the pipe.
                if (errno == EINTR) continue;
                ended_ = true;
                continue;
            }
            // Checked before stdin, so the signal wins when both are ready, and a partial line in
            // `pending_` is dropped.
            if (count == 2 && (watched[1].revents & POLLIN) != 0) {
                stopped_ = true;
                return std::nullopt;
            }
            // Tests for any event, not just POLLIN, because a closed pipe may report only a
            // hang-up; the read then returns 0 and ends the input.
            if (watched[0].revents == 0) continue;
            std::array<char, 4096> buffer{};
            const auto got = ::read(STDIN_FILENO, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                ended_ = true;
                continue;
            }
            pending_.append(buffer.data(), static_cast<std::size_t>(got));
        }
    }

private:
    static constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};
    std::array<int, 2> stop_pipe_{-1, -1};
    std::array<struct sigaction, 3> previous_{};
    std::string pending_;
    bool ended_ = false;
    bool stopped_ = false;
};

}  // namespace

int run_session(const std::function<void(App&)>& extra, const std::vector<std::string>& files) {
    // The order of declaration matters. The signal handlers are in place before start-up, and the
    // Transcript is built before the App and destroyed after it, because the App holds its address
    // and the callbacks refer to it.
    SessionInput input;
    Transcript transcript;
    int code = 0;
    App app(headless_paths());
    if (!start_headless(app, transcript, extra)) return 1;
    // Without windows the studio cannot open; the files still get their tokens and wait in `Opened`.
    if (!files.empty()) exchange::take_opened_files(app, files, std::filesystem::current_path());
    while (auto next = input.next()) {
        const std::string& line = *next;
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first.empty() || first.starts_with('#')) continue;
        if (first == "sleep") {
            long ms = 0;
            words >> ms;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            continue;
        }
        if (first == "wait") {
            std::string event, text;
            double seconds = 0;
            // A bare "wait" blocks until all open calls have answered. Otherwise "wait saved ok
            // 1.5" looks for an event "saved" whose payload contains "ok" within 1500 ms. The text
            // is a single word, and without a number the limit is 0.
            if (!(words >> event)) {
                transcript.wait_for_answers();
                continue;
            }
            words >> text >> seconds;
            const auto limit = std::chrono::milliseconds(static_cast<long>(seconds * 1000));
            if (transcript.wait_for_event(event, text, limit)) {
                transcript.print(fmt::format("waited {} {}", event, text));
            } else {
                transcript.print(fmt::format("timeout {} {}", event, text));
                // A timeout marks the session as failed but lets the script go on, whereas a line
                // that cannot be read sets 2 and ends the reading.
                code = 1;
            }
            continue;
        }
        if (first == "picked") {
            // Cut from the line itself and not read as a word, so a folder name with spaces stays
            // whole: "picked /a b" gives "/a b".
            std::string folder = line.substr(line.find("picked") + 7);
            media::remember_picked_folder(app, folder);
            continue;
        }
        auto read = read_call(line);
        if (!read) {
            std::cerr << "vx-cmd --session: " << read.error() << '\n';
            code = 2;
            break;
        }
        // Copied because the call is moved into the dispatch below while the callback still needs
        // the name.
        const auto command = read->call.name;
        transcript.call_started();
        // Shared with the callback because a detached call can answer after this round of the loop
        // has ended.
        auto answered = std::make_shared<std::promise<void>>();
        auto done = answered->get_future();
        app.commands().dispatch(std::move(read->call),
                                [&transcript, command, answered, save = read->save](const Reply& reply) {
                                    // The file is written and closed before the answer line is
                                    // printed, so a reader who sees the line can open it.
                                    if (const auto* raw = std::get_if<RawBytes>(&reply); raw && save) {
                                        std::ofstream file(*save, std::ios::binary | std::ios::trunc);
                                        file.write(raw->bytes.data(), static_cast<std::streamsize>(raw->bytes.size()));
                                    }
                                    transcript.call_answered(answer_line(command, reply));
                                    // Set last, so the next line of the script is not read until
                                    // this answer has been printed.
                                    answered->set_value();
                                });
        if (!read->detached) done.wait();
    }
    // Stopped by a signal, the exit sequence comes first: it ends the calls still running, which then answer.
    if (input.stopped()) {
        program::run_exit_sequence(app);
        transcript.wait_for_answers();
        // A stop by signal counts as a normal end, even when an earlier wait timed out.
        return 0;
    }
    // At the end of input or after an unreadable line, detached calls finish on their own before
    // the exit sequence begins.
    transcript.wait_for_answers();
    program::run_exit_sequence(app);
    return code;
}

}  // namespace vx::harness
