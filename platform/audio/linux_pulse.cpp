/*
 * Talks to the PulseAudio server over a main loop that turns only while a caller waits.
 * Connecting, finishing an operation and looking up a source all have the same shape: send a
 * request, then call `run_once` until the state changes or the deadline passes. Server callbacks
 * run inside that call, on the waiting thread, so they can write to the waiter's local variables
 * without a lock.
 */
#include "platform/audio/linux_pulse.hpp"

#include <algorithm>

namespace vx::platform::audio::pulse {

std::unique_ptr<Connection> Connection::connect(const std::string& name, Clock::time_point deadline,
                                                std::string& error) {
    std::unique_ptr<Connection> connection(new Connection());
    connection->loop_.reset(pa_mainloop_new());
    if (!connection->loop_) {
        error = "the sound server's loop could not be made";
        return nullptr;
    }
    connection->context_.reset(pa_context_new(pa_mainloop_get_api(connection->loop_.get()), name.c_str()));
    if (!connection->context_) {
        error = "the sound server could not be reached";
        return nullptr;
    }
    // The null server name means the default server, and the flag keeps the library from starting
    // one when none is running.
    if (pa_context_connect(connection->context(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        error = connection->error_text();
        return nullptr;
    }
    for (;;) {
        auto state = pa_context_get_state(connection->context());
        if (state == PA_CONTEXT_READY) return connection;
        // The states on the way to ready count as good, so this catches only a failed or
        // terminated context.
        if (!PA_CONTEXT_IS_GOOD(state)) {
            error = connection->error_text();
            return nullptr;
        }
        auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            error = "the sound server did not answer in time";
            return nullptr;
        }
        connection->run_once(std::chrono::duration_cast<std::chrono::microseconds>(left));
    }
}

Connection::~Connection() {
    // The context works through the loop's API, so it must be disconnected and released while the
    // loop still exists.
    context_.reset();
    loop_.reset();
}

std::string Connection::error_text() const { return pa_strerror(pa_context_errno(context_.get())); }

bool Connection::is_ready() const { return pa_context_get_state(context_.get()) == PA_CONTEXT_READY; }

void Connection::run_once(std::chrono::microseconds timeout) {
    // prepare/poll/dispatch rather than iterate: iterate would block with no limit while the
    // server stays silent.
    auto usec = static_cast<int>(std::clamp<std::int64_t>(timeout.count(), 0, 1'000'000));
    // A negative timeout would mean no limit, hence the clamp at zero. The upper cap keeps the
    // value within an int: with 5 s left this sleeps at most 1 s, and the callers' loops come back
    // for the rest.
    if (pa_mainloop_prepare(loop_.get(), usec) < 0) return;
    if (pa_mainloop_poll(loop_.get()) < 0) return;
    pa_mainloop_dispatch(loop_.get());
}

bool Connection::finish(pa_operation* operation, Clock::time_point deadline) {
    if (!operation) return false;
    // Takes over the caller's reference, so the operation must not be used or released after this
    // call.
    Operation held(operation);
    // A cancelled operation also stops running, so the wait alone doesn't prove success.
    return wait_until([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, deadline) &&
           pa_operation_get_state(operation) == PA_OPERATION_DONE;
}

SourceLookup look_up_source(Connection& connection, const std::string& name, Clock::time_point deadline) {
    struct Query {
        SourceLookup lookup;
        bool done = false;
        pa_context* context = nullptr;
    } query;
    query.context = connection.context();
    auto* operation = pa_context_get_source_info_by_name(
        connection.context(), name.c_str(),
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
            auto* q = static_cast<Query*>(data);
            if (eol < 0) {
                q->lookup.error = pa_strerror(pa_context_errno(q->context));
                q->done = true;
                return;
            }
            if (eol > 0) {
                q->done = true;
                return;
            }
            // `info` is valid only during the callback, so name and volume are copied out. The end
            // of the list arrives as a separate call with a positive `eol`.
            if (info && !q->lookup.facts) q->lookup.facts = SourceFacts{info->name ? info->name : "", info->volume};
        },
        &query);
    if (!operation) {
        query.lookup.error = connection.error_text();
        return query.lookup;
    }
    // Declared after `query` so that it is destroyed first: a lookup still running at the deadline
    // is cancelled before the struct its callback writes to goes away.
    Operation held(operation);
    // An error reported by the server also counts as an answer.
    query.lookup.answered = connection.wait_until([&] { return query.done; }, deadline);
    if (!query.lookup.answered && query.lookup.error.empty())
        query.lookup.error = "the sound server did not answer in time";
    if (!query.lookup.facts && query.lookup.error.empty()) query.lookup.error = "no such source";
    return query.lookup;
}

}  // namespace vx::platform::audio::pulse
