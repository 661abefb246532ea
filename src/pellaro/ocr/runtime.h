#pragma once
// ONNX Runtime loaded at run time: the library, its environment and model sessions, with every
// failure turned into an exception carrying the runtime's own message.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pellaro/ocr/detail/pool.h"
#include "pellaro/ocr/ort_api.h"

namespace pellaro::ocr {

template <class T>
struct Releaser {
  void (*release)(T*) = nullptr;
  void operator()(T* p) const {
    if (p != nullptr && release != nullptr) release(p);
  }
};
template <class T>
using Handle = std::unique_ptr<T, Releaser<T>>;

// The runtime's telemetry keeps a queue on disk (under the user's cache folder) and a log in the
// temporary folder; it reads this switch from the environment only while it initialises. The
// program calls this first thing, before any thread runs; loading a runtime calls it again for
// library users that did not (it writes the environment only when the switch is not yet on).
void disable_telemetry();

class Runtime {
 public:
  // Opens the shared library and creates the environment (logging errors only).
  // Throws std::runtime_error naming the library when either fails.
  static std::shared_ptr<const Runtime> load(const std::string& library_path);
  explicit Runtime(const std::string& library_path);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  std::string version() const;

  template <class S>
  typename S::type fn() const {
    return reinterpret_cast<typename S::type>(table_[S::index]);
  }
  // Throws the status's message (and releases the status) when it is an error.
  void check(ort::StatusPtr status) const;
  template <class T, class S>
  Handle<T> handle(T* p) const {
    return Handle<T>(p, Releaser<T>{fn<S>()});
  }

  ort::Env* env() const { return env_.get(); }
  const ort::MemoryInfo* cpu_memory() const { return memory_.get(); }
  const detail::Pool& buffers() const { return *pool_; }

 private:
  struct Closer {
    void operator()(void* library) const;
  };
  std::unique_ptr<void, Closer> library_;
  const ort::ApiBase* base_ = nullptr;
  ort::ApiBase::ApiTable table_ = nullptr;
  // What the runtime is given as its CPU allocator: starts with the functions it calls.
  static void* pool_alloc(ort::Allocator* self, std::size_t bytes) noexcept;
  static void pool_free(ort::Allocator* self, void* p) noexcept;
  static const ort::MemoryInfo* pool_info_of(const ort::Allocator* self) noexcept;
  struct BufferSource {
    ort::AllocatorFunctions functions;
    detail::Pool* pool;
    const ort::MemoryInfo* info;
  };
  // Before the environment, which holds on to them until it goes.
  std::unique_ptr<detail::Pool> pool_;
  Handle<ort::MemoryInfo> pool_info_;
  std::unique_ptr<BufferSource> buffers_;
  Handle<ort::Env> env_;
  Handle<ort::MemoryInfo> memory_;
};

// A float32 tensor the runtime produced; released when this goes.
class Tensor {
 public:
  const float* data() const { return data_; }
  const std::vector<std::int64_t>& shape() const { return shape_; }

 private:
  friend class Session;
  Handle<ort::Value> value_;
  const float* data_ = nullptr;
  std::vector<std::int64_t> shape_;
};

// One model with one float32 input and one float32 output. `run` may be called from several
// threads at once: the runtime allows concurrent runs on a session and nothing here changes.
class Session {
 public:
  // Throws std::runtime_error naming the model file when it cannot be loaded. Its buffers come
  // from the runtime's pool.
  Session(std::shared_ptr<const Runtime> runtime, const std::string& model_path, int threads);

  // Declared shapes (-1 for a dynamic dimension).
  std::vector<std::int64_t> input_shape() const;
  std::vector<std::int64_t> output_shape() const;
  // `input` must hold the product of `shape` values; it is read in place.
  Tensor run(const std::vector<float>& input, const std::vector<std::int64_t>& shape) const;

 private:
  std::vector<std::int64_t> declared_shape(bool input) const;
  std::shared_ptr<const Runtime> runtime_;
  Handle<ort::Session> session_;
  std::string input_name_;
  std::string output_name_;
};

}  // namespace pellaro::ocr
