/*
 * Checks the settings page against a fake window that records the calls it receives. The first
 * test compares the freshly built page with its expected lists, texts and layout. The others act
 * as the operator, by keyboard, mouse or an emitted signal, and read the recorded calls: choosing
 * a camera asks for a start with true, choosing a mode with false. The records are cleared between
 * steps, so each expectation covers only the step before it.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "pellaro/gui/settings_page.h"
#include "pellaro/gui/style.h"
#include "support/buttons.h"
#include "support/fake_window.h"
#include "support/qt_messages.h"

namespace gui = pellaro::gui;
using pellaro::support::button;
using pellaro::support::FakeWindow;

TEST(SettingsPage, AsBuilt) {
  FakeWindow win;
  gui::SettingsPage page(win);
  EXPECT_EQ(&page.win, &win);
  EXPECT_EQ(page.parent(), nullptr);
  // Building the page fills its lists without asking the window for anything.
  EXPECT_EQ(win.calls(), 0);

  ASSERT_EQ(page.cam_combo->count(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(page.cam_combo->itemText(i), QStringLiteral("Cámara %1").arg(i));
    // Each entry carries its camera number as data, so the number need not be read from the text
    // or the position; after a detection the entry at position 0 may be camera 2.
    EXPECT_EQ(page.cam_combo->itemData(i), QVariant(i));
  }
  EXPECT_EQ(page.cam_combo->currentIndex(), 0);
  ASSERT_EQ(page.mode_combo->count(), 1);
  EXPECT_EQ(page.mode_combo->itemText(0), QString(gui::AUTO_MODE));
  // The automatic mode is the entry without data, which tells it from a concrete mode.
  EXPECT_FALSE(page.mode_combo->itemData(0).isValid());
  EXPECT_TRUE(page.auto_scan->isChecked());
  EXPECT_EQ(page.auto_scan->text(), QStringLiteral("Escaneo automático (analiza la imagen continuamente)"));

  // The title and two cards, packed at the top.
  auto* lay = qobject_cast<QVBoxLayout*>(page.layout());
  ASSERT_NE(lay, nullptr);
  EXPECT_EQ(lay->contentsMargins(), QMargins(40, 40, 40, 40));
  EXPECT_EQ(lay->spacing(), 20);
  EXPECT_EQ(lay->alignment(), Qt::AlignTop);
  // Fatal, because itemAt() gives null past the end and the lines below use its result directly.
  ASSERT_EQ(lay->count(), 3);
  auto* title = qobject_cast<QLabel*>(lay->itemAt(0)->widget());
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->objectName(), QStringLiteral("PageTitle"));
  EXPECT_EQ(title->text(), QStringLiteral("Ajustes"));
  for (const int i : {1, 2}) {
    QWidget* card = lay->itemAt(i)->widget();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->objectName(), QStringLiteral("Card"));
    EXPECT_EQ(card->layout()->contentsMargins(), QMargins(24, 20, 24, 20));
    EXPECT_EQ(card->layout()->spacing(), 10);
  }
  QWidget* cam_card = lay->itemAt(1)->widget();
  EXPECT_TRUE(cam_card->isAncestorOf(page.cam_combo));
  EXPECT_TRUE(cam_card->isAncestorOf(page.mode_combo));
  EXPECT_TRUE(cam_card->isAncestorOf(page.auto_scan));
  EXPECT_EQ(page.cam_combo->minimumWidth(), 120);
  EXPECT_EQ(page.mode_combo->minimumWidth(), 220);

  QStringList setting_labels;
  // The search goes through all descendants, so it finds the labels inside both cards; the
  // comparison below also fixes their order.
  for (const QLabel* l : page.findChildren<QLabel*>()) {
    if (l->objectName() == QStringLiteral("SettingLabel")) setting_labels << l->text();
  }
  EXPECT_EQ(setting_labels, (QStringList{QStringLiteral("Cámara"), QStringLiteral("Privacidad")}));
  EXPECT_NE(button(page, QStringLiteral("Detectar")), nullptr);
}

// The operator's choices start the camera; the window's own changes to the lists never do.
TEST(SettingsPage, ChoicesCallTheWindow) {
  const pellaro::support::QtMessageGuard no_warnings;
  FakeWindow win;
  gui::SettingsPage page(win);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

  // Keyboard: the next camera, then the next mode.
  page.mode_combo->addItem(QStringLiteral("1280x720 · 30 fps"));
  win.start_camera_calls.clear();
  page.cam_combo->setFocus();
  // On a closed list the Down key selects the next entry and emits `activated`, as a choice by the
  // operator does.
  QTest::keyClick(page.cam_combo, Qt::Key_Down);
  EXPECT_EQ(page.cam_combo->currentIndex(), 1);
  EXPECT_EQ(win.start_camera_calls, std::vector<bool>{true});
  page.mode_combo->setFocus();
  QTest::keyClick(page.mode_combo, Qt::Key_Down);
  EXPECT_EQ(win.start_camera_calls, (std::vector<bool>{true, false}));

  // The item already current, chosen again, asks again.
  win.start_camera_calls.clear();
  // The index does not change here, so a page listening to `currentIndexChanged` would miss this
  // choice; it has to listen to `activated`.
  emit page.cam_combo->activated(page.cam_combo->currentIndex());
  EXPECT_EQ(win.start_camera_calls, std::vector<bool>{true});
  page.mode_combo->setCurrentIndex(0);
  emit page.mode_combo->activated(0);
  EXPECT_EQ(win.start_camera_calls, (std::vector<bool>{true, false}));

  // Programmatic changes, as the window makes them at start, after detection and after a camera
  // opens, and the automatic-scan box: nothing.
  win.start_camera_calls.clear();
  // These calls can emit `currentIndexChanged` but not `activated`, which Qt keeps for the user's
  // choices. Otherwise refilling the lists after a camera opens would start the camera again.
  page.cam_combo->setCurrentIndex(3);
  page.cam_combo->clear();
  page.cam_combo->addItem(QStringLiteral("Cámara 2"), 2);
  page.cam_combo->setCurrentIndex(0);
  page.mode_combo->clear();
  page.mode_combo->addItem(QString(gui::AUTO_MODE));
  page.mode_combo->addItem(QStringLiteral("640x480 · 30 fps"));
  page.mode_combo->setCurrentIndex(1);
  page.auto_scan->click();
  EXPECT_FALSE(page.auto_scan->isChecked());
  EXPECT_EQ(win.calls(), 0);

  QPushButton* detect = button(page, QStringLiteral("Detectar"));
  ASSERT_NE(detect, nullptr);
  QTest::mouseClick(detect, Qt::LeftButton);
  EXPECT_EQ(win.detect_cameras_calls, 1);
  // The total is one as well, so the button asks for the detection and for no start of the camera.
  EXPECT_EQ(win.calls(), 1);
}

// The lists' own popups: choosing the current entry with the mouse emits `activated` too.
TEST(SettingsPage, SameCameraFromThePopup) {
  FakeWindow win;
  gui::SettingsPage page(win);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  page.cam_combo->showPopup();
  QAbstractItemView* view = page.cam_combo->view();
  // The popup is a window of its own, so it has to be on screen before it can take a click.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
  const QRect cell = view->visualRect(view->model()->index(0, 0));
  // The click goes to the viewport because visualRect() is in its coordinates.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_EQ(page.cam_combo->currentIndex(), 0);
  // The index is still 0, yet the start is requested: choosing the same camera again opens it
  // anew.
  EXPECT_EQ(win.start_camera_calls, std::vector<bool>{true});
}
