/*
 * Checks the scanner page's widgets against a fake window: what a new page shows, what its buttons
 * call, how its pills are styled and what clearing resets. Each test builds its own window and
 * page, the window first because the page keeps a reference to it. Tests read the page's widgets
 * directly and drive it through set_status, clear and the detail helper for the badge. The
 * clearing test takes a snapshot of the result side, fills it with other content, clears it and
 * compares snapshots. It then delivers the pending deletions by hand, since no event loop runs in
 * between.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include "pellaro/gui/detail/scanner_page.h"
#include "pellaro/gui/detail/style.h"
#include "pellaro/gui/preview.h"
#include "pellaro/gui/scanner_page.h"
#include "pellaro/gui/style.h"
#include "pellaro/gui/widgets.h"
#include "support/buttons.h"
#include "support/fake_window.h"

namespace gui = pellaro::gui;
using pellaro::support::button;
using pellaro::support::FakeWindow;

namespace {

// Compared character for character with the placeholder label, line break included.
const QString kPlaceholder = QStringLiteral("Los datos del documento aparecerán aquí.\nNo se guarda ningún dato.");

// A null receiver means every object of this thread with such an event pending. Naming the event
// type delivers deleteLater() requests at once, without returning to an event loop.
void run_deferred_deletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Other widget kinds, such as the scroll area and the tab widget, give an empty string, so their
// rows in the table of expected values carry "" as text.
QString text_of(const QWidget* w) {
  if (const auto* l = qobject_cast<const QLabel*>(w)) return l->text();
  if (const auto* b = qobject_cast<const QPushButton*>(w)) return b->text();
  if (const auto* e = qobject_cast<const QPlainTextEdit*>(w)) return e->toPlainText();
  return {};
}

// What the result side shows, to compare a page with another.
struct ResultState {
  // Name first, then surname; the comparison depends on that order.
  std::vector<QString> tiles;
  QString doc;
  bool badge_shown, missing_shown, empty_shown, copy_all_enabled;
  // Counts every layout item, so a stretch or spacing left behind shows up here although it has no
  // widget.
  int lay_items;
  QString raw, ocr, face_text;
  bool face_pixmap;
  bool operator==(const ResultState&) const = default;
};

// isHidden() reads a widget's own flag, not whether it is on screen. The placeholder therefore
// counts as shown even while another tab is current, which the clearing test relies on when it
// ends on tab 2.
ResultState state(const gui::ScannerPage& p) {
  return {{p.tile_name->lbl()->text(), p.tile_surname->lbl()->text()},
          p.doc->text(),
          !p.badge->isHidden(),
          !p.missing->isHidden(),
          !p.empty->isHidden(),
          p.copy_all->isEnabled(),
          p.fields_lay->count(),
          p.raw->toPlainText(),
          p.ocr->toPlainText(),
          p.face->text(),
          !p.face->pixmap().isNull()};
}

}  // namespace

TEST(ScannerPage, AsBuilt) {
  FakeWindow win;
  gui::ScannerPage page(win);
  EXPECT_EQ(&page.win, &win);
  EXPECT_EQ(page.parent(), nullptr);
  EXPECT_TRUE(page.rows.empty());
  // Building the page must not by itself trigger any of the window's counted actions.
  EXPECT_EQ(win.calls(), 0);

  struct Row {
    const char* member;
    QWidget* widget;
    const char* object_name;
    QString text;
    // Visibility relative to the page, so it can be checked although this test never shows the
    // page.
    bool visible;
    bool enabled;
    // Left empty where the size is not fixed; the size checks are then skipped.
    std::optional<QSize> fixed_size;
  };
  const QString dash = QStringLiteral("—");
  const Row table[] = {
      {"cam_info", page.cam_info, "SettingHint", "", true, true, {}},
      {"preview", page.preview, "Preview", QStringLiteral("Iniciando cámara…"), true, true, {}},
      {"status", page.status, "", QStringLiteral("Iniciando…"), true, true, {}},
      {"face", page.face, "Face", QStringLiteral("Sin foto"), true, true, QSize(104, 132)},
      {"tile_name", page.tile_name->lbl(), "TileValue", dash, true, true, {}},
      {"tile_surname", page.tile_surname->lbl(), "TileValue", dash, true, true, {}},
      {"doc", page.doc, "HolderDoc", QStringLiteral("Esperando documento"), true, true, {}},
      {"badge", page.badge, "", "", false, true, {}},
      {"copy_all", page.copy_all, "CopyBtn", QStringLiteral("⧉  Copiar todo"), true, false, {}},
      {"missing", page.missing, "", "", false, true, {}},
      {"tabs", page.tabs, "", "", true, true, {}},
      {"fields_scroll", page.fields_scroll, "", "", true, true, {}},
      {"empty", page.empty, "SettingHint", kPlaceholder, true, true, {}},
      {"raw", page.raw, "", "", true, true, {}},
      {"ocr", page.ocr, "", "", true, true, {}},
  };
  for (const Row& r : table) {
    SCOPED_TRACE(r.member);
    // Has to come before the checks below, which dereference the pointer; a null member ends the
    // test here.
    ASSERT_NE(r.widget, nullptr);
    EXPECT_TRUE(page.isAncestorOf(r.widget));
    EXPECT_EQ(r.widget->objectName(), QString::fromLatin1(r.object_name));
    EXPECT_EQ(text_of(r.widget), r.text);
    // The pages of the tabs that are not current are hidden by the tab widget itself.
    if (r.widget != page.raw && r.widget != page.ocr) {
      EXPECT_EQ(r.widget->isVisibleTo(&page), r.visible);
    }
    EXPECT_EQ(r.widget->isEnabled(), r.enabled);
    if (r.fixed_size) {
      // A fixed size is one whose minimum and maximum agree, so both are compared with the same
      // value.
      EXPECT_EQ(r.widget->minimumSize(), *r.fixed_size);
      EXPECT_EQ(r.widget->maximumSize(), *r.fixed_size);
    }
  }
  EXPECT_EQ(page.status->styleSheet(), gui::detail::pill_style("idle", "10pt"));
  EXPECT_TRUE(page.status->wordWrap());
  EXPECT_TRUE(page.doc->wordWrap());
  EXPECT_TRUE(page.missing->wordWrap());
  EXPECT_EQ(page.face->alignment(), Qt::AlignCenter);
  EXPECT_EQ(page.empty->alignment(), Qt::AlignCenter);
  // Equal minimum and maximum widths pin the button at 130 px; its height is not checked.
  EXPECT_EQ(page.copy_all->minimumWidth(), 130);
  EXPECT_EQ(page.copy_all->maximumWidth(), 130);
  EXPECT_EQ(page.copy_all->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_FALSE(page.tile_name->btn()->isEnabled());
  EXPECT_FALSE(page.tile_surname->btn()->isEnabled());

  ASSERT_EQ(page.tabs->count(), 3);
  EXPECT_EQ(page.tabs->tabText(0), QStringLiteral("Datos"));
  EXPECT_EQ(page.tabs->tabText(1), QStringLiteral("MRZ / Código"));
  EXPECT_EQ(page.tabs->tabText(2), QStringLiteral("Texto OCR"));
  EXPECT_EQ(page.tabs->widget(0), page.fields_scroll);
  EXPECT_EQ(page.tabs->widget(1), page.raw);
  EXPECT_EQ(page.tabs->widget(2), page.ocr);
  EXPECT_TRUE(page.fields_scroll->widgetResizable());
  EXPECT_EQ(page.fields_scroll->frameShape(), QFrame::NoFrame);
  EXPECT_EQ(page.fields_scroll->widget(), page.fields_host);
  EXPECT_EQ(page.fields_host->layout(), page.fields_lay);
  EXPECT_EQ(page.fields_lay->contentsMargins(), QMargins(0, 4, 6, 4));
  EXPECT_EQ(page.fields_lay->spacing(), 0);
  // Must hold before itemAt(0) is dereferenced: the placeholder is the sole item of a new column,
  // and its stretch of 1 gives it the spare height.
  ASSERT_EQ(page.fields_lay->count(), 1);
  EXPECT_EQ(page.fields_lay->itemAt(0)->widget(), page.empty);
  EXPECT_EQ(page.fields_lay->stretch(0), 1);
  EXPECT_TRUE(page.raw->isReadOnly());
  EXPECT_TRUE(page.ocr->isReadOnly());

  // The header's three actions, at its right end, in order.
  const QString actions[] = {QStringLiteral("Abrir imagen…"), QStringLiteral("Nuevo escaneo"),
                             QStringLiteral("◉  Capturar ahora")};
  // The header has to be the first item of the page's layout and a horizontal box, otherwise the
  // cast gives null and the test stops.
  auto* header = qobject_cast<QHBoxLayout*>(page.layout()->itemAt(0)->layout());
  ASSERT_NE(header, nullptr);
  ASSERT_EQ(header->count(), 5);
  for (int i = 0; i < 3; ++i) {
    // Items 0 and 1 come before the buttons, so the actions sit at 2, 3 and 4. Only the last, at i
    // == 2, carries an object name.
    auto* b = qobject_cast<QPushButton*>(header->itemAt(2 + i)->widget());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text(), actions[i]);
    EXPECT_EQ(b->objectName(), i == 2 ? QStringLiteral("PrimaryBtn") : QString());
    EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor);
  }
}

// The MRZ lines need a fixed-pitch font even under the application sheet's font family.
TEST(ScannerPage, RawTextIsMonospaced) {
  FakeWindow win;
  gui::ScannerPage page(win);
  // Style sheet fonts are applied when a widget is polished, which normally happens on first show.
  // This page is not shown, so without this call font() could still return the font from before
  // the sheet.
  page.raw->ensurePolished();
  EXPECT_EQ(page.raw->font().family(), QString(gui::MONO));
  EXPECT_EQ(page.raw->font().pointSizeF(), 10.0);
  const QFontMetricsF fm(page.raw->font());
  // family() gives the requested name, which need not be the font in use. Equal advances for a
  // wide and a narrow letter test the font that was really picked.
  EXPECT_DOUBLE_EQ(fm.horizontalAdvance(QLatin1Char('W')), fm.horizontalAdvance(QLatin1Char('i')));
}

TEST(ScannerPage, HeaderButtonsCallTheWindowOnce) {
  FakeWindow win;
  gui::ScannerPage page(win);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  struct {
    const char* text;
    // Points at the counter inside the window, so it is read after the click and not when the
    // table is built.
    const int* count;
  } const cases[] = {{"Abrir imagen…", &win.open_image_calls},
                     {"Nuevo escaneo", &win.new_scan_calls},
                     {"◉  Capturar ahora", &win.scan_now_calls}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    QPushButton* b = button(page, QString::fromUtf8(c.text));
    ASSERT_NE(b, nullptr);
    const int before = win.calls();
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(*c.count, 1);
    // The button's own counter reaching 1 is not enough: the total may rise by one only, so a
    // click that also set off another counted action fails here.
    EXPECT_EQ(win.calls(), before + 1);
  }
}

TEST(ScannerPage, StatusAndBadgePills) {
  FakeWindow win;
  gui::ScannerPage page(win);
  for (const char* kind : {"ok", "warn", "err", "idle", "accent"}) {
    page.set_status(QStringLiteral("Cámara lista"), kind);
    EXPECT_EQ(page.status->text(), QStringLiteral("Cámara lista"));
    EXPECT_EQ(page.status->styleSheet(), gui::detail::pill_style(kind, "10pt")) << kind;
  }
  // Without a kind the pill is styled as "idle", and so is one with an unknown kind, such as
  // "info" below.
  page.set_status(QStringLiteral("x"));
  EXPECT_EQ(page.status->styleSheet(), gui::detail::pill_style("idle", "10pt"));
  page.set_status(QStringLiteral("x"), "info");
  EXPECT_EQ(page.status->styleSheet(), gui::detail::pill_style("idle", "10pt"));

  // An empty text still shows the badge: visibility follows the call, not the text.
  gui::detail::set_badge(page, QString(), "ok");
  EXPECT_TRUE(page.badge->isVisibleTo(&page));
  EXPECT_EQ(page.badge->styleSheet(), gui::detail::pill_style("ok", "9pt"));
  gui::detail::set_badge(page, QStringLiteral("✔  Controles válidos"), "ok");
  page.clear();
  EXPECT_FALSE(page.badge->isVisibleTo(&page));
  // Clearing hides the badge but keeps its text and style, so hidden content must not be taken as
  // reset.
  EXPECT_EQ(page.badge->text(), QStringLiteral("✔  Controles válidos"));
  EXPECT_EQ(page.badge->styleSheet(), gui::detail::pill_style("ok", "9pt"));
}

// Whatever the rows' column holds, clearing leaves the placeholder alone in it and deletes
// everything else once control is back in the event loop.
TEST(ScannerPage, ClearLeavesOnlyThePlaceholder) {
  FakeWindow win;
  gui::ScannerPage page(win);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  // Taken before anything is changed; clearing an untouched page must give the same state, as must
  // clearing the filled one later.
  const ResultState fresh = state(page);
  page.clear();
  EXPECT_EQ(state(page), fresh);

  // Stuff the column: rows (listed and not), foreign widgets, stretches and spacings.
  std::vector<QPointer<QWidget>> gone;
  // These rows are both in page.rows and in the layout, as clear() has to empty the two together.
  // A QPointer turns null when its widget is destroyed, which lets the test tell detached from
  // deleted.
  for (int i = 0; i < 3; ++i) {
    auto* row = new gui::FieldRow(QStringLiteral("Etiqueta %1").arg(i), QStringLiteral("valor"));
    page.rows.push_back(row);
    page.fields_lay->addWidget(row);
    gone.emplace_back(row);
  }
  // In the layout but not in page.rows, and placed ahead of the placeholder. Clearing that walked
  // only the list, or assumed the placeholder comes first, would miss it.
  auto* loose_row = new gui::FieldRow(QStringLiteral("Suelta"), QStringLiteral("x"));
  page.fields_lay->insertWidget(0, loose_row);
  gone.emplace_back(loose_row);
  auto* foreign = new QLabel(QStringLiteral("ajeno"));
  page.fields_lay->addWidget(foreign);
  gone.emplace_back(foreign);
  page.fields_lay->addStretch(3);
  page.fields_lay->addSpacing(12);
  page.fields_lay->addWidget(new QPushButton(QStringLiteral("otro")));
  // The button was added last, so it is the item at count() - 1; here the column holds 9 items and
  // the button is at index 8.
  gone.emplace_back(page.fields_lay->itemAt(page.fields_lay->count() - 1)->widget());
  // Hidden on purpose, so that clear() has to show the placeholder again and not just keep it.
  page.empty->hide();

  page.tile_name->set_value(QStringLiteral("ANNA"));
  page.tile_surname->set_value(QStringLiteral("ERIKSSON"));
  page.doc->setText(QStringLiteral("Pasaporte · Utopía"));
  gui::detail::set_badge(page, QStringLiteral("✔  Controles válidos"), "ok");
  page.missing->show();
  page.copy_all->setEnabled(true);
  page.raw->setPlainText(QStringLiteral("P<UTO"));
  page.ocr->setPlainText(QStringLiteral("PASAPORTE"));
  QPixmap pix(20, 20);
  pix.fill(Qt::red);
  page.face->setPixmap(pix);
  // Status, camera line and current tab get values unlike the initial ones, so the checks after
  // clearing can tell "left alone" from "reset".
  page.set_status(QStringLiteral("Documento leído"), "ok");
  page.cam_info->setText(QStringLiteral("1280x720 · 30 fps"));
  page.tabs->setCurrentIndex(2);

  page.clear();
  page.clear();  // twice is the same as once
  EXPECT_TRUE(page.rows.empty());
  ASSERT_EQ(page.fields_lay->count(), 1);
  EXPECT_EQ(page.fields_lay->itemAt(0)->widget(), page.empty);
  // The stretch must survive as well: a placeholder put back without it would no longer claim the
  // spare height.
  EXPECT_EQ(page.fields_lay->stretch(0), 1);
  for (const QPointer<QWidget>& w : gone) {
    ASSERT_FALSE(w.isNull());  // deletion waits for the event loop …
    // Without a parent the widget is no longer part of the page, so it is gone from view before it
    // is deleted.
    EXPECT_EQ(w->parent(), nullptr);
  }
  EXPECT_EQ(state(page), fresh);

  // … and leaves the page as it was: status, camera line, tab.
  EXPECT_EQ(page.status->text(), QStringLiteral("Documento leído"));
  EXPECT_EQ(page.status->styleSheet(), gui::detail::pill_style("ok", "10pt"));
  EXPECT_EQ(page.cam_info->text(), QStringLiteral("1280x720 · 30 fps"));
  EXPECT_EQ(page.preview->text(), QStringLiteral("Iniciando cámara…"));
  EXPECT_EQ(page.tabs->currentIndex(), 2);

  // Watches the placeholder through the deletions: had clear() scheduled it along with the rest,
  // this would turn null and page.empty would dangle.
  QPointer<QLabel> empty = page.empty;
  run_deferred_deletes();
  for (const QPointer<QWidget>& w : gone) EXPECT_TRUE(w.isNull());
  ASSERT_FALSE(empty.isNull());
  EXPECT_EQ(page.fields_lay->itemAt(0)->widget(), page.empty);
  EXPECT_FALSE(page.empty->isHidden());
}
