#pragma once
// A page's buttons found by the text the operator reads on them.
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace pellaro::support {

// The first push button below `page` whose text is `text`; null when there is none.
inline QPushButton* button(const QWidget& page, const QString& text) {
  for (QPushButton* b : page.findChildren<QPushButton*>()) {
    if (b->text() == text) return b;
  }
  return nullptr;
}

}  // namespace pellaro::support
