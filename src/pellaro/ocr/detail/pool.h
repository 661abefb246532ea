#pragma once
// Engine-private: where the runtime's CPU buffers come from. Not for use outside the OCR engine.
#include <cstddef>
#include <map>
#include <mutex>
#include <unordered_map>

namespace pellaro::ocr::detail {

// A detection run takes and frees many buffers of tens of megabytes. Taken fresh from the
// system each time, every page of them is faulted in and cleared again, which costs more than
// the arithmetic itself. Large buffers here are mapped in whole huge pages where the system
// allows it, and a freed one is kept for a later request of about its size, up to `keep` bytes
// in all; smaller ones come from the ordinary heap, which already reuses them. Every call may
// come from any thread.
class Pool {
 public:
  explicit Pool(std::size_t keep);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // 64-byte aligned; null when the system has no memory left (or throws std::bad_alloc).
  void* allocate(std::size_t bytes);
  // Takes back what allocate gave; never throws.
  void release(void* p) noexcept;
  // Gives every kept buffer back to the system.
  void trim();

  // Bytes of the large buffers in use and kept.
  std::size_t in_use() const;
  std::size_t kept() const;

 private:
  void unmap_kept(std::multimap<std::size_t, void*>::iterator it);

  const std::size_t keep_;
  mutable std::mutex mutex_;
  std::unordered_map<void*, std::size_t> taken_;  // large buffers in use, by their mapped size
  std::multimap<std::size_t, void*> kept_;        // freed large buffers, by size
  std::size_t in_use_ = 0;
  std::size_t kept_bytes_ = 0;
};

}  // namespace pellaro::ocr::detail
