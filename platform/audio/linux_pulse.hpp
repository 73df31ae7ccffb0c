#pragma once
// A connection to the sound server on a loop of its own, for the capture side: every wait on the
// server goes through `wait_until` with a deadline. Used by one thread at a time.
#include <pulse/pulseaudio.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace vx::platform::audio::pulse {

using Clock = std::chrono::steady_clock;

struct MainloopFree {
    void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
};
struct ContextFree {
    void operator()(pa_context* c) const {
        pa_context_disconnect(c);
        pa_context_unref(c);
    }
};
struct StreamFree {
    void operator()(pa_stream* s) const {
        pa_stream_disconnect(s);
        pa_stream_unref(s);
    }
};
struct OperationFree {
    void operator()(pa_operation* o) const {
        if (pa_operation_get_state(o) == PA_OPERATION_RUNNING) pa_operation_cancel(o);
        pa_operation_unref(o);
    }
};
using Operation = std::unique_ptr<pa_operation, OperationFree>;

class Connection {
public:
    // Nothing when the server cannot be reached in time; `error` then says why.
    static std::unique_ptr<Connection> connect(const std::string& name, Clock::time_point deadline, std::string& error);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    pa_context* context() const { return context_.get(); }
    std::string error_text() const;
    bool is_ready() const;

    // Runs the loop for at most `timeout`, handling whatever the server sends in that time; returns
    // early once something was handled.
    void run_once(std::chrono::microseconds timeout);
    // Runs the loop until `done` holds or the deadline passes; false on the deadline or when the
    // connection fails.
    template <class Done>
    bool wait_until(Done done, Clock::time_point deadline) {
        for (;;) {
            if (done()) return true;
            if (!is_ready()) return false;
            auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero()) return false;
            run_once(std::chrono::duration_cast<std::chrono::microseconds>(left));
        }
    }
    // Waits for an operation to finish; false on the deadline (the operation is then cancelled).
    bool finish(pa_operation* operation, Clock::time_point deadline);

private:
    Connection() = default;
    std::unique_ptr<pa_mainloop, MainloopFree> loop_;
    std::unique_ptr<pa_context, ContextFree> context_;
};

// What the capture side needs of a source.
struct SourceFacts {
    std::string name;
    pa_cvolume volume{};
};

struct SourceLookup {
    std::optional<SourceFacts> facts;  // nothing when the server knows no such source
    std::string error;                 // why not, when facts is empty
    bool answered = false;             // false: the server did not answer in time
};
SourceLookup look_up_source(Connection& connection, const std::string& name, Clock::time_point deadline);

}  // namespace vx::platform::audio::pulse
