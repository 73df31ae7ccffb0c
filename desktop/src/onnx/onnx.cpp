/*
 * Loads the runtime library on first use, publishes one environment for the process, and runs
 * models through the runtime's function table. `onnx_environment` has to succeed first: it fills
 * `g_api` and then stores `g_env`, and `Session::load` refuses to work until it sees that pointer.
 * Runtime handles are held by `Owned` pointers, and a call that answers a status goes through
 * `failed`, mostly by way of `VX_ORT`, which turns an error into a `CommandFailure`. One
 * `Session::run` copies its answer into host memory, while the other hands back `Tensor`s that
 * still live in the runtime and can be fed to a further run.
 */
#include "desktop/src/onnx/onnx.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/log/log.hpp"
#include "desktop/src/onnx/ort_api.hpp"
#include "platform/library/library.hpp"
#include "platform/process/owned_thread.hpp"

namespace vx::onnx {
namespace {

using namespace ort;

// Set once, under the creation lock, before the environment is published; read freely afterwards.
std::optional<Api> g_api;
std::optional<platform::library::Library> g_library;
// Null until the environment is ready. The release store pairs with the acquire loads, so a thread
// that sees the pointer also sees the filled `g_api`.
std::atomic<OrtEnv*> g_env{nullptr};
// Set once the library is mapped; it stays mapped until the process ends.
std::atomic<bool> g_loaded{false};
std::mutex g_creation;

// Must not be called before `load_runtime` has succeeded, since the optional is dereferenced
// unchecked.
const Api& api() { return *g_api; }

// The release slot is part of the type, so each `Owned` alias is tied to one release function and
// the pointer stores no deleter state.
template <class T, Slot release>
struct Releaser {
    void operator()(T* handle) const {
        if (handle) api().at<Fn::Release<T>>(release)(handle);
    }
};
template <class T, Slot release>
using Owned = std::unique_ptr<T, Releaser<T, release>>;

using StatusOwner = Owned<OrtStatus, ReleaseStatus>;
using OptionsOwner = Owned<OrtSessionOptions, ReleaseSessionOptions>;
using SessionOwner = Owned<OrtSession, ReleaseSession>;
using ValueOwner = Owned<OrtValue, ReleaseValue>;
using MemoryInfoOwner = Owned<OrtMemoryInfo, ReleaseMemoryInfo>;
using ShapeInfoOwner = Owned<OrtTensorTypeAndShapeInfo, ReleaseTensorTypeAndShapeInfo>;

// Nothing when the call succeeded, else its error as this program's failure (the status released).
std::optional<CommandFailure> failed(OrtStatus* status) {
    if (!status) return std::nullopt;
    // The message belongs to the status, so the status has to live until `model_run_error` has
    // formatted the text into its own string. `owned` releases it after the return value is built.
    StatusOwner owned(status);
    const char* text = api().at<Fn::GetErrorMessage>(GetErrorMessage)(status);
    return model_run_error(text ? text : "");
}

// Returns from the enclosing function on an error, so it fits only functions that answer a
// `Result`. The `do`/`while` wrapper makes it a single statement, which the unbraced `if`s in
// `Session::load` rely on.
#define VX_ORT(call)                                                                       \
    do {                                                                                   \
        if (auto vx_ort_failure_ = failed(call)) return std::unexpected(*vx_ort_failure_); \
    } while (false)

// Runtime messages of warning and above go to our log; the runtime drops the rest itself.
void log_runtime_message(void*, int severity, const char* category, const char*, const char*, const char* message) {
    const auto logger = log::get(kLogTarget);
    const auto text = fmt::format("onnx runtime [{}]: {}", category ? category : "", message ? message : "");
    // Levels 3 and 4 (error and fatal) are logged as errors, level 2 as a warning.
    if (severity >= kError) logger->error("{}", text);
    else logger->warn("{}", text);
}

Result<void> load_runtime(const OpenRuntime& open_runtime) {
    // A library that loaded before a failed environment creation is kept, so the next attempt goes
    // straight to creating the environment without opening the file again.
    if (g_api) return {};
    auto file = open_runtime();
    if (!file) {
        // A file that is not the expected one keeps its own kind, so the page offers the download
        // again; a missing or unreadable library is the runtime's failure like any other.
        if (file.error().kind == FailureKind::verify) return std::unexpected(file.error());
        return std::unexpected(model_run_error(file.error().message));
    }
    auto library = platform::library::load_from_fd(std::move(*file));
    if (!library) return std::unexpected(model_run_error(library.error()));
    auto get_base = reinterpret_cast<GetApiBaseFn>(library->symbol("OrtGetApiBase"));
    if (!get_base) return std::unexpected(model_run_error("the runtime library has no OrtGetApiBase"));
    const ApiBase* base = get_base();
    // The runtime answers null for an interface version it does not know, as a library older than
    // `kApiVersion` would. The error then names the library's own version, or "?" when that cannot
    // be asked.
    const void* table = base ? base->GetApi(kApiVersion) : nullptr;
    if (!table) {
        const char* version = base && base->GetVersionString ? base->GetVersionString() : "?";
        return std::unexpected(
            model_run_error(fmt::format("ONNX Runtime {} does not offer interface version {}", version, kApiVersion)));
    }
    // The globals are set only once the table is in hand. A failure above leaves `g_api` empty,
    // and the next call starts over with `open_runtime`.
    g_library = *library;
    g_api.emplace(table);
    g_loaded.store(true, std::memory_order_release);
    return {};
}

}  // namespace

CommandFailure model_run_error(std::string_view text) {
    return failure(FailureKind::capture, fmt::format("the on-device model could not run ({})", text));
}

// Checks `g_env` twice: without the lock, so that later calls cost one atomic load, and again
// under it, because another thread may have created the environment while this one waited. Any
// failure leaves `g_env` null, so a later call may try again.
Result<void> onnx_environment(const OpenRuntime& open_runtime) {
    if (g_env.load(std::memory_order_acquire)) return {};
    const std::lock_guard lock(g_creation);
    if (g_env.load(std::memory_order_acquire)) return {};
    const auto started = std::chrono::steady_clock::now();
    VX_TRY_VOID(load_runtime(open_runtime));
    OrtEnv* env = nullptr;
    VX_ORT(api().at<Fn::CreateEnvWithCustomLogger>(CreateEnvWithCustomLogger)(log_runtime_message, nullptr, kWarning,
                                                                              "vestrolux", &env));
    // `env` is still a bare pointer here, so this failure path has to release it by hand.
    if (auto telemetry = failed(api().at<Fn::EnableTelemetryEvents>(EnableTelemetryEvents)(env))) {
        api().at<Fn::Release<OrtEnv>>(ReleaseEnv)(env);
        return std::unexpected(*telemetry);
    }
    const auto logger = log::get(kLogTarget);
    if (logger->should_log(spdlog::level::info)) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        logger->info("onnx: runtime loaded in {} ms", elapsed.count());
    }
    // Stored last: from here on other threads pass the check at the top without taking the lock.
    g_env.store(env, std::memory_order_release);
    return {};
}

