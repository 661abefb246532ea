// Cards, field rows, name tiles, the copy buttons' flash and the clipboard copies.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "pellaro/gui/style.h"
#include "pellaro/gui/widgets.h"
#include "support/pixels.h"
#include "support/qt_messages.h"

namespace gui = pellaro::gui;
using pellaro::support::colour_near;
using pellaro::support::sheet_colour;

namespace {

// Counts the polishes each widget receives, below the style sheet's style.
class CountingStyle : public QProxyStyle {
 public:
  using QProxyStyle::polish;
  // Counts the call and then passes it on, so the styling is unchanged. A repolish, which
  // unpolishes and polishes again, adds one.
  void polish(QWidget* w) override {
    ++counts[w];
    QProxyStyle::polish(w);
  }
  // Keyed by address. Counts only grow through the run, so tests of a single change compare the
  // number before and after it.
  std::map<const QWidget*, int> counts;
};

// The static makes the style and installs it once; later calls return the same object, so the
// counts carry on across tests. A QApplication has to exist by the first call.
CountingStyle* counting_style() {
  static CountingStyle* style = [] {
    auto* s = new CountingStyle;
    QApplication::setStyle(s);  // the application owns it
    return s;
  }();
  return style;
}

int polishes(const QWidget* w) {
  const auto& m = counting_style()->counts;
  const auto it = m.find(w);
  return it == m.end() ? 0 : it->second;
}

// The system clipboard with a sentinel on it, to tell "untouched" from "set to the same".
const QString SENTINEL = QStringLiteral("«sentinel»");
void arm_clipboard() { QGuiApplication::clipboard()->setText(SENTINEL); }
QString clipboard() { return QGuiApplication::clipboard()->text(); }

// The most saturated-or-brightest pixel of `l` as painted in `host`: the text's full colour
// when the text is a solid block glyph.
QColor painted_text_colour(QWidget& host, QLabel* l) {
  // Works for text lighter than what lies behind it: glyph edges are blended towards the darker
  // background, so the lightest pixel is one fully covered by text. Text darker than its
  // background would give the background instead.
  const QImage img = host.grab().toImage();
  const QRect r(l->mapTo(&host, QPoint(0, 0)), l->size());
  QColor best = img.pixelColor(r.topLeft());
  int best_light = -1;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor c = img.pixelColor(x, y);
      if (c.lightness() > best_light) {
        best_light = c.lightness();
        best = c;
      }
    }
  return best;
}

class Widgets : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { counting_style(); }
  // Clears a sink left by an earlier test, so copies reach the clipboard unless a test installs
  // its own.
  void SetUp() override { gui::set_clipboard_sink({}); }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// card

TEST_F(Widgets, CardIsANamedFrameWithItsLayoutAndAnUpperCasedTitle) {
  struct Case {
    std::optional<QString> title;
    std::optional<QString> heading;  // none: an empty layout
  };
  // A missing title and a null one both have to give an empty layout. The last case shows that
  // upper-casing can lengthen the text: ß becomes SS, so 8 characters turn into 9.
  const std::vector<Case> cases{
      {std::nullopt, std::nullopt},
      {QString(), std::nullopt},
      {QStringLiteral("Cámara"), QStringLiteral("CÁMARA")},
      {QStringLiteral("straße ñ"), QStringLiteral("STRASSE Ñ")},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.title.value_or(QStringLiteral("<none>")).toStdString());
    const gui::Card c = k.title ? gui::card(*k.title) : gui::card();
    // The frame comes without a parent, so the test has to own it. Deleting the frame also deletes
    // its layout and the heading.
    const std::unique_ptr<QFrame> owner(c.frame);
    EXPECT_EQ(c.frame->objectName(), QStringLiteral("Card"));
    EXPECT_EQ(c.frame->parent(), nullptr);
    EXPECT_EQ(c.frame->layout(), c.layout);
    EXPECT_EQ(c.layout->contentsMargins(), QMargins(18, 16, 18, 16));
    EXPECT_EQ(c.layout->spacing(), 10);
    if (!k.heading) {
      EXPECT_EQ(c.layout->count(), 0);
      continue;
    }
    ASSERT_EQ(c.layout->count(), 1);
    auto* heading = qobject_cast<QLabel*>(c.layout->itemAt(0)->widget());
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->objectName(), QStringLiteral("CardTitle"));
    EXPECT_EQ(heading->text(), *k.heading);
  }
}

