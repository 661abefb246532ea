#pragma once
// The one way back from the window's worker threads: queued signals carrying a worker's outcome
// to the window's thread, and a link the workers check before they emit.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QMetaObject>
#include <QMetaType>
#include <QObject>

#include "pellaro/camera/capture.h"
#include "pellaro/scan/result.h"

namespace pellaro::gui {

// A scan that ended with an error: its message text, possibly empty.
struct ScanError {
  std::string message;
};

// What a scan worker hands back: the very result it produced, or its error.
using ScanOutcome = std::variant<std::shared_ptr<scanner::ScanResult>, ScanError>;

// What a camera-open worker hands back.
using CameraPtr = std::shared_ptr<camera::Camera>;
using CameraModes = std::vector<camera::CameraMode>;
using OpenError = std::optional<std::string>;  // the error's message text, none after a success

class Bridge : public QObject {
  Q_OBJECT

 public:
  Bridge();

 signals:
  // `generation` is the window's document generation when the scan started; results of a
  // document the operator has already left are dropped.
  void scan_done(pellaro::gui::ScanOutcome outcome, bool live, quint64 generation);
  void camera_ready(pellaro::gui::CameraPtr cam, pellaro::gui::CameraModes modes, pellaro::gui::OpenError error);
};

namespace detail {

// Whether this is a ThreadSanitizer build: GCC defines a macro, Clang has a feature test.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool thread_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool thread_sanitizer = true;
#else
inline constexpr bool thread_sanitizer = false;
#endif
#else
inline constexpr bool thread_sanitizer = false;
#endif

}  // namespace detail

// Shared by a window and its workers. The window cuts it before its bridge goes; a worker
// emits only through `emit_with`, which holds the link's lock for the emission, so an
// emission never races the bridge's destruction.
class BridgeLink {
 public:
  explicit BridgeLink(Bridge* bridge) : bridge_(bridge) {}

  // Runs `send` with the bridge and returns true while the window stands; false otherwise.
  bool emit_with(const std::function<void(Bridge&)>& send);
  void cut();

  // Connects `signal` of the bridge to `slot` of `receiver`, always queued to the receiver's
  // thread, where every delivery passes `received` before the slot runs. Call it before any
  // worker starts; the receiver keeps a share of the link for as long as it can receive.
  template <typename... Args, typename Receiver, typename Slot>
  QMetaObject::Connection deliver(void (Bridge::*signal)(Args...), Receiver* receiver, Slot slot) {
    return QObject::connect(
        bridge_, signal, receiver,
        [this, receiver, slot](const Args&... args) {
          received();
          std::invoke(slot, receiver, args...);
        },
        Qt::QueuedConnection);
  }

 private:
  // Qt queues an emission through locks of its own, out of ThreadSanitizer's sight, and copies
  // the arguments into the event inside it. The worker holds the link's lock across the whole
  // emission, so a delivery that takes the lock once is seen to follow all the worker did until
  // then; a bare release could not do it (before the emission it misses Qt's copy, after it it
  // may come too late). The delivery also appears to follow any other emission finished by
  // then, as Qt's one queue per thread nearly always makes it. Undelivered events go after
  // `cut`, which locks too. Only under the sanitizer.
  void received() {
    if constexpr (detail::thread_sanitizer) {
      const std::lock_guard lock(mutex_);
    }
  }

  std::mutex mutex_;
  Bridge* bridge_;
};

// Makes the carried types known to Qt's queued connections; harmless when repeated.
void register_bridge_types();

}  // namespace pellaro::gui

Q_DECLARE_METATYPE(pellaro::gui::ScanOutcome)
Q_DECLARE_METATYPE(pellaro::gui::CameraPtr)
Q_DECLARE_METATYPE(pellaro::gui::CameraModes)
Q_DECLARE_METATYPE(pellaro::gui::OpenError)