// Can be true while there is no environment yet, because the flag is set when the library is
// loaded, before the environment is created.
bool runtime_loaded() { return g_loaded.load(std::memory_order_acquire); }

// The halving is integer division and the bounds apply afterwards: 1 processor gives 0 and so 2
// threads, 6 give 3, and 32 give 16 and so 8.
unsigned threads_for_cpus(unsigned cpus) { return std::clamp(cpus / 2, 2u, 8u); }

unsigned model_threads() { return threads_for_cpus(platform::process::usable_cores()); }

MemoryMb process_memory_mb() {
    std::ifstream status("/proc/self/status");
    MemoryMb memory;
    // Lines such as "VmRSS:	  123456 kB".
    const auto kib_of = [](const std::string& line) -> std::uint64_t {
        // `stoull` stops at the first character that is not a digit, so the unit after the number
        // does no harm. For the line above it answers 123456, which the shift by 10 turns into 120
        // MiB.
        const auto digits = line.find_first_of("0123456789");
        return digits == std::string::npos ? 0 : std::stoull(line.substr(digits));
    };
    // When the file cannot be opened the first `getline` fails, and both figures keep their zeros.
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) memory.now = kib_of(line) >> 10;
        if (line.starts_with("VmHWM:")) memory.peak = kib_of(line) >> 10;
    }
    return memory;
}

struct Session::Impl {
    SessionOwner session;
    // The model's output names, read once at load. Both `run` methods look here before asking the
    // runtime for an output.
    std::vector<std::string> outputs;
};

