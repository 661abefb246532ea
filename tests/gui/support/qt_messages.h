#pragma once
// Catches Qt's warnings: while a QtMessageGuard lives, every warning, critical or fatal message
// is recorded, and a guard made with fail_on_destroy adds a test failure for each one.
#include <mutex>
#include <vector>

#include <QString>
#include <QtGlobal>

namespace pellaro::support {

// The offscreen platform's notices about what it cannot do (not faults of the code under test).
bool is_platform_notice(const QString& msg);

// Forwards every message to Qt's default output except the platform notices; the test main
// installs it.
void install_quiet_handler();

class QtMessageGuard {
 public:
  explicit QtMessageGuard(bool fail_on_destroy = true);
  ~QtMessageGuard();
  QtMessageGuard(const QtMessageGuard&) = delete;
  QtMessageGuard& operator=(const QtMessageGuard&) = delete;

  // The messages recorded so far (warnings and worse).
  std::vector<QString> messages() const;
  void clear();

 private:
  static void handler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg);
  bool fail_;
  QtMessageHandler previous_ = nullptr;
};

}  // namespace pellaro::support
