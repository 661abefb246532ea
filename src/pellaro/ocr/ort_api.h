#pragma once
// The small part of ONNX Runtime's C API that the OCR engine uses, declared here because the
// runtime ships without development headers. The API is a table of function pointers whose
// slot order is fixed across releases; only the slots named below are ever called.
#include <cstddef>
#include <cstdint>

namespace pellaro::ocr::ort {

// Opaque runtime objects.
struct Status;
struct Env;
struct Session;
struct SessionOptions;
struct RunOptions;
struct Value;
struct MemoryInfo;
struct Allocator;
struct TypeInfo;
struct TensorTypeAndShapeInfo;

using StatusPtr = Status*;

// Enumerations, with the runtime's numeric values.
enum LoggingLevel : int { kLogVerbose = 0, kLogInfo = 1, kLogWarning = 2, kLogError = 3, kLogFatal = 4 };
enum GraphOptimizationLevel : int { kOptimizeAll = 99 };
enum AllocatorType : int { kDeviceAllocator = 0, kArenaAllocator = 1 };
enum MemType : int { kMemTypeDefault = 0 };
enum ElementType : int { kElementFloat = 1 };

// The runtime's allocator interface, laid out as the runtime reads it: an allocator of ours starts
// with this. At `version` 16 the runtime reads no further member.
struct AllocatorFunctions {
  std::uint32_t version;
  void* (*alloc)(Allocator* self, std::size_t bytes);
  void (*free)(Allocator* self, void* p);
  const MemoryInfo* (*info)(const Allocator* self);
};

// What the exported entry point OrtGetApiBase returns.
struct ApiBase {
  using ApiTable = void (*const*)();
  ApiTable (*GetApi)(std::uint32_t version);
  const char* (*GetVersionString)();
};
using GetApiBaseFn = const ApiBase* (*)();
inline constexpr const char* kGetApiBaseSymbol = "OrtGetApiBase";
// Version 16 of the table holds every slot used here and is served by every later release.
inline constexpr std::uint32_t kApiVersion = 16;

// Slot numbers in the table and their signatures.
template <std::size_t Index, class Fn>
struct Slot {
  static constexpr std::size_t index = Index;
  using type = Fn;
};

using GetErrorMessage = Slot<2, const char* (*)(const Status*)>;
using CreateEnv = Slot<3, StatusPtr (*)(LoggingLevel, const char* log_id, Env** out)>;
using DisableTelemetryEvents = Slot<6, StatusPtr (*)(const Env*)>;
using CreateSession = Slot<7, StatusPtr (*)(const Env*, const char* model_path, const SessionOptions*, Session** out)>;
using Run = Slot<9, StatusPtr (*)(Session*, const RunOptions*, const char* const* input_names,
                                  const Value* const* inputs, std::size_t input_count, const char* const* output_names,
                                  std::size_t output_count, Value** outputs)>;
using CreateSessionOptions = Slot<10, StatusPtr (*)(SessionOptions** out)>;
using DisableCpuMemArena = Slot<19, StatusPtr (*)(SessionOptions*)>;
using SetSessionLogSeverityLevel = Slot<22, StatusPtr (*)(SessionOptions*, int level)>;
using SetSessionGraphOptimizationLevel = Slot<23, StatusPtr (*)(SessionOptions*, GraphOptimizationLevel)>;
using SetIntraOpNumThreads = Slot<24, StatusPtr (*)(SessionOptions*, int threads)>;
using SessionGetInputCount = Slot<30, StatusPtr (*)(const Session*, std::size_t* out)>;
using SessionGetOutputCount = Slot<31, StatusPtr (*)(const Session*, std::size_t* out)>;
using SessionGetInputTypeInfo = Slot<33, StatusPtr (*)(const Session*, std::size_t index, TypeInfo** out)>;
using SessionGetOutputTypeInfo = Slot<34, StatusPtr (*)(const Session*, std::size_t index, TypeInfo** out)>;
using SessionGetInputName = Slot<36, StatusPtr (*)(const Session*, std::size_t index, Allocator*, char** out)>;
using SessionGetOutputName = Slot<37, StatusPtr (*)(const Session*, std::size_t index, Allocator*, char** out)>;
using CreateTensorWithDataAsOrtValue =
    Slot<49, StatusPtr (*)(const MemoryInfo*, void* data, std::size_t data_bytes, const std::int64_t* shape,
                           std::size_t shape_len, ElementType, Value** out)>;
using GetTensorMutableData = Slot<51, StatusPtr (*)(Value*, void** out)>;
using CastTypeInfoToTensorInfo = Slot<55, StatusPtr (*)(const TypeInfo*, const TensorTypeAndShapeInfo** out)>;
using GetTensorElementType = Slot<60, StatusPtr (*)(const TensorTypeAndShapeInfo*, ElementType* out)>;
using GetDimensionsCount = Slot<61, StatusPtr (*)(const TensorTypeAndShapeInfo*, std::size_t* out)>;
using GetDimensions = Slot<62, StatusPtr (*)(const TensorTypeAndShapeInfo*, std::int64_t* dims, std::size_t count)>;
using GetTensorTypeAndShape = Slot<65, StatusPtr (*)(const Value*, TensorTypeAndShapeInfo** out)>;
using CreateCpuMemoryInfo = Slot<69, StatusPtr (*)(AllocatorType, MemType, MemoryInfo** out)>;
using AllocatorFree = Slot<76, StatusPtr (*)(Allocator*, void* p)>;
using GetAllocatorWithDefaultOptions = Slot<78, StatusPtr (*)(Allocator** out)>;
using ReleaseEnv = Slot<92, void (*)(Env*)>;
using ReleaseStatus = Slot<93, void (*)(Status*)>;
using ReleaseMemoryInfo = Slot<94, void (*)(MemoryInfo*)>;
using ReleaseSession = Slot<95, void (*)(Session*)>;
using ReleaseValue = Slot<96, void (*)(Value*)>;
using ReleaseTypeInfo = Slot<98, void (*)(TypeInfo*)>;
using ReleaseTensorTypeAndShapeInfo = Slot<99, void (*)(TensorTypeAndShapeInfo*)>;
using ReleaseSessionOptions = Slot<100, void (*)(SessionOptions*)>;
using AddSessionConfigEntry = Slot<130, StatusPtr (*)(SessionOptions*, const char* key, const char* value)>;
using RegisterAllocator = Slot<176, StatusPtr (*)(Env*, Allocator*)>;

}  // namespace pellaro::ocr::ort