// ---------------------------------------------------------------------------------------------
// FieldRow

TEST_F(Widgets, FieldRowIsBuiltLabelValueButtonWithTheBadFlagSetAndPolishedOnce) {
  struct Case {
    QString label, value;
    bool bad;
  };
  for (const auto& k : {Case{QStringLiteral("Nombre"), QStringLiteral("ANA MARÍA"), false},
                        Case{QStringLiteral("Fecha de nacimiento"), QStringLiteral("1974-08-12"), true},
                        Case{QStringLiteral("Domicilio"), QString(), false}}) {
    SCOPED_TRACE(k.label.toStdString());
    gui::FieldRow row(k.label, k.value, k.bad);
    EXPECT_EQ(row.objectName(), QStringLiteral("FieldRow"));
    EXPECT_EQ(row.key(), std::nullopt);
    EXPECT_EQ(row.label(), k.label);
    EXPECT_EQ(row.value(), k.value);
    // Explicitly set, never left absent.
    const QVariant bad = row.val()->property("bad");
    // A property that was never set gives an invalid QVariant, whose toBool is false as well.
    // Without this check an absent flag would pass for a false one.
    ASSERT_TRUE(bad.isValid());
    EXPECT_EQ(bad.toBool(), k.bad);
    // The row is not shown in this test, so the one polish comes from building it, not from a
    // window appearing.
    EXPECT_EQ(polishes(row.val()), 1);

    auto* lay = qobject_cast<QHBoxLayout*>(row.layout());
    ASSERT_NE(lay, nullptr);
    EXPECT_EQ(lay->contentsMargins(), QMargins(4, 8, 4, 8));
    EXPECT_EQ(lay->spacing(), 12);
    ASSERT_EQ(lay->count(), 3);
    auto* name = qobject_cast<QLabel*>(lay->itemAt(0)->widget());
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->objectName(), QStringLiteral("FieldLabel"));
    EXPECT_EQ(name->text(), k.label);
    // Equal minimum and maximum fix the width, which lines up the values of rows stacked on each
    // other.
    EXPECT_EQ(name->minimumWidth(), 132);
    EXPECT_EQ(name->maximumWidth(), 132);
    EXPECT_TRUE(name->wordWrap());

    EXPECT_EQ(lay->itemAt(1)->widget(), row.val());
    EXPECT_EQ(lay->stretch(1), 1);
    EXPECT_EQ(row.val()->objectName(), QStringLiteral("FieldValue"));
    EXPECT_EQ(row.val()->text(), k.value);
    EXPECT_TRUE(row.val()->wordWrap());
    EXPECT_EQ(row.val()->textInteractionFlags(), Qt::TextSelectableByMouse);
    EXPECT_EQ(row.val()->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(row.val()->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);

    EXPECT_EQ(lay->itemAt(2)->widget(), row.btn());
    EXPECT_EQ(lay->stretch(2), 0);
    EXPECT_EQ(row.btn()->objectName(), QStringLiteral("CopyBtn"));
    EXPECT_EQ(row.btn()->text(), QStringLiteral("⧉  Copiar"));
    EXPECT_EQ(row.btn()->minimumWidth(), 104);
    EXPECT_EQ(row.btn()->maximumWidth(), 104);
    EXPECT_EQ(row.btn()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(row.btn()->toolTip().isEmpty());
    EXPECT_TRUE(row.btn()->isEnabled());
  }
}

TEST_F(Widgets, FieldRowSetValueRepolishesOnlyWhenTheBadFlagChanges) {
  struct Step {
    QString value;
    bool bad;
    int polished;  // re-polishes this step
  };
  // The row is built unflagged, and the steps then run false, false, true, true, true, false. The
  // flag changes twice, at the third and sixth steps, and only those repolish. Emptying the text
  // leaves the flag as it was passed.
  const std::vector<Step> steps{
      {QStringLiteral("ANA"), false, 0},                        // same flag as built
      {QStringLiteral("ANA"), false, 0},                        // same value again
      {QStringLiteral("ANNA"), true, 1},                        // flagged
      {QStringLiteral("ANNA"), true, 0}, {QString(), true, 0},  // emptied, still flagged
      {QStringLiteral("ANA"), false, 1},                        // cleared
  };
  gui::FieldRow row(QStringLiteral("Nombre"), QStringLiteral("ANA"));
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    const int before = polishes(row.val());
    row.set_value(steps[i].value, steps[i].bad);
    EXPECT_EQ(row.value(), steps[i].value);
    EXPECT_EQ(row.val()->text(), steps[i].value);
    EXPECT_EQ(row.val()->property("bad").toBool(), steps[i].bad);
    EXPECT_EQ(polishes(row.val()) - before, steps[i].polished);
  }
}

