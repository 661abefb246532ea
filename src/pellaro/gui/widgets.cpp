/*
 * Builds cards, field rows and name tiles from plain Qt widgets and runs their copy buttons. A
 * click goes to the widget's copy(), which sends the stored value through copy_to_clipboard and
 * then has flash_copied mark the button until a timer restores it. The looks depend on object
 * names and dynamic properties that the style sheet selects on, so a property change has to be
 * followed by repolish.
 */
#include "pellaro/gui/widgets.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace pellaro::gui {

namespace {

ClipboardSink& clipboard_sink() {
  static ClipboardSink sink;
  return sink;
}

// Qt matches property selectors when it polishes a widget, so setProperty alone would leave the
// old look on screen.
void repolish(QWidget* w) {
  w->style()->unpolish(w);
  w->style()->polish(w);
}

constexpr int FLASH_MS = 1200;

}  // namespace

Card card(const QString& title) {
  auto* frame = new QFrame;
  frame->setObjectName(QStringLiteral("Card"));
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(18, 16, 18, 16);
  layout->setSpacing(10);
  if (!title.isEmpty()) {
    auto* heading = new QLabel(title.toUpper());
    heading->setObjectName(QStringLiteral("CardTitle"));
    layout->addWidget(heading);
  }
  return {frame, layout};
}

void flash_copied(QPushButton* btn, const QString& resting) {
  // Counts code points, not UTF-16 units: COPY_TILE_TEXT has one and gets the bare tick that fits
  // its small button, COPY_TEXT has nine and gets the word too.
  btn->setText(resting.toUcs4().size() <= 2 ? QStringLiteral("✔") : QStringLiteral("✔  Copiado"));
  btn->setProperty("copied", true);
  repolish(btn);
  // Tied to the button: Qt drops the call when the button goes first.
  QTimer::singleShot(FLASH_MS, btn, [btn, resting] {
    btn->setText(resting);
    btn->setProperty("copied", false);
    repolish(btn);
  });
}

void copy_to_clipboard(const QString& text) {
  if (const auto& sink = clipboard_sink()) {
    sink(text);
    return;
  }
  QGuiApplication::clipboard()->setText(text);
}

void set_clipboard_sink(ClipboardSink sink) { clipboard_sink() = std::move(sink); }

FieldRow::FieldRow(const QString& label, const QString& value, bool bad) : label_(label), value_(value) {
  setObjectName(QStringLiteral("FieldRow"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 8, 4, 8);
  layout->setSpacing(12);

  auto* name = new QLabel(label);
  name->setObjectName(QStringLiteral("FieldLabel"));
  name->setFixedWidth(132);
  name->setWordWrap(true);
  layout->addWidget(name);

  val_ = new QLabel;
  val_->setObjectName(QStringLiteral("FieldValue"));
  val_->setWordWrap(true);
  val_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  val_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  layout->addWidget(val_, 1);

  // Needs val_, which therefore has to exist by now; btn_ is not touched.
  set_value(value, bad);

  btn_ = new QPushButton(QString::fromUtf8(COPY_TEXT));
  btn_->setObjectName(QStringLiteral("CopyBtn"));
  btn_->setFixedWidth(104);
  btn_->setCursor(Qt::PointingHandCursor);
  connect(btn_, &QPushButton::clicked, this, &FieldRow::copy);
  layout->addWidget(btn_);
}

void FieldRow::set_value(const QString& value, bool bad) {
  value_ = value;
  val_->setText(value);
  const QVariant current = val_->property("bad");
  // A new label has no "bad" property, so the first call sets and polishes it even for false.
  // Later calls skip that cost unless the flag changes.
  if (!current.isValid() || current.toBool() != bad) {
    val_->setProperty("bad", bad);
    repolish(val_);
  }
}

void FieldRow::copy() {
  copy_to_clipboard(value_);
  flash_copied(btn_, QString::fromUtf8(COPY_TEXT));
}

NameTile::NameTile(const QString& caption) {
  setObjectName(QStringLiteral("NameTile"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 8, 8, 10);
  layout->setSpacing(2);

  auto* head = new QHBoxLayout;
  auto* cap = new QLabel(caption);
  cap->setObjectName(QStringLiteral("TileCaption"));
  head->addWidget(cap);
  head->addStretch();
  btn_ = new QPushButton(QString::fromUtf8(COPY_TILE_TEXT));
  btn_->setObjectName(QStringLiteral("CopyBtn"));
  btn_->setToolTip(QStringLiteral("Copiar ") + caption.toLower());
  btn_->setProperty("tile", true);
  btn_->setFixedSize(34, 28);
  btn_->setCursor(Qt::PointingHandCursor);
  connect(btn_, &QPushButton::clicked, this, &NameTile::copy);
  head->addWidget(btn_);
  layout->addLayout(head);

  lbl_ = new QLabel(QStringLiteral("—"));
  lbl_->setObjectName(QStringLiteral("TileValue"));
  lbl_->setWordWrap(true);
  lbl_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(lbl_);

  // Comes last because set_value uses both the label and the button; it starts the tile empty with
  // the button disabled.
  set_value(QString());
}

void NameTile::set_value(const QString& value) {
  const QString v = value.isNull() ? QString(QLatin1String("")) : value;
  // Null and empty strings compare equal, so the constructor's call matches value_ already. The
  // test for the dash lets it through, and without it the button of a new tile would stay enabled.
  if (v == value_ && lbl_->text() != QStringLiteral("—")) return;
  value_ = v;
  lbl_->setText(v.isEmpty() ? QStringLiteral("—") : v);
  btn_->setEnabled(!v.isEmpty());
}

void NameTile::copy() {
  // The disabled button stops clicks, but copy() is public and can be called directly, which must
  // not overwrite the clipboard with nothing.
  if (value_.isEmpty()) return;
  copy_to_clipboard(value_);
  flash_copied(btn_, QString::fromUtf8(COPY_TILE_TEXT));
}

}  // namespace pellaro::gui
