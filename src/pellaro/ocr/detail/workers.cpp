/*
 * Runs batches of tasks on a fixed set of threads and bounds how many units of work are held at
 * once. run_all queues pointers to the caller's tasks and to a Job on its own stack; serve threads
 * take them in order, and the one that finishes the last task wakes the caller. A Claim holds its
 * units from construction to destruction.
 */
#include "pellaro/ocr/detail/workers.h"

#include <algorithm>

namespace pellaro::ocr::detail {

struct Workers::Job {
  std::size_t left = 0;
  std::exception_ptr error;
  std::condition_variable done;
};

Workers::Workers(std::size_t count) {
  threads_.reserve(std::max<std::size_t>(count, 1));
  for (std::size_t i = 0; i < std::max<std::size_t>(count, 1); ++i) threads_.emplace_back([this, i] { serve(i); });
}

Workers::~Workers() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void Workers::run_all(const std::vector<Task>& tasks) const {
  if (tasks.empty()) return;
  Job job;
  std::unique_lock<std::mutex> lock(mutex_);
  job.left = tasks.size();
  for (const Task& task : tasks) queue_.push_back({&job, &task});
  wake_.notify_all();
  // The queue points at job and at the caller's tasks, so returning before left reaches zero would
  // leave the threads with dangling pointers.
  job.done.wait(lock, [&] { return job.left == 0; });
  if (job.error) std::rethrow_exception(job.error);
}

void Workers::serve(std::size_t worker) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, nothing left
    const Item item = queue_.front();
    queue_.pop_front();
    lock.unlock();
    std::exception_ptr error;
    try {
      (*item.task)(worker);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (error && !item.job->error) item.job->error = error;
    // Notified under the lock: once it is released, run_all may return and destroy the Job with
    // its condition variable.
    if (--item.job->left == 0) item.job->done.notify_all();
  }
}

Budget::Claim::Claim(const Budget& budget, std::size_t units)
    : budget_(budget), units_(std::min(units, budget.units_)) {
  std::unique_lock<std::mutex> lock(budget_.mutex_);
  budget_.freed_.wait(lock, [&] { return budget_.used_ + units_ <= budget_.units_; });
  budget_.used_ += units_;
}

Budget::Claim::~Claim() {
  {
    const std::lock_guard<std::mutex> lock(budget_.mutex_);
    budget_.used_ -= units_;
  }
  budget_.freed_.notify_all();
}

}  // namespace pellaro::ocr::detail
