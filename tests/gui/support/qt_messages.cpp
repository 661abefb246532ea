/*
 * Routes Qt's messages through one of two handlers: quiet, which passes all but platform notices
 * on to the earlier handler, and a guard's, which stores warnings and worse without printing them.
 * Qt takes plain functions, so both keep their state in globals, and nested guards share one list.
 */
#include "support/qt_messages.h"

#include <gtest/gtest.h>

namespace pellaro::support {

namespace {
std::mutex g_mutex;
std::vector<QString> g_messages;
QtMessageHandler g_default = nullptr;

void quiet(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
  if (is_platform_notice(msg)) return;
  if (g_default) g_default(type, ctx, msg);
}
}  // namespace

// Call once: a second call would store quiet as its own g_default and make it recurse without end.
void install_quiet_handler() { g_default = qInstallMessageHandler(&quiet); }

QtMessageGuard::QtMessageGuard(bool fail_on_destroy) : fail_(fail_on_destroy) {
  clear();
  previous_ = qInstallMessageHandler(&QtMessageGuard::handler);
}

QtMessageGuard::~QtMessageGuard() {
  // Restored before reporting, so nothing logged from here on enters the list.
  qInstallMessageHandler(previous_);
  if (fail_)
    for (const auto& m : messages()) ADD_FAILURE() << "Qt said: " << m.toStdString();
}

std::vector<QString> QtMessageGuard::messages() const {
  const std::lock_guard lock(g_mutex);
  return g_messages;
}

void QtMessageGuard::clear() {
  const std::lock_guard lock(g_mutex);
  g_messages.clear();
}

bool is_platform_notice(const QString& msg) {
  // The offscreen platform cannot resize windows to their hints, and a test run may have no
  // session runtime folder.
  return msg.startsWith(QStringLiteral("This plugin does not support")) ||
         msg.startsWith(QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR not set"));
}

void QtMessageGuard::handler(QtMsgType type, const QMessageLogContext&, const QString& msg) {
  if (type == QtDebugMsg || type == QtInfoMsg || is_platform_notice(msg)) return;
  const std::lock_guard lock(g_mutex);
  g_messages.push_back(msg);
}

}  // namespace pellaro::support
