#include "pellaro/ocr/detail/pool.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace pellaro::ocr::detail {

namespace {

constexpr std::size_t kAlign = 64;
// Below this the heap serves the request (and keeps freed memory for reuse on its own).
constexpr std::size_t kLarge = std::size_t{1} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// A kept buffer serves a request up to this fraction smaller than itself.
constexpr std::size_t kSlackDivisor = 4;

std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// `bytes` (a multiple of kHugePage) mapped at a huge-page boundary, so that the kernel can back
// it with huge pages; null on failure.
void* map_aligned(std::size_t bytes) {
  const std::size_t span = bytes + kHugePage;
  void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = round_up(start, kHugePage);
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t end = start + span;
  if (end > aligned + bytes) munmap(reinterpret_cast<void*>(aligned + bytes), end - (aligned + bytes));
  void* p = reinterpret_cast<void*>(aligned);
  // Advice only: without transparent huge pages the mapping works the same.
  madvise(p, bytes, MADV_HUGEPAGE);
  return p;
}

}  // namespace

Pool::Pool(std::size_t keep) : keep_(keep) {}

Pool::~Pool() {
  trim();
  // Buffers still taken belong to values that outlive the runtime; they stay mapped.
}

void* Pool::allocate(std::size_t bytes) {
  if (bytes < kLarge) return std::aligned_alloc(kAlign, round_up(std::max<std::size_t>(bytes, 1), kAlign));
  const std::size_t size = round_up(bytes, kHugePage);
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = kept_.lower_bound(size);
    if (it != kept_.end() && it->first - size <= size / kSlackDivisor) {
      void* p = it->second;
      const std::size_t mapped = it->first;
      kept_bytes_ -= mapped;
      kept_.erase(it);
      taken_.emplace(p, mapped);
      in_use_ += mapped;
      return p;
    }
    // Kept buffers too small or too large for this one make room for it, the largest first.
    while (!kept_.empty() && kept_bytes_ + size > keep_) unmap_kept(std::prev(kept_.end()));
  }
  void* p = map_aligned(size);
  if (p == nullptr) return nullptr;
  try {
    const std::lock_guard<std::mutex> lock(mutex_);
    taken_.emplace(p, size);
    in_use_ += size;
  } catch (...) {
    munmap(p, size);
    throw;
  }
  return p;
}

void Pool::release(void* p) noexcept {
  if (p == nullptr) return;
  // Large buffers start on a huge-page boundary; anything else is the heap's, and is freed
  // without the lock that runs taking and freeing small buffers on many threads would share.
  if (reinterpret_cast<std::uintptr_t>(p) % kHugePage != 0) {
    std::free(p);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  const auto it = taken_.find(p);
  if (it == taken_.end()) {
    lock.unlock();
    std::free(p);
    return;
  }
  const std::size_t size = it->second;
  taken_.erase(it);
  in_use_ -= size;
  if (size > keep_) {
    lock.unlock();
    munmap(p, size);
    return;
  }
  try {
    kept_.emplace(size, p);
  } catch (...) {
    lock.unlock();
    munmap(p, size);
    return;
  }
  kept_bytes_ += size;
  while (kept_bytes_ > keep_) unmap_kept(std::prev(kept_.end()));
}

void Pool::trim() {
  const std::lock_guard<std::mutex> lock(mutex_);
  while (!kept_.empty()) unmap_kept(kept_.begin());
}

std::size_t Pool::in_use() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return in_use_;
}

std::size_t Pool::kept() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return kept_bytes_;
}

void Pool::unmap_kept(std::multimap<std::size_t, void*>::iterator it) {
  munmap(it->second, it->first);
  kept_bytes_ -= it->first;
  kept_.erase(it);
}

}  // namespace pellaro::ocr::detail
