#include "support/qt_messages.h"

#include <gtest/gtest.h>

namespace pellaro::testing {

namespace {
std::mutex g_mutex;
std::vector<QString> g_messages;
}  // namespace

QtMessageGuard::QtMessageGuard(bool fail_on_destroy) : fail_(fail_on_destroy) {
  clear();
  previous_ = qInstallMessageHandler(&QtMessageGuard::handler);
}

QtMessageGuard::~QtMessageGuard() {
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

void QtMessageGuard::handler(QtMsgType type, const QMessageLogContext&, const QString& msg) {
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  const std::lock_guard lock(g_mutex);
  g_messages.push_back(msg);
}

}  // namespace pellaro::testing
