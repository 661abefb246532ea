#include "pellaro/gui/bridge.h"

namespace pellaro::gui {

Bridge::Bridge() : QObject(nullptr) { register_bridge_types(); }

bool BridgeLink::emit_with(const std::function<void(Bridge&)>& send) {
  const std::lock_guard lock(mutex_);
  if (!bridge_) return false;
  // Inside the lock to the end, where Qt has queued the event: see `received`.
  send(*bridge_);
  return true;
}

void BridgeLink::cut() {
  const std::lock_guard lock(mutex_);
  bridge_ = nullptr;
}

void register_bridge_types() {
  qRegisterMetaType<ScanOutcome>();
  qRegisterMetaType<CameraPtr>();
  qRegisterMetaType<CameraModes>();
  qRegisterMetaType<OpenError>();
}

}  // namespace pellaro::gui
