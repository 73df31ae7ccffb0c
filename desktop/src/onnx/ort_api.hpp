/*
 * Gives typed access to the runtime's function table. `ApiBase` answers the table for a version,
 * `Api` wraps it, and `at` reads the entry at a `Slot` and casts it to a signature from `Fn`.
 * Nothing checks that slot and signature belong together, so every call has to name a matching
 * pair. Apart from the message getter and the release functions, the entries in `Fn` answer a
 * status that is null on success and must be released otherwise.
 */
#pragma once
// The part of the ONNX Runtime C interface this program calls, declared here because no header of
// the runtime ships with it. `OrtApi` is a table of function pointers that the runtime only ever
// appends to, so each entry we use is read at its fixed position; the table of version 31 is asked for.
#include <cstddef>
#include <cstdint>

namespace vx::onnx::ort {

inline constexpr std::uint32_t kApiVersion = 31;

// Declared but never defined: the program only passes pointers to them, and the separate types let
// the compiler reject a handle given to the wrong call.
struct OrtEnv;
struct OrtStatus;
struct OrtMemoryInfo;
struct OrtSession;
struct OrtValue;
struct OrtRunOptions;
struct OrtTypeInfo;
struct OrtTensorTypeAndShapeInfo;
struct OrtSessionOptions;
struct OrtAllocator;

// The enums here are unscoped with `int` underneath, so their values convert by themselves to the
// plain `int` parameters in `Fn`.
enum LoggingLevel : int { kVerbose = 0, kInfo = 1, kWarning = 2, kError = 3, kFatal = 4 };
enum ElementType : int { kFloat = 1, kFloat16 = 10 };
enum AllocatorType : int { kDeviceAllocator = 0, kArenaAllocator = 1 };
enum MemType : int { kMemTypeDefault = 0 };

using LoggingFunction = void (*)(void* param, int severity, const char* category, const char* logid,
                                 const char* code_location, const char* message);

// Mirrors the start of the runtime's own struct, so the order of the two members must not change.
struct ApiBase {
    const void* (*GetApi)(std::uint32_t version);
    const char* (*GetVersionString)();
};
using GetApiBaseFn = const ApiBase* (*)();

// Positions in the table.
enum Slot : std::size_t {
    // Zero-based positions counted in pointers, not bytes: with 8-byte pointers, slot 9 lies 72
    // bytes into the table. A wrong number would still compile and call some other function with
    // the wrong arguments. Numbers left out are entries that have no name here.
    GetErrorCode = 1,
    GetErrorMessage = 2,
    CreateEnv = 3,
    CreateEnvWithCustomLogger = 4,
    EnableTelemetryEvents = 5,
    CreateSession = 7,
    Run = 9,
    CreateSessionOptions = 10,
    DisableMemPattern = 17,
    SetSessionGraphOptimizationLevel = 23,
    SetIntraOpNumThreads = 24,
    SessionGetOutputCount = 31,
    SessionGetOutputName = 37,
    CreateTensorAsOrtValue = 48,
    CreateTensorWithDataAsOrtValue = 49,
    GetTensorMutableData = 51,
    GetTensorElementType = 60,
    GetDimensionsCount = 61,
    GetDimensions = 62,
    GetTensorTypeAndShape = 65,
    CreateCpuMemoryInfo = 69,
    AllocatorFree = 76,
    GetAllocatorWithDefaultOptions = 78,
    // The release functions answer nothing, so they are not wrapped in `VX_ORT`; most serve as the
    // second template argument of `Owned`.
    ReleaseEnv = 92,
    ReleaseStatus = 93,
    ReleaseMemoryInfo = 94,
    ReleaseSession = 95,
    ReleaseValue = 96,
    ReleaseRunOptions = 97,
    ReleaseTypeInfo = 98,
    ReleaseTensorTypeAndShapeInfo = 99,
    ReleaseSessionOptions = 100,
};

// The type of each entry used.
struct Fn {
    using GetErrorMessage = const char* (*)(const OrtStatus*);
    using CreateEnvWithCustomLogger = OrtStatus* (*)(LoggingFunction, void*, int level, const char* logid,
                                                     OrtEnv** out);
    using EnableTelemetryEvents = OrtStatus* (*)(const OrtEnv*);
    using CreateSession = OrtStatus* (*)(const OrtEnv*, const char* model_path, const OrtSessionOptions*,
                                         OrtSession** out);
    using Run = OrtStatus* (*)(OrtSession*, const OrtRunOptions*, const char* const* input_names,
                               const OrtValue* const* inputs, std::size_t input_count, const char* const* output_names,
                               std::size_t output_count, OrtValue** outputs);
    using CreateSessionOptions = OrtStatus* (*)(OrtSessionOptions** out);
    using DisableMemPattern = OrtStatus* (*)(OrtSessionOptions*);
    using SetIntraOpNumThreads = OrtStatus* (*)(OrtSessionOptions*, int);
    using SetSessionGraphOptimizationLevel = OrtStatus* (*)(OrtSessionOptions*, int);
    using CreateTensorAsOrtValue = OrtStatus* (*)(OrtAllocator*, const std::int64_t* shape, std::size_t shape_count,
                                                  int element_type, OrtValue** out);
    using SessionGetOutputCount = OrtStatus* (*)(const OrtSession*, std::size_t* out);
    using SessionGetOutputName = OrtStatus* (*)(const OrtSession*, std::size_t index, OrtAllocator*, char** out);
    using CreateTensorWithDataAsOrtValue = OrtStatus* (*)(const OrtMemoryInfo*, void* data, std::size_t data_bytes,
                                                          const std::int64_t* shape, std::size_t shape_count,
                                                          int element_type, OrtValue** out);
    using GetTensorMutableData = OrtStatus* (*)(OrtValue*, void** out);
    using GetTensorElementType = OrtStatus* (*)(const OrtTensorTypeAndShapeInfo*, int* out);
    using GetDimensionsCount = OrtStatus* (*)(const OrtTensorTypeAndShapeInfo*, std::size_t* out);
    using GetDimensions = OrtStatus* (*)(const OrtTensorTypeAndShapeInfo*, std::int64_t* out, std::size_t count);
    using GetTensorTypeAndShape = OrtStatus* (*)(const OrtValue*, OrtTensorTypeAndShapeInfo** out);
    using CreateCpuMemoryInfo = OrtStatus* (*)(int allocator_type, int mem_type, OrtMemoryInfo** out);
    using AllocatorFree = OrtStatus* (*)(OrtAllocator*, void*);
    using GetAllocatorWithDefaultOptions = OrtStatus* (*)(OrtAllocator** out);
    // One template covers every release function, since they differ only in the handle type:
    // `Release<OrtValue>` takes an `OrtValue*`.
    template <class T>
    using Release = void (*)(T*);
};

// The table as the runtime answered it.
class Api {
public:
    // Keeps the pointer without copying the table, so the library that holds it must stay mapped
    // as long as this object is used.
    explicit Api(const void* table) : table_(static_cast<const void* const*>(table)) {}

    // `F` cannot be deduced and has to be spelled out, as in `at<Fn::Run>(Run)`.
    template <class F>
    F at(Slot slot) const {
        // The `const_cast` comes first because `reinterpret_cast` may not drop the const of the
        // entry.
        return reinterpret_cast<F>(const_cast<void*>(table_[slot]));  // NOLINT: the runtime's own table
    }

private:
    const void* const* table_;
};

}  // namespace vx::onnx::ort
