#pragma once
// Engine-private: the threads that read recognition crops side by side, and the bound on how
// much detection may run at once. Not for use outside the OCR engine.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pellaro::ocr::detail {

// A fixed set of threads. Each task is told which thread runs it, so that a thread can use
// what belongs to it alone (its own single-threaded session).
class Workers {
 public:
  using Task = std::function<void(std::size_t worker)>;

  explicit Workers(std::size_t count);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  std::size_t size() const { return threads_.size(); }
  // Runs every task and returns when all have ended; the first error thrown by a task is
  // thrown here, after the others have ended. Callable from several threads at once, never
  // from inside a task.
  void run_all(const std::vector<Task>& tasks) const;

 private:
  struct Job;
  struct Item {
    Job* job;
    const Task* task;
  };
  void serve(std::size_t worker);

  mutable std::mutex mutex_;
  mutable std::condition_variable wake_;
  mutable std::deque<Item> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Units (detector input pixels) that may be in use at once. A claim larger than the whole
// budget waits until nothing else is in use and then runs alone.
class Budget {
 public:
  explicit Budget(std::size_t units) : units_(units) {}
  Budget(const Budget&) = delete;
  Budget& operator=(const Budget&) = delete;

  class Claim {
   public:
    Claim(const Budget& budget, std::size_t units);
    ~Claim();
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;

   private:
    const Budget& budget_;
    std::size_t units_;
  };

 private:
  const std::size_t units_;
  mutable std::mutex mutex_;
  mutable std::condition_variable freed_;
  mutable std::size_t used_ = 0;
};

}  // namespace pellaro::ocr::detail