TEST_F(Widgets, FieldRowBadValueShowsInTheDangerColourAtOnce) {
  QWidget host;
  auto* lay = new QVBoxLayout(&host);
  auto* row = new gui::FieldRow(QStringLiteral("Nombre"), QStringLiteral("██████"));
  lay->addWidget(row);
  host.show();
  QApplication::processEvents();
  EXPECT_TRUE(colour_near(painted_text_colour(host, row->val()), sheet_colour(gui::TEXT_MAIN), 4));
  // No events are processed between this call and the next picture, so the new colour must be in
  // place when set_value returns. The text stays the same, which leaves the flag as the only
  // change.
  row->set_value(QStringLiteral("██████"), true);
  EXPECT_TRUE(colour_near(painted_text_colour(host, row->val()), sheet_colour(gui::DANGER), 4));
  row->set_value(QStringLiteral("██████"), false);
  EXPECT_TRUE(colour_near(painted_text_colour(host, row->val()), sheet_colour(gui::TEXT_MAIN), 4));
}

TEST_F(Widgets, FieldRowKeyIsTheCallersToSet) {
  gui::FieldRow row(QStringLiteral("Sexo"), QStringLiteral("Femenino (F)"));
  row.set_key(std::string("sex"));
  EXPECT_EQ(row.key(), std::optional<std::string>("sex"));
  row.set_key(std::nullopt);
  EXPECT_EQ(row.key(), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// NameTile

TEST_F(Widgets, NameTileStartsEmptyWithADisabledTileButton) {
  for (const QString& caption : {QStringLiteral("NOMBRE"), QStringLiteral("APELLIDOS")}) {
    SCOPED_TRACE(caption.toStdString());
    gui::NameTile tile(caption);
    EXPECT_EQ(tile.objectName(), QStringLiteral("NameTile"));
    EXPECT_EQ(tile.value(), QString());
    // A null QString compares equal to an empty one, so the line above cannot tell them apart;
    // this one can.
    EXPECT_FALSE(tile.value().isNull());
    auto* lay = qobject_cast<QVBoxLayout*>(tile.layout());
    ASSERT_NE(lay, nullptr);
    EXPECT_EQ(lay->contentsMargins(), QMargins(12, 8, 8, 10));
    EXPECT_EQ(lay->spacing(), 2);
    ASSERT_EQ(lay->count(), 2);
    auto* head = qobject_cast<QHBoxLayout*>(lay->itemAt(0)->layout());
    ASSERT_NE(head, nullptr);
    ASSERT_EQ(head->count(), 3);
    auto* cap = qobject_cast<QLabel*>(head->itemAt(0)->widget());
    ASSERT_NE(cap, nullptr);
    EXPECT_EQ(cap->objectName(), QStringLiteral("TileCaption"));
    EXPECT_EQ(cap->text(), caption);
    EXPECT_NE(head->itemAt(1)->spacerItem(), nullptr);
    EXPECT_EQ(head->itemAt(2)->widget(), tile.btn());

    EXPECT_EQ(tile.btn()->objectName(), QStringLiteral("CopyBtn"));
    EXPECT_EQ(tile.btn()->text(), QStringLiteral("⧉"));
    EXPECT_EQ(tile.btn()->toolTip(), QStringLiteral("Copiar ") + caption.toLower());
    EXPECT_EQ(tile.btn()->property("tile"), QVariant(true));
    EXPECT_EQ(tile.btn()->minimumSize(), QSize(34, 28));
    EXPECT_EQ(tile.btn()->maximumSize(), QSize(34, 28));
    EXPECT_EQ(tile.btn()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(tile.btn()->isEnabled());

    EXPECT_EQ(lay->itemAt(1)->widget(), tile.lbl());
    EXPECT_EQ(tile.lbl()->objectName(), QStringLiteral("TileValue"));
    EXPECT_EQ(tile.lbl()->text(), QStringLiteral("—"));
    EXPECT_TRUE(tile.lbl()->wordWrap());
    EXPECT_EQ(tile.lbl()->textInteractionFlags(), Qt::TextSelectableByMouse);
  }
  // Spells out one tooltip in full, because the check in the loop computes its expected text. The
  // temporary tile lives to the end of the statement, so its button is still valid here.
  EXPECT_EQ(gui::NameTile(QStringLiteral("APELLIDOS")).btn()->toolTip(), QStringLiteral("Copiar apellidos"));
}

TEST_F(Widgets, NameTileSetValueTransitions) {
  struct Case {
    const char* name;
    QString start;  // set first ("" leaves the tile as built)
    QString value;
    QString shown;
    bool enabled;
    bool untouched;  // the label's text is not even written
  };
  const std::vector<Case> cases{
      {"empty gets a value", QString(), QStringLiteral("ANA MARÍA"), QStringLiteral("ANA MARÍA"), true, false},
      {"same value again", QStringLiteral("ANA"), QStringLiteral("ANA"), QStringLiteral("ANA"), true, true},
      {"another value", QStringLiteral("ANA"), QStringLiteral("EVA"), QStringLiteral("EVA"), true, false},
      {"value to none", QStringLiteral("ANA"), QString(), QStringLiteral("—"), false, false},
      {"value to empty", QStringLiteral("ANA"), QStringLiteral(""), QStringLiteral("—"), false, false},
      {"empty to empty", QString(), QStringLiteral(""), QStringLiteral("—"), false, false},
      {"empty to none", QString(), QString(), QStringLiteral("—"), false, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    gui::NameTile tile(QStringLiteral("NOMBRE"));
    if (!k.start.isEmpty()) tile.set_value(k.start);
    // Where nothing may be touched, a mark behind the tile's back shows whether set_value
    // writes the label.
    const QString mark = tile.lbl()->text() + QStringLiteral("*");
    if (k.untouched) tile.lbl()->setText(mark);
    tile.set_value(k.value);
    // A null value has to come back as an empty, non-null string. As QString treats the two as
    // equal, the next line does the real telling apart.
    EXPECT_EQ(tile.value(), k.value.isNull() ? QString(QLatin1String("")) : k.value);
    EXPECT_FALSE(tile.value().isNull());
    EXPECT_EQ(tile.lbl()->text(), k.untouched ? mark : k.shown);
    EXPECT_EQ(tile.btn()->isEnabled(), k.enabled);
  }
}

// ---------------------------------------------------------------------------------------------
// Copies

TEST_F(Widgets, CopiesPutTheOneValueOnTheClipboardOrLeaveItUntouched) {
  struct Case {
    const char* name;
    std::function<void()> act;
    // An empty string and no value differ here: an empty row does copy and so replaces the
    // sentinel, whereas an empty tile copies nothing.
    std::optional<QString> copied;  // none: the sentinel stays
  };
  // The cases share these widgets and run in order. The case that changes the row to "ANNA"
  // therefore comes after those that expect "ANA MARÍA".
  gui::FieldRow row(QStringLiteral("Nombre"), QStringLiteral("ANA MARÍA"));
  gui::FieldRow empty_row(QStringLiteral("Domicilio"), QString());
  gui::NameTile tile(QStringLiteral("APELLIDOS"));
  gui::NameTile empty_tile(QStringLiteral("NOMBRE"));
  tile.set_value(QStringLiteral("GARCÍA LÓPEZ"));
  const std::vector<Case> cases{
      {"row", [&] { row.copy(); }, QStringLiteral("ANA MARÍA")},
      {"row by its button", [&] { row.btn()->click(); }, QStringLiteral("ANA MARÍA")},
      {"empty row", [&] { empty_row.copy(); }, QString()},
      {"row after set_value",
       [&] {
         row.set_value(QStringLiteral("ANNA"), true);
         row.copy();
       },
       QStringLiteral("ANNA")},
      {"tile", [&] { tile.copy(); }, QStringLiteral("GARCÍA LÓPEZ")},
      {"empty tile", [&] { empty_tile.copy(); }, std::nullopt},
      {"empty tile's disabled button", [&] { empty_tile.btn()->click(); }, std::nullopt},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    arm_clipboard();
    k.act();
    EXPECT_EQ(clipboard(), k.copied.value_or(SENTINEL));
  }
  // No flash where nothing was copied.
  EXPECT_EQ(empty_tile.btn()->text(), QStringLiteral("⧉"));
  EXPECT_FALSE(empty_tile.btn()->property("copied").isValid());
  EXPECT_EQ(tile.btn()->text(), QStringLiteral("✔"));
}

TEST_F(Widgets, CopiesGoToTheInstalledSinkInsteadOfTheClipboard) {
  std::vector<QString> sunk;
  // The sink holds a reference to sunk, so it must not be called once this test is over; SetUp
  // replaces it before the suite's next one.
  gui::set_clipboard_sink([&](const QString& t) { sunk.push_back(t); });
  arm_clipboard();
  gui::FieldRow row(QStringLiteral("Nombre"), QStringLiteral("ANA"));
  row.copy();
  gui::copy_to_clipboard(QStringLiteral("Nombre: ANA"));
  EXPECT_EQ(sunk, (std::vector<QString>{QStringLiteral("ANA"), QStringLiteral("Nombre: ANA")}));
  EXPECT_EQ(clipboard(), SENTINEL);
}

// ---------------------------------------------------------------------------------------------
// flash_copied

TEST_F(Widgets, FlashShowsTheShortTickForRestingTextsOfTwoCodePointsAtMost) {
  struct Case {
    QString resting;
    QString tick;
  };
  // The limit lies between two and three code points: "ab" gets the short tick, "abc" the long
  // text. Counting with size() would give 4 for the two emoji and choose the long one.
  const std::vector<Case> cases{
      {QStringLiteral("⧉"), QStringLiteral("✔")},
      {QStringLiteral("ab"), QStringLiteral("✔")},
      {QStringLiteral("🪪🪪"), QStringLiteral("✔")},  // two code points, four UTF-16 units
      {QStringLiteral("abc"), QStringLiteral("✔  Copiado")},
      {QStringLiteral("⧉  Copiar"), QStringLiteral("✔  Copiado")},
      {QStringLiteral("⧉  Copiar todo"), QStringLiteral("✔  Copiado")},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.resting.toStdString());
    QPushButton btn(k.resting);
    btn.setObjectName(QStringLiteral("CopyBtn"));
    const int before = polishes(&btn);
    // The resting text is passed in by the caller, which matters on a second click, when the
    // button itself already shows the tick.
    gui::flash_copied(&btn, k.resting);
    EXPECT_EQ(btn.text(), k.tick);
    EXPECT_EQ(btn.property("copied"), QVariant(true));
    // The copied property changes on a button that already exists, so one repolish is needed for
    // the sheet to take notice of it.
    EXPECT_EQ(polishes(&btn) - before, 1);
    EXPECT_TRUE(btn.isEnabled());
  }
}

TEST_F(Widgets, FlashRestoresTwelveHundredMsAfterTheFirstClickEvenWhenClickedAgain) {
  QWidget host;
  auto* lay = new QVBoxLayout(&host);
  auto* row = new gui::FieldRow(QStringLiteral("Nombre"), QStringLiteral("ANA"));
  lay->addWidget(row);
  host.show();
  QApplication::processEvents();

  QElapsedTimer clock;
  // Waits up to a point on the clock, not for a length of time, so delays in the steps between do
  // not add up. A point already past returns at once.
  const auto wait_until = [&](qint64 ms) {
    const qint64 left = ms - clock.elapsed();
    if (left > 0) QTest::qWait(static_cast<int>(left));
  };
  // The restored property has to be an explicit false. A property that was never set is an invalid
  // QVariant and does not equal QVariant(false).
  const auto resting = [&] {
    return row->btn()->text() == QStringLiteral("⧉  Copiar") && row->btn()->property("copied") == QVariant(false);
  };
  const auto flashing = [&] {
    return row->btn()->text() == QStringLiteral("✔  Copiado") && row->btn()->property("copied") == QVariant(true);
  };

  clock.start();
  row->btn()->click();
  EXPECT_TRUE(flashing());
  wait_until(1000);
  row->btn()->click();
  const qint64 second = clock.elapsed();
  // The first restore is due at 1200 ms, so a second click later than 1150 could land on a button
  // already restored and prove nothing.
  if (second > 1150) GTEST_SKIP() << "the machine was too busy to click 1000 ms after the first click";
  EXPECT_TRUE(flashing());
  wait_until(1120);
  // The first click's restore is still ahead.
  if (clock.elapsed() < 1190) {
    EXPECT_TRUE(flashing());
  }
  // Clicks at 0 and 1000 ms give restores at about 1200 and 2200. If the second click restarted
  // the wait, the button would still be flashing at 1300.
  wait_until(1300);
  EXPECT_TRUE(resting()) << "restored 1200 ms after the first click";
  // For a second click at 1000 ms this waits until 2300, just past its own restore.
  wait_until(second + 1300);
  EXPECT_TRUE(resting()) << "the second restore sets the same resting state";
}

TEST_F(Widgets, FlashOnARowRemovedMidwayIsHarmless) {
  QWidget host;
  auto* lay = new QVBoxLayout(&host);
  // QPointer turns null when the row is deleted, which is how the test can tell that the deletion
  // has happened.
  QPointer<gui::FieldRow> row = new gui::FieldRow(QStringLiteral("Nombre"), QStringLiteral("ANA"));
  lay->addWidget(row);
  host.show();
  QApplication::processEvents();
  row->btn()->click();
  // As the scanner page clears its rows: detach, then delete from the event loop.
  lay->removeWidget(row);
  // removeWidget takes the row out of the layout but leaves it a child of host, so the parent has
  // to be cleared as well.
  row->setParent(nullptr);
  row->deleteLater();
  // deleteLater acts only when events are run. 50 ms is well within the 1200 ms of the flash, so
  // the row dies with its restore still pending.
  QTest::qWait(50);
  ASSERT_TRUE(row.isNull());
  const pellaro::support::QtMessageGuard guard;
  // 50 and 1300 make at least 1350 ms since the click, so the restore time passes while the guard
  // listens.
  QTest::qWait(1300);  // past the restore
}
