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

// Whether this process has loaded the runtime library (it is never unloaded).
bool runtime_loaded();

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

// A tensor owned by the runtime: made from host values, or answered by a run and fed back to another.
class Tensor {
public:
    enum class Type : int { float32 = 1, int64 = 7, boolean = 9 };

    static Result<Tensor> floats(std::span<const float> values, std::span<const std::int64_t> shape);
    static Result<Tensor> int64s(std::span<const std::int64_t> values, std::span<const std::int64_t> shape);
    static Result<Tensor> booleans(std::span<const bool> values, std::span<const std::int64_t> shape);

    Tensor(Tensor&&) noexcept;
    Tensor& operator=(Tensor&&) noexcept;
    ~Tensor();

    // The runtime's element type number (1 for 32-bit floats) and the dimensions as the runtime has them.
    int element_type() const { return type_; }
    const std::vector<std::int64_t>& shape() const { return shape_; }
    // The element count of the shape (negative dimensions count as 0).
    std::size_t count() const;
    // The values when the tensor holds 32-bit floats; empty otherwise.
    std::span<const float> float_values() const;

    struct Impl;
    Impl& impl() const { return *impl_; }

private:
    friend class Session;
    friend struct TensorMaker;
    Tensor(std::unique_ptr<Impl> impl, int type, std::vector<std::int64_t> shape);
    std::unique_ptr<Impl> impl_;
    int type_ = 0;
    std::vector<std::int64_t> shape_;
};

struct NamedTensor {
    std::string_view name;
    const Tensor* tensor;
};

struct SessionSettings {
    unsigned threads = 2;
    bool memory_pattern = false;
    // The runtime's graph optimisation level; its default when absent.
    std::optional<int> optimization_level;
};

// A model loaded into the environment, released with this object.
class Session {
public:
    // Loads the model open at `model_fd` with `threads` intra-operation threads and memory patterns off.
    // Needs a successful `onnx_environment` first.
    static Result<Session> load(int model_fd, unsigned threads);
    static Result<Session> load(int model_fd, const SessionSettings& settings);

    Session(Session&&) noexcept;
    Session& operator=(Session&&) noexcept;
    ~Session();

    // Runs the model on one float input and answers the output of that name, or nothing when the model
    // has no output of that name. An output that does not hold 32-bit floats is a failure.
    Result<std::optional<FloatTensor>> run(std::string_view input, std::span<float> values,
                                           std::span<const std::int64_t> shape, std::string_view output);

    // Runs the model on the named inputs and answers the named outputs in order, each nothing when the
    // model has no output of that name. Sessions may run from several threads at once.
    Result<std::vector<std::optional<Tensor>>> run(std::span<const NamedTensor> inputs,
                                                   std::span<const std::string> outputs) const;

    struct Impl;

private:
    explicit Session(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace vx::onnx