Session::Session(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The moves and the destructor are defined here because `unique_ptr` needs the complete `Impl` to
// destroy it, and the header only declares that type.
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;
Session::~Session() = default;

Result<Session> Session::load(int model_fd, unsigned threads) {
    return load(model_fd, SessionSettings{.threads = threads, .memory_pattern = false, .optimization_level = {}});
}

Result<Session> Session::load(int model_fd, const SessionSettings& settings) {
    // Also guards the `api()` calls below: a non-null environment means the function table is set.
    OrtEnv* env = g_env.load(std::memory_order_acquire);
    if (!env) return std::unexpected(model_run_error("the runtime is not loaded"));
    OrtSessionOptions* raw_options = nullptr;
    VX_ORT(api().at<Fn::CreateSessionOptions>(CreateSessionOptions)(&raw_options));
    const OptionsOwner options(raw_options);
    VX_ORT(api().at<Fn::SetIntraOpNumThreads>(SetIntraOpNumThreads)(options.get(), static_cast<int>(settings.threads)));
    if (!settings.memory_pattern) VX_ORT(api().at<Fn::DisableMemPattern>(DisableMemPattern)(options.get()));
    if (settings.optimization_level)
        VX_ORT(api().at<Fn::SetSessionGraphOptimizationLevel>(SetSessionGraphOptimizationLevel)(
            options.get(), *settings.optimization_level));
    // The runtime takes a path, so the descriptor is passed as one, for example "/proc/self/fd/12"
    // for descriptor 12. This reaches the file that is already open even if its name has since
    // been moved or replaced. `model_fd` must stay open until `CreateSession` returns.
    const std::string path = fmt::format("/proc/self/fd/{}", model_fd);
    OrtSession* raw_session = nullptr;
    VX_ORT(api().at<Fn::CreateSession>(CreateSession)(env, path.c_str(), options.get(), &raw_session));
    auto impl = std::make_unique<Impl>();
    // Owned before the names are read, so that a failure in the queries below releases the
    // session.
    impl->session.reset(raw_session);

    // Asking for an output the model lacks fails inside Run with a text of the runtime's; knowing the
    // names first lets the caller say which answer is missing.
    std::size_t count = 0;
    VX_ORT(api().at<Fn::SessionGetOutputCount>(SessionGetOutputCount)(raw_session, &count));
    OrtAllocator* allocator = nullptr;
    VX_ORT(api().at<Fn::GetAllocatorWithDefaultOptions>(GetAllocatorWithDefaultOptions)(&allocator));
    for (std::size_t i = 0; i < count; ++i) {
        char* name = nullptr;
        VX_ORT(api().at<Fn::SessionGetOutputName>(SessionGetOutputName)(raw_session, i, allocator, &name));
        // Copied into a string of our own, because the runtime's buffer goes back to the allocator
        // it came from right after.
        impl->outputs.emplace_back(name);
        if (auto freed = failed(api().at<Fn::AllocatorFree>(AllocatorFree)(allocator, name)))
            return std::unexpected(*freed);
    }
    return Session(std::move(impl));
}

Result<std::optional<FloatTensor>> Session::run(std::string_view input, std::span<float> values,
                                                std::span<const std::int64_t> shape, std::string_view output) {
    if (std::ranges::find(impl_->outputs, output) == impl_->outputs.end()) return std::nullopt;
    OrtMemoryInfo* raw_memory = nullptr;
    VX_ORT(api().at<Fn::CreateCpuMemoryInfo>(CreateCpuMemoryInfo)(kArenaAllocator, kMemTypeDefault, &raw_memory));
    const MemoryInfoOwner memory(raw_memory);
    OrtValue* raw_input = nullptr;
    // The tensor uses the caller's buffer in place, without a copy, so `values` must stay alive
    // and unchanged until the run is over. The length is given in bytes, not in elements.
    VX_ORT(api().at<Fn::CreateTensorWithDataAsOrtValue>(CreateTensorWithDataAsOrtValue)(
        memory.get(), values.data(), values.size_bytes(), shape.data(), shape.size(), kFloat, &raw_input));
    const ValueOwner input_value(raw_input);

    // A `string_view` need not end in a zero byte, which the C interface expects, so both names
    // are copied.
    const std::string input_name(input);
    const std::string output_name(output);
    const char* input_names[] = {input_name.c_str()};
    const char* output_names[] = {output_name.c_str()};
    const OrtValue* inputs[] = {input_value.get()};
    // A null output pointer asks the runtime to allocate the result itself; `output_value` then
    // owns it.
    OrtValue* raw_output = nullptr;
    VX_ORT(api().at<Fn::Run>(Run)(impl_->session.get(), nullptr, input_names, inputs, 1, output_names, 1, &raw_output));
    const ValueOwner output_value(raw_output);

    OrtTensorTypeAndShapeInfo* raw_info = nullptr;
    VX_ORT(api().at<Fn::GetTensorTypeAndShape>(GetTensorTypeAndShape)(raw_output, &raw_info));
    const ShapeInfoOwner info(raw_info);
    int type = 0;
    VX_ORT(api().at<Fn::GetTensorElementType>(GetTensorElementType)(info.get(), &type));
    // Reading another element type as floats would read past the tensor's end.
    if (type != kFloat) return std::unexpected(model_run_error(fmt::format("{} is not 32-bit floats", output)));
    std::size_t rank = 0;
    VX_ORT(api().at<Fn::GetDimensionsCount>(GetDimensionsCount)(info.get(), &rank));
    FloatTensor tensor;
    tensor.shape.resize(rank);
    VX_ORT(api().at<Fn::GetDimensions>(GetDimensions)(info.get(), tensor.shape.data(), rank));
    // Starting from 1 gives a scalar, which has no dimensions, one element. A shape of {1, 3, 4}
    // gives 12, and a dimension of zero or below makes the count 0.
    std::size_t count = 1;
    for (const auto dimension : tensor.shape) count *= static_cast<std::size_t>(std::max<std::int64_t>(dimension, 0));
    void* data = nullptr;
    VX_ORT(api().at<Fn::GetTensorMutableData>(GetTensorMutableData)(raw_output, &data));
    const auto* floats = static_cast<const float*>(data);
    // Copied out because the data belongs to `output_value`, which is released on return.
    tensor.values.assign(floats, floats + count);
    return tensor;
}

struct Tensor::Impl {
    ValueOwner value;
};

Tensor::Tensor(std::unique_ptr<Impl> impl, int type, std::vector<std::int64_t> shape)
    : impl_(std::move(impl)), type_(type), shape_(std::move(shape)) {}
Tensor::Tensor(Tensor&&) noexcept = default;
Tensor& Tensor::operator=(Tensor&&) noexcept = default;
Tensor::~Tensor() = default;

std::size_t Tensor::count() const {
    std::size_t count = 1;
    for (const auto dimension : shape_) count *= static_cast<std::size_t>(std::max<std::int64_t>(dimension, 0));
    return count;
}

// The span points into the runtime's own buffer, so it is valid only while this tensor lives. A
// runtime error is answered with an empty span, just like another element type.
std::span<const float> Tensor::float_values() const {
    if (type_ != kFloat) return {};
    void* data = nullptr;
    if (failed(api().at<Fn::GetTensorMutableData>(GetTensorMutableData)(impl_->value.get(), &data)) || !data) return {};
    return {static_cast<const float*>(data), count()};
}

namespace {

// The element type and dimensions of a value, as the runtime reports them.
Result<std::pair<int, std::vector<std::int64_t>>> describe(const OrtValue* value) {
    OrtTensorTypeAndShapeInfo* raw_info = nullptr;
    VX_ORT(api().at<Fn::GetTensorTypeAndShape>(GetTensorTypeAndShape)(value, &raw_info));
    const ShapeInfoOwner info(raw_info);
    int type = 0;
    VX_ORT(api().at<Fn::GetTensorElementType>(GetTensorElementType)(info.get(), &type));
    std::size_t rank = 0;
    VX_ORT(api().at<Fn::GetDimensionsCount>(GetDimensionsCount)(info.get(), &rank));
    std::vector<std::int64_t> shape(rank);
    VX_ORT(api().at<Fn::GetDimensions>(GetDimensions)(info.get(), shape.data(), rank));
    return std::pair{type, std::move(shape)};
}

// A runtime-allocated tensor filled with a copy of the host values.
template <class T>
Result<Tensor> make_tensor(std::span<const T> values, std::span<const std::int64_t> shape, int type,
                           Result<Tensor> (*wrap)(OrtValue*)) {
    std::size_t count = 1;
    for (const auto dimension : shape) count *= static_cast<std::size_t>(std::max<std::int64_t>(dimension, 0));
    // Checked before anything is allocated, since the copy below writes `values.size()` elements
    // into a buffer sized by the shape. With shape {2, 3}, six values pass and five fail with "5
    // values for a tensor of 6".
    if (count != values.size())
        return std::unexpected(model_run_error(fmt::format("{} values for a tensor of {}", values.size(), count)));
    OrtAllocator* allocator = nullptr;
    VX_ORT(api().at<Fn::GetAllocatorWithDefaultOptions>(GetAllocatorWithDefaultOptions)(&allocator));
    OrtValue* raw = nullptr;
    VX_ORT(api().at<Fn::CreateTensorAsOrtValue>(CreateTensorAsOrtValue)(allocator, shape.data(), shape.size(), type,
                                                                        &raw));
    // `wrap` takes ownership of `raw`, so any later failure releases it through `tensor`. The bare
    // pointer stays usable below because `tensor` is still alive.
    auto tensor = VX_TRY(wrap(raw));
    if (!values.empty()) {
        void* data = nullptr;
        VX_ORT(api().at<Fn::GetTensorMutableData>(GetTensorMutableData)(raw, &data));
        // `T` has to match the element type number passed as `type`; the callers below pair them.
        std::copy(values.begin(), values.end(), static_cast<T*>(data));
    }
    return tensor;
}

}  // namespace

// A friend of `Tensor`, so it can reach the private constructor. `make_tensor` gets `wrap` as a
// function pointer because this struct is defined after it.
struct TensorMaker {
    static Result<Tensor> wrap(OrtValue* raw) {
        auto impl = std::make_unique<Tensor::Impl>();
        // Takes ownership before `describe` can fail, so the value is released on either path.
        impl->value.reset(raw);
        auto [type, shape] = VX_TRY(describe(raw));
        return Tensor(std::move(impl), type, std::move(shape));
    }
};

Result<Tensor> Tensor::floats(std::span<const float> values, std::span<const std::int64_t> shape) {
    return make_tensor(values, shape, kFloat, &TensorMaker::wrap);
}

Result<Tensor> Tensor::int64s(std::span<const std::int64_t> values, std::span<const std::int64_t> shape) {
    return make_tensor(values, shape, static_cast<int>(Type::int64), &TensorMaker::wrap);
}

Result<Tensor> Tensor::booleans(std::span<const bool> values, std::span<const std::int64_t> shape) {
    return make_tensor(values, shape, static_cast<int>(Type::boolean), &TensorMaker::wrap);
}

Result<std::vector<std::optional<Tensor>>> Session::run(std::span<const NamedTensor> inputs,
                                                        std::span<const std::string> outputs) const {
    std::vector<const char*> input_names;
    std::vector<const OrtValue*> input_values;
    std::vector<std::string> input_texts;
    input_names.reserve(inputs.size());
    input_values.reserve(inputs.size());
    // Reserved so that the strings never move: a short string keeps its characters inside the
    // object, and a reallocation would invalidate its `c_str()`.
    input_texts.reserve(inputs.size());
    for (const auto& [name, tensor] : inputs) {
        input_texts.emplace_back(name);
        // Only borrowed: the caller's tensors must outlive the run.
        input_values.push_back(tensor->impl().value.get());
    }
    for (const auto& text : input_texts) input_names.push_back(text.c_str());
    // Only the outputs the model has are asked for; the others answer nothing.
    std::vector<const char*> output_names;
    // Maps each requested name back to its place in `outputs`. If the second of three names is
    // unknown to the model, this holds 0 and 2, and `answered[1]` stays empty.
    std::vector<std::size_t> asked;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (std::ranges::find(impl_->outputs, outputs[i]) == impl_->outputs.end()) continue;
        output_names.push_back(outputs[i].c_str());
        asked.push_back(i);
    }
    std::vector<std::optional<Tensor>> answered(outputs.size());
    // With no known output to ask for, the model is not run at all.
    if (output_names.empty()) return answered;
    std::vector<OrtValue*> raw_outputs(output_names.size(), nullptr);
    // The status is kept rather than passed to `VX_ORT`, whose early return would skip taking
    // ownership of any output already written.
    const auto status =
        api().at<Fn::Run>(Run)(impl_->session.get(), nullptr, input_names.data(), input_values.data(),
                               input_values.size(), output_names.data(), output_names.size(), raw_outputs.data());
    std::vector<ValueOwner> owners;
    owners.reserve(raw_outputs.size());
    for (auto* raw : raw_outputs) owners.emplace_back(raw);
    if (auto problem = failed(status)) return std::unexpected(*problem);
    // Ownership passes to `wrap` one output at a time. If one fails, the rest are still released
    // by `owners`.
    for (std::size_t k = 0; k < asked.size(); ++k) answered[asked[k]] = VX_TRY(TensorMaker::wrap(owners[k].release()));
    return answered;
}

}  // namespace vx::onnx
