#pragma once
// The one ONNX Runtime of the process and what every model user shares of it: the environment, the
// thread count of a session, the memory figures of log lines, the failure a runtime error becomes, and
// a session that runs one float input and reads float outputs.
//
// The runtime library is not linked: it is loaded, once and for good, from a file of the models folder
// the first time a model is needed. Every function may be called from any thread; a `Session` is used
// by one thread at a time.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/fd/unique_fd.hpp"
#include "common/result/result.hpp"

namespace vx::onnx {

inline constexpr std::string_view kLogTarget = "vestrolux_lib::onnx";

// Opens the runtime library's file once its bytes are proven to be the expected ones; the library is
// loaded from that open file. Called only while no runtime is loaded.
using OpenRuntime = std::function<Result<UniqueFd>()>;

// Makes sure the environment exists, loading the runtime on the first call. After a success nothing
// is opened again, whatever `open_runtime` a later call brings. Failures are `model_run_error`s, but
// for a `verify` failure of `open_runtime`, which is answered as it is.
Result<void> onnx_environment(const OpenRuntime& open_runtime);

// The intra-operation threads of a session on a machine with `cpus` usable processors: half, 2 to 8.
unsigned threads_for_cpus(unsigned cpus);
// The same for the processors this process may run on.
unsigned model_threads();

// Resident memory now and at its peak, in whole MiB; zeros when it cannot be read.
struct MemoryMb {
    std::uint64_t now = 0;
    std::uint64_t peak = 0;
};
MemoryMb process_memory_mb();

// `capture` "the on-device model could not run ({text})".
CommandFailure model_run_error(std::string_view text);

struct FloatTensor {
    std::vector<float> values;
    std::vector<std::int64_t> shape;
};

// A model loaded into the environment, released with this object.
class Session {
public:
    // Loads the model open at `model_fd` with `threads` intra-operation threads and memory patterns off.
    // Needs a successful `onnx_environment` first.
    static Result<Session> load(int model_fd, unsigned threads);

    Session(Session&&) noexcept;
    Session& operator=(Session&&) noexcept;
    ~Session();

    // Runs the model on one float input and answers the output of that name, or nothing when the model
    // has no output of that name. An output that does not hold 32-bit floats is a failure.
    Result<std::optional<FloatTensor>> run(std::string_view input, std::span<float> values,
                                           std::span<const std::int64_t> shape, std::string_view output);

    struct Impl;

private:
    explicit Session(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace vx::onnx
