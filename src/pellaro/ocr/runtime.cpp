/*
 * Opens ONNX Runtime with dlopen, sets up one environment whose CPU buffers come from a pool, and
 * runs models with one input and one output on it. The Runtime constructor fetches the library's
 * function table, and the later calls go through it: fn picks an entry, check turns a failed
 * status into an exception, and handle pairs a returned object with its release function. A
 * Session shares ownership of its Runtime, so the environment and the pool outlive the session.
 * Session::run reads the caller's floats in place and returns a Tensor that owns the runtime's
 * output value.
 */
#include "pellaro/ocr/runtime.h"

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace pellaro::ocr {

void disable_telemetry() {
  constexpr const char* variable = "ORT_DISABLE_TELEMETRY";
  // Only the exact text "1" counts as on, so an unset variable, "0" or "true" is overwritten. When
  // it is already "1" nothing is written, which matters once other threads exist, since setenv
  // must not race with getenv.
  if (const char* value = std::getenv(variable); value == nullptr || std::string_view(value) != "1")
    ::setenv(variable, "1", 1);
}

namespace {

// Freed large buffers kept for later runs. Keeping more clears fewer pages but raises the peak
// memory of a scan by as much; with the buffers mapped in huge pages, a little gives most of
// the gain.
constexpr std::size_t kKeptBuffers = std::size_t{32} << 20;

}  // namespace

// Called back from the runtime, so no exception may leave it: a failed allocation is reported as
// null instead.
void* Runtime::pool_alloc(ort::Allocator* self, std::size_t bytes) noexcept {
  try {
    // The runtime hands back the pointer given to RegisterAllocator, which is really a
    // BufferSource. The cast holds only while `functions` stays the first member of that struct.
    return reinterpret_cast<BufferSource*>(self)->pool->allocate(bytes);
  } catch (...) {
    return nullptr;
  }
}

void Runtime::pool_free(ort::Allocator* self, void* p) noexcept {
  reinterpret_cast<BufferSource*>(self)->pool->release(p);
}

const ort::MemoryInfo* Runtime::pool_info_of(const ort::Allocator* self) noexcept {
  return reinterpret_cast<const BufferSource*>(self)->info;
}

std::shared_ptr<const Runtime> Runtime::load(const std::string& library_path) {
  return std::make_shared<const Runtime>(library_path);
}

Runtime::Runtime(const std::string& library_path) {
  const auto fail = [&](const std::string& why) {
    return std::runtime_error("No se pudo cargar la biblioteca de OCR " + library_path + ": " + why);
  };
  disable_telemetry();
  // Never unloaded: the runtime keeps threads and static state that must outlive any handle.
  library_.reset(dlopen(library_path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
  if (!library_) {
    const char* err = dlerror();
    throw fail(err != nullptr ? err : "dlopen");
  }
  const auto get_base = reinterpret_cast<ort::GetApiBaseFn>(dlsym(library_.get(), ort::kGetApiBaseSymbol));
  // The file opened as a shared library but lacks the entry point, so it is some other library.
  if (get_base == nullptr) throw fail("no es ONNX Runtime");
  base_ = get_base();
  // GetApi gives null when the library does not support the requested API version, typically
  // because it is older than the headers.
  table_ = base_ != nullptr ? base_->GetApi(ort::kApiVersion) : nullptr;
  if (table_ == nullptr) throw fail("versión de ONNX Runtime no compatible");
  // Failures from here on are rethrown with the library's path in front; members already built are
  // destroyed as the constructor unwinds.
  try {
    pool_ = std::make_unique<detail::Pool>(kKeptBuffers);
    ort::MemoryInfo* pool_info = nullptr;
    check(fn<ort::CreateCpuMemoryInfo>()(ort::kDeviceAllocator, ort::kMemTypeDefault, &pool_info));
    pool_info_ = handle<ort::MemoryInfo, ort::ReleaseMemoryInfo>(pool_info);
    // BufferSource stores plain pointers to the pool and its memory info, so both must exist first
    // and stay in place as long as it does.
    buffers_ = std::make_unique<BufferSource>(
        BufferSource{{ort::kApiVersion, &pool_alloc, &pool_free, &pool_info_of}, pool_.get(), pool_info_.get()});
    ort::Env* env = nullptr;
    check(fn<ort::CreateEnv>()(ort::kLogError, "pellaro", &env));
    env_ = handle<ort::Env, ort::ReleaseEnv>(env);
    check(fn<ort::DisableTelemetryEvents>()(env));
    // Registering only offers the allocator to sessions; each one opts in through the
    // "session.use_env_allocators" entry set in the Session constructor.
    check(fn<ort::RegisterAllocator>()(env, reinterpret_cast<ort::Allocator*>(buffers_.get())));
    ort::MemoryInfo* memory = nullptr;
    // Allocates no tensor memory: this only describes where the caller's input buffers live when
    // Session::run wraps them.
    check(fn<ort::CreateCpuMemoryInfo>()(ort::kArenaAllocator, ort::kMemTypeDefault, &memory));
    memory_ = handle<ort::MemoryInfo, ort::ReleaseMemoryInfo>(memory);
  } catch (const std::exception& e) {
    throw fail(e.what());
  }
}

// With RTLD_NODELETE this gives up the handle but leaves the library mapped, so function pointers
// taken from it stay valid.
void Runtime::Closer::operator()(void* library) const { dlclose(library); }

std::string Runtime::version() const { return base_->GetVersionString(); }

// A null status means success. An error status is owned before its message is read, and the
// message belongs to the status, so the exception copies the text before unwinding releases it.
void Runtime::check(ort::StatusPtr status) const {
  if (status == nullptr) return;
  const Handle<ort::Status> owned = handle<ort::Status, ort::ReleaseStatus>(status);
  const char* message = fn<ort::GetErrorMessage>()(status);
  throw std::runtime_error(message != nullptr ? message : "ONNX Runtime");
}

namespace {

// Copies a name the runtime allocated and frees the original with the same allocator. A null name
// gives an empty string and frees nothing.
std::string take_name(const Runtime& rt, ort::Allocator* allocator, char* name) {
  std::string out = name != nullptr ? name : "";
  if (name != nullptr) rt.check(rt.fn<ort::AllocatorFree>()(allocator, name));
  return out;
}

// Asks for the rank first so the vector has room for the second call: a rank of 4 gives 4 entries,
// a scalar gives an empty vector.
std::vector<std::int64_t> dimensions(const Runtime& rt, const ort::TensorTypeAndShapeInfo* info) {
  std::size_t count = 0;
  rt.check(rt.fn<ort::GetDimensionsCount>()(info, &count));
  std::vector<std::int64_t> dims(count);
  rt.check(rt.fn<ort::GetDimensions>()(info, dims.data(), count));
  return dims;
}

}  // namespace

Session::Session(std::shared_ptr<const Runtime> runtime, const std::string& model_path, int threads)
    : runtime_(std::move(runtime)) {
  const Runtime& rt = *runtime_;
  try {
    ort::SessionOptions* raw_options = nullptr;
    rt.check(rt.fn<ort::CreateSessionOptions>()(&raw_options));
    // The options are needed only until CreateSession returns; the handle releases them at the end
    // of the block, also when a later check throws.
    const auto options = rt.handle<ort::SessionOptions, ort::ReleaseSessionOptions>(raw_options);
    rt.check(rt.fn<ort::SetSessionGraphOptimizationLevel>()(options.get(), ort::kOptimizeAll));
    // Buffers from the runtime's pool (see detail::Pool), which keeps far less than an arena.
    rt.check(rt.fn<ort::DisableCpuMemArena>()(options.get()));
    rt.check(rt.fn<ort::AddSessionConfigEntry>()(options.get(), "session.use_env_allocators", "1"));
    rt.check(rt.fn<ort::SetSessionLogSeverityLevel>()(options.get(), ort::kLogError));
    rt.check(rt.fn<ort::SetIntraOpNumThreads>()(options.get(), threads));
    // Pool threads spin briefly between the operators of a run: waking them from sleep before
    // each operator made a detection a tenth slower, overlapping runs included.
    rt.check(rt.fn<ort::AddSessionConfigEntry>()(options.get(), "session.intra_op.allow_spinning", "1"));

    ort::Session* raw_session = nullptr;
    rt.check(rt.fn<ort::CreateSession>()(rt.env(), model_path.c_str(), options.get(), &raw_session));
    session_ = rt.handle<ort::Session, ort::ReleaseSession>(raw_session);

    std::size_t inputs = 0;
    std::size_t outputs = 0;
    rt.check(rt.fn<ort::SessionGetInputCount>()(session_.get(), &inputs));
    rt.check(rt.fn<ort::SessionGetOutputCount>()(session_.get(), &outputs));
    // `run` passes exactly one name each way and the shape queries look at index 0 only, so other
    // models are refused here.
    if (inputs != 1 || outputs != 1) throw std::runtime_error("se esperaba una entrada y una salida");

    ort::Allocator* allocator = nullptr;
    // The default allocator belongs to the runtime and is not released here; it is kept at hand
    // because take_name must free both names through it.
    rt.check(rt.fn<ort::GetAllocatorWithDefaultOptions>()(&allocator));
    char* name = nullptr;
    rt.check(rt.fn<ort::SessionGetInputName>()(session_.get(), 0, allocator, &name));
    input_name_ = take_name(rt, allocator, name);
    name = nullptr;
    rt.check(rt.fn<ort::SessionGetOutputName>()(session_.get(), 0, allocator, &name));
    output_name_ = take_name(rt, allocator, name);
  } catch (const std::exception& e) {
    throw std::runtime_error("No se pudo cargar el modelo de OCR " + model_path + ": " + e.what());
  }
}

// Besides giving the shape, this is where the element type is checked, so a model with other than
// float32 values throws when its shape is asked for.
std::vector<std::int64_t> Session::declared_shape(bool input) const {
  const Runtime& rt = *runtime_;
  ort::TypeInfo* raw = nullptr;
  if (input) {
    rt.check(rt.fn<ort::SessionGetInputTypeInfo>()(session_.get(), 0, &raw));
  } else {
    rt.check(rt.fn<ort::SessionGetOutputTypeInfo>()(session_.get(), 0, &raw));
  }
  const auto type_info = rt.handle<ort::TypeInfo, ort::ReleaseTypeInfo>(raw);
  const ort::TensorTypeAndShapeInfo* info = nullptr;  // owned by type_info
  rt.check(rt.fn<ort::CastTypeInfoToTensorInfo>()(type_info.get(), &info));
  // The cast reports success with a null result for types that are not tensors, such as sequences
  // or maps, so check alone does not catch them.
  if (info == nullptr) throw std::runtime_error("el modelo no usa tensores");
  ort::ElementType type{};
  rt.check(rt.fn<ort::GetTensorElementType>()(info, &type));
  if (type != ort::kElementFloat) throw std::runtime_error("el modelo no usa float32");
  return dimensions(rt, info);
}

std::vector<std::int64_t> Session::input_shape() const { return declared_shape(true); }
std::vector<std::int64_t> Session::output_shape() const { return declared_shape(false); }

// The input tensor borrows the vector's memory, so the vector must stay alive and unchanged until
// Run returns. For a shape of {1, 3, 48, 320} it must hold 46080 floats, passed as 184320 bytes.
Tensor Session::run(const std::vector<float>& input, const std::vector<std::int64_t>& shape) const {
  const Runtime& rt = *runtime_;
  ort::Value* raw_input = nullptr;
  // The runtime only reads an input tensor, whatever the constness of its data pointer.
  rt.check(rt.fn<ort::CreateTensorWithDataAsOrtValue>()(rt.cpu_memory(), const_cast<float*>(input.data()),
                                                        input.size() * sizeof(float), shape.data(), shape.size(),
                                                        ort::kElementFloat, &raw_input));
  const auto input_value = rt.handle<ort::Value, ort::ReleaseValue>(raw_input);

  const char* input_names[] = {input_name_.c_str()};
  const char* output_names[] = {output_name_.c_str()};
  const ort::Value* inputs[] = {input_value.get()};
  // Left null so that the runtime allocates the output itself, whatever its size turns out to be.
  ort::Value* output = nullptr;
  rt.check(rt.fn<ort::Run>()(session_.get(), nullptr, input_names, inputs, 1, output_names, 1, &output));

  Tensor out;
  // Owned before the remaining queries, so that a throw from any of them still releases the value.
  out.value_ = rt.handle<ort::Value, ort::ReleaseValue>(output);
  ort::TensorTypeAndShapeInfo* raw_info = nullptr;
  rt.check(rt.fn<ort::GetTensorTypeAndShape>()(output, &raw_info));
  const auto info = rt.handle<ort::TensorTypeAndShapeInfo, ort::ReleaseTensorTypeAndShapeInfo>(raw_info);
  out.shape_ = dimensions(rt, info.get());
  void* data = nullptr;
  rt.check(rt.fn<ort::GetTensorMutableData>()(output, &data));
  // Points into the value held by value_ rather than to a copy, so it is valid only while that
  // Tensor, or the one it was moved into, lives.
  out.data_ = static_cast<const float*>(data);
  return out;
}

}  // namespace pellaro::ocr
