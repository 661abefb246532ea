// The window's look: status pills, the application style sheet (its text and what it paints),
// the icon, the assets folder and the fonts behind the window's glyphs.
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTest>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWidget>

#include "pellaro/gui/detail/style.h"
#include "pellaro/gui/style.h"
#include "pellaro/gui/widgets.h"
#include "support/pixels.h"
#include "support/qt_messages.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
namespace gui = pellaro::gui;
using pellaro::support::colour_near;
using pellaro::support::over;
using pellaro::support::sheet_colour;
using pellaro::support::TempDir;

namespace {

QColor c(const char* sheet_value) { return sheet_colour(QString::fromUtf8(sheet_value)); }

// Shows the widget and runs pending events before rendering, so that layout and style polishing
// are done by the time pixels or fonts are read. Tests that need only this side effect discard the
// returned image.
QImage grab(QWidget& w) {
  w.show();
  QApplication::processEvents();
  QImage img = w.grab().toImage();
  pellaro::support::save_shot(img, pellaro::support::test_name());
  return img;
}

const fs::path BUILD_ASSETS = PELLARO_BUILD_ASSETS;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Status pills

struct KindCase {
  const char* kind;
  const char* color;
  const char* background;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in KindCase's own
// namespace. Without it the struct would be printed as raw bytes, which here are pointer values.
void PrintTo(const KindCase& k, std::ostream* os) { *os << '"' << k.kind << '"'; }

class PillKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(PillKinds, TextAndBackgroundComeFromTheKindAndShowWhenPainted) {
  const auto& k = GetParam();
  const QString style = gui::detail::pill_style(k.kind);
  EXPECT_EQ(style, QStringLiteral("QLabel { color: ") + k.color + QStringLiteral("; background-color: ") +
                       k.background +
                       QStringLiteral("; border-radius: 8px; padding: 6px 12px; font-weight: 700; "
                                      "font-size: 9pt; }"));

  // Painted on the window's background: a full block glyph shows the text colour solid.
  QWidget host;
  auto* lay = new QVBoxLayout(&host);
  lay->setContentsMargins(20, 20, 20, 20);
  auto* pill = new QLabel(QStringLiteral("██████"));
  pill->setStyleSheet(style);
  lay->addWidget(pill);
  const QImage img = grab(host);
  const QRect r = pill->geometry();
  // The samples are read along the pill's middle row, clear of the rounded corners. At 4 px from
  // the left edge the point lies in the 12 px padding, before the glyphs. The last one, 3 px
  // outside the pill, falls in the layout's 20 px margin.
  const QColor app_bg = c(gui::APP_BG);
  EXPECT_TRUE(colour_near(img.pixelColor(r.left() + 4, r.center().y()), over(c(k.background), app_bg)));
  EXPECT_TRUE(colour_near(img.pixelColor(r.center()), c(k.color), 4));
  EXPECT_TRUE(colour_near(img.pixelColor(r.left() - 3, r.center().y()), app_bg));
}

// "OK" is listed as idle to show that the match is case-sensitive. "info" and the empty string
// show that an unknown kind still gives a pill.
INSTANTIATE_TEST_SUITE_P(Kinds, PillKinds,
                         ::testing::Values(KindCase{"ok", gui::SUCCESS, gui::SUCCESS_DIM},
                                           KindCase{"warn", gui::WARNING, gui::WARNING_DIM},
                                           KindCase{"err", gui::DANGER, gui::DANGER_DIM},
                                           KindCase{"idle", gui::TEXT_MUTED, gui::PANEL_LIGHT},
                                           KindCase{"accent", gui::ACCENT_HOVER, gui::ACCENT_DIM},
                                           // anything else paints as idle
                                           KindCase{"", gui::TEXT_MUTED, gui::PANEL_LIGHT},
                                           KindCase{"info", gui::TEXT_MUTED, gui::PANEL_LIGHT},
                                           KindCase{"OK", gui::TEXT_MUTED, gui::PANEL_LIGHT}),
                         [](const ::testing::TestParamInfo<KindCase>& param_info) {
                           // A test name must be non-empty and may hold only letters, digits and
                           // underscores, so the empty kind is spelled out. The others carry their
                           // position: "ok" becomes ok_0 and "OK" becomes OK_7.
                           const std::string kind = param_info.param.kind;
                           return kind.empty() ? std::string("empty") : kind + "_" + std::to_string(param_info.index);
                         });

// The second argument replaces the default 9pt and is pasted in as given. Since a word such as
// "huge" comes through unchanged, the caller has to pass a usable size.
TEST(PillStyle, SizeGoesInUnchecked) {
  EXPECT_TRUE(gui::detail::pill_style("err", "10pt").endsWith(QStringLiteral("font-size: 10pt; }")));
  EXPECT_TRUE(gui::detail::pill_style("ok", "huge").endsWith(QStringLiteral("font-size: huge; }")));
}

// ---------------------------------------------------------------------------------------------
// The style sheet's text

namespace {

// One parsed line of the sheet. Declarations are kept in a vector of pairs instead of a map, so
// comparing two lists also compares their order and would show a repeated property.
struct Rule {
  QString selector;
  std::vector<std::pair<QString, QString>> decls;
};

// Parses the sheet's own layout: one rule per line, "selector { prop: value; ... }", empty
// lines between groups. Returns the rules and the 1-based numbers of the rules after a gap.
std::pair<std::vector<Rule>, std::vector<int>> parse_sheet(const QString& sheet) {
  // Each declaration must end in a semicolon and a space, the last included, so the closing brace
  // follows a space. "QLabel { color: red; }" gives the selector "QLabel" and the body "color:
  // red; ". A selector may hold commas, colons and brackets but no braces.
  static const QRegularExpression line_re(QStringLiteral(R"(^(\S[^{}]*) \{ ((?:[a-z-]+: [^;{}]+; )+)\}$)"));
  static const QRegularExpression decl_re(QStringLiteral(R"(([a-z-]+): ([^;]+); )"));
  std::vector<Rule> rules;
  std::vector<int> gaps;
  const QStringList lines = sheet.split(QLatin1Char('\n'));
  bool gap = false;
  // The sheet starts and ends with a line feed, so splitting leaves an empty string at both ends.
  // The bounds skip those two; the first would otherwise be taken for a gap before rule 1.
  for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
    if (lines[i].isEmpty()) {
      gap = true;
      continue;
    }
    const auto m = line_re.match(lines[i]);
    // ASSERT macros need a void function, so a bad line is reported and parsing goes on. It still
    // adds a rule, with an empty selector, which keeps the later rules' numbers right.
    EXPECT_TRUE(m.hasMatch()) << "malformed rule line: " << lines[i].toStdString();
    Rule r{m.captured(1), {}};
    for (auto it = decl_re.globalMatch(m.captured(2)); it.hasNext();) {
      const auto d = it.next();
      r.decls.emplace_back(d.captured(1), d.captured(2));
    }
    rules.push_back(std::move(r));
    // The rule has just been appended, so size() is its own 1-based number: a gap ahead of the
    // tenth rule records 10.
    if (gap) gaps.push_back(static_cast<int>(rules.size()));
    gap = false;
  }
  return {rules, gaps};
}

}  // namespace

TEST(StyleSheetText, OneRulePerLineInGroupsFromALeadingLineFeedToAFinalOne) {
  const QString& sheet = gui::STYLESHEET();
  // parse_sheet drops the first and last pieces of the split without looking at them, so the two
  // line feeds have to be checked here first.
  ASSERT_TRUE(sheet.startsWith(QLatin1Char('\n')));
  ASSERT_TRUE(sheet.endsWith(QStringLiteral("}\n")));
  const auto [rules, gaps] = parse_sheet(sheet);
  EXPECT_EQ(rules.size(), 65u);
  // Eight gaps mean nine groups, the first being rules 1 to 9. Adding or removing a rule shifts
  // the numbers of the groups after it.
  EXPECT_EQ(gaps, (std::vector<int>{10, 18, 22, 34, 38, 43, 47, 53}));
  EXPECT_EQ(rules.front().selector, QStringLiteral("QWidget"));
  EXPECT_EQ(rules.back().selector, QStringLiteral("QLabel#Face"));
}

TEST(StyleSheetText, PaletteValuesStandWhereTheRulesUseThem) {
  const auto [rules, gaps] = parse_sheet(gui::STYLESHEET());
  // The numbers below go up to 60 and index the vector directly, so a shorter sheet must stop the
  // test here.
  ASSERT_EQ(rules.size(), 65u);
  using Decls = std::vector<std::pair<QString, QString>>;
  const auto d = [](const char* p, const char* v) { return std::pair{QString::fromUtf8(p), QString::fromUtf8(v)}; };
  struct Expect {
    int number;
    const char* selector;
    Decls decls;
  };
  const std::vector<Expect> expected{
      {1,
       "QWidget",
       {d("background-color", gui::APP_BG), d("color", gui::TEXT_MAIN),
        d("font-family", R"("Segoe UI", "Inter", sans-serif)"), d("font-size", "10pt")}},
      {18,
       "QFrame#Card",
       {d("background-color", gui::PANEL_BG), d("border", "1px solid #2A2A35"), d("border-radius", "12px")}},
      // Plain containers of a card only; widgets with a background of their own keep it.
      {19,
       "QFrame#Card .QWidget, QFrame#Card QStackedWidget, QFrame#Card QCheckBox",
       {d("background-color", "transparent")}},
      {31,
       R"(QPushButton#CopyBtn[copied="true"])",
       {d("background-color", gui::SUCCESS_DIM), d("color", gui::SUCCESS), d("border-color", gui::SUCCESS)}},
      {37, R"(QLabel#FieldValue[bad="true"])", {d("color", gui::DANGER)}},
      {60,
       "QFrame#NameTile",
       {d("background-color", gui::PANEL_LIGHT), d("border", "1px solid #2A2A35"), d("border-radius", "10px")}},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.number);
    const Rule& r = rules[static_cast<std::size_t>(e.number - 1)];
    EXPECT_EQ(r.selector, QString::fromUtf8(e.selector));
    EXPECT_EQ(r.decls, e.decls);
  }

  // Every palette constant is used, and no colour but the palette's and two fixed ones.
  const QString& sheet = gui::STYLESHEET();
  for (const char* v :
       {gui::APP_BG, gui::PANEL_BG, gui::PANEL_LIGHT, gui::BORDER, gui::BORDER_HOVER, gui::ACCENT, gui::ACCENT_HOVER,
        gui::ACCENT_DIM, gui::TEXT_MAIN, gui::TEXT_MUTED, gui::DANGER, gui::SUCCESS, gui::SUCCESS_DIM})
    EXPECT_TRUE(sheet.contains(QString::fromUtf8(v))) << v;
  const std::set<QString> allowed{gui::APP_BG,
                                  gui::PANEL_BG,
                                  gui::PANEL_LIGHT,
                                  gui::BORDER,
                                  gui::BORDER_HOVER,
                                  gui::ACCENT,
                                  gui::ACCENT_HOVER,
                                  gui::TEXT_MAIN,
                                  gui::TEXT_MUTED,
                                  gui::DANGER,
                                  gui::SUCCESS,
                                  "#050507",
                                  "#FFF"};
  // The look-behind accepts a hash only after a space or a colon, which keeps object names out.
  // Without it the end of QLabel#Face would be read as a colour, as F, a, c and e are all
  // hexadecimal digits.
  static const QRegularExpression hex(QStringLiteral("(?<=[ :])#[0-9A-Fa-f]{3,6}\\b"));
  for (auto it = hex.globalMatch(sheet); it.hasNext();) {
    const QString h = it.next().captured();
    EXPECT_TRUE(allowed.count(h)) << h.toStdString();
  }
}

TEST(StyleSheetText, ArrowIsTheAssetsChevronByAbsolutePathExistingOrNot) {
  // Index 40 is rule 41. The selector is checked along with it, so that a shifted sheet shows up
  // as a wrong selector. The pair is returned by value because the parsed rules die with the
  // lambda.
  const auto arrow_decl = [](const QString& sheet) {
    const auto [rules, gaps] = parse_sheet(sheet);
    EXPECT_EQ(rules[40].selector, QStringLiteral("QComboBox::down-arrow"));
    return rules[40].decls.front();
  };
  const auto [prop, value] = arrow_decl(gui::STYLESHEET());
  EXPECT_EQ(prop, QStringLiteral("image"));
  const QString path = QString::fromStdString((gui::ASSETS() / "chevron-down.svg").generic_string());
  EXPECT_EQ(value, QStringLiteral("url(\"") + path + QStringLiteral("\")"));
  EXPECT_TRUE(fs::path(path.toStdString()).is_absolute());
  EXPECT_TRUE(fs::exists(path.toStdString()));

  // An empty folder has no chevron, so this half shows that the path is written whether or not the
  // file is there. Passing the folder straight to build_stylesheet leaves the assets override
  // alone.
  const TempDir empty;
  const auto [p2, v2] = arrow_decl(gui::detail::build_stylesheet(empty.path()));
  EXPECT_EQ(v2, QStringLiteral("url(\"") +
                    QString::fromStdString((empty.path() / "chevron-down.svg").generic_string()) +
                    QStringLiteral("\")"));
}

// ---------------------------------------------------------------------------------------------
// What the sheet paints

namespace {

// Every widget kind the sheet styles, by the object names the window gives them.
void add_styled_widgets(QVBoxLayout* lay) {
  const auto label = [lay](const char* name, const char* text) {
    auto* l = new QLabel(QString::fromUtf8(text));
    l->setObjectName(QString::fromUtf8(name));
    lay->addWidget(l);
  };
  for (const char* name : {"Brand", "BrandSub", "SideFooter", "CardTitle", "Preview", "PageTitle", "SubTitle",
                           "SettingLabel", "SettingHint", "HolderDoc", "Face", "FieldLabel", "FieldValue"})
    label(name, name);
  auto* primary = new QPushButton(QStringLiteral("◉  Capturar ahora"));
  primary->setObjectName(QStringLiteral("PrimaryBtn"));
  lay->addWidget(primary);
  lay->addWidget(new gui::FieldRow(QStringLiteral("Nombre"), QStringLiteral("ANA"), true));
  lay->addWidget(new gui::NameTile(QStringLiteral("NOMBRE")));
  auto* combo = new QComboBox;
  combo->addItems({QString::fromUtf8(gui::AUTO_MODE), QStringLiteral("1280x720 · 30 fps")});
  lay->addWidget(combo);
  auto* check = new QCheckBox(QStringLiteral("Escaneo automático"));
  check->setChecked(true);
  lay->addWidget(check);
  lay->addWidget(new QPlainTextEdit(QStringLiteral("P<UTO")));
}

}  // namespace

TEST(StyleSheetPaint, EveryRuleLoadsWithoutAQtWarning) {
  // The guard is set up before the sheet is applied, because Qt reports a parse fault while it
  // reads the sheet; a later guard would miss it.
  const pellaro::support::QtMessageGuard guard;
  QWidget host;
  host.resize(640, 1200);
  auto* lay = new QVBoxLayout(&host);
  add_styled_widgets(lay);
  auto [frame, card_lay] = gui::card(QStringLiteral("Cámara"));
  // The same widgets go in a second time inside a card, so that rules which select descendants of
  // QFrame#Card are matched as well.
  add_styled_widgets(card_lay);
  lay->addWidget(frame);
  // Its own copy of the sheet, applied to this tree afresh.
  host.setStyleSheet(gui::detail::build_stylesheet(gui::ASSETS()));
  (void)grab(host);
  for (const auto& m : guard.messages()) EXPECT_FALSE(m.contains(QStringLiteral("Could not parse"))) << m.toStdString();
}

TEST(StyleSheetPaint, TheWarningCatcherSeesABrokenSheet) {
  // The check above would pass on silence alone; show that a parse fault is heard.
  const pellaro::support::QtMessageGuard guard(false);
  QWidget host;
  host.setStyleSheet(QStringLiteral("QLabel { color: #F1F1F4; ] background"));
  auto* lay = new QVBoxLayout(&host);
  lay->addWidget(new QLabel(QStringLiteral("x")));
  (void)grab(host);
  const auto messages = guard.messages();
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                          [](const QString& m) { return m.contains(QStringLiteral("Could not parse")); }));
}

namespace {

// The backgrounds the palette table gives, sampled on one of each widget outside and inside a card.
struct Samples {
  QWidget host;
  QWidget* outside_plain = nullptr;
  QWidget* inside_plain = nullptr;
  // Kept for a sample of the card's own colour, taken 8 px in and 8 px down from its corner. The
  // 12 px corner circle is centred at 12, 12, and the point lies about 5.7 px from there, so it is
  // inside the rounding.
  QFrame* card_frame = nullptr;
  // The order matters: the background test walks this list and its own table of expected colours
  // by the same index.
  std::vector<std::pair<std::string, std::pair<QWidget*, QWidget*>>> pairs;  // name -> (outside, inside)

  Samples() {
    host.resize(900, 700);
    auto* row = new QHBoxLayout(&host);
    auto* left = new QVBoxLayout;
    row->addLayout(left);
    const auto made = gui::card();
    QFrame* frame = made.frame;
    QVBoxLayout* right = made.layout;
    card_frame = frame;
    row->addWidget(frame);
    // make runs twice because a widget can sit in only one layout. The first goes on the bare
    // window, the second into the card.
    const auto both = [&](const std::string& name, auto make) {
      QWidget* a = make();
      QWidget* b = make();
      left->addWidget(a);
      right->addWidget(b);
      pairs.emplace_back(name, std::pair{a, b});
    };
    both("name tile", [] { return new gui::NameTile(QStringLiteral("NOMBRE")); });
    both("copy button", [] {
      auto* b = new QPushButton(QStringLiteral("⧉  Copiar"));
      b->setObjectName(QStringLiteral("CopyBtn"));
      b->setMinimumHeight(30);
      return b;
    });
    both("copied copy button", [] {
      auto* b = new QPushButton(QStringLiteral("✔  Copiado"));
      b->setObjectName(QStringLiteral("CopyBtn"));
      // Set before the widget is first polished, so the attribute selector matches right away. A
      // change after polishing would need a repolish to show.
      b->setProperty("copied", true);
      b->setMinimumHeight(30);
      return b;
    });
    both("button", [] { return new QPushButton(QStringLiteral("Abrir imagen…")); });
    both("pressed button", [] {
      auto* b = new QPushButton(QStringLiteral("Nuevo"));
      b->setDown(true);
      return b;
    });
    both("disabled button", [] {
      auto* b = new QPushButton(QStringLiteral("Nuevo"));
      b->setEnabled(false);
      return b;
    });
    both("primary button", [] {
      auto* b = new QPushButton(QStringLiteral("◉  Capturar ahora"));
      b->setObjectName(QStringLiteral("PrimaryBtn"));
      return b;
    });
    both("combo box", [] {
      auto* cb = new QComboBox;
      cb->addItem(QString::fromUtf8(gui::AUTO_MODE));
      return cb;
    });
    both("portrait box", [] {
      auto* l = new QLabel(QStringLiteral("Sin foto"));
      l->setObjectName(QStringLiteral("Face"));
      l->setAlignment(Qt::AlignCenter);
      l->setMinimumSize(120, 60);
      return l;
    });
    both("preview", [] {
      auto* l = new QLabel(QStringLiteral("Sin cámara"));
      l->setObjectName(QStringLiteral("Preview"));
      l->setAlignment(Qt::AlignCenter);
      l->setMinimumSize(120, 60);
      return l;
    });
    both("plain container", [] {
      // The card rule's .QWidget selector matches the exact class and not subclasses, so this has
      // to be a bare QWidget. Outside it paints the window colour; inside it is transparent and
      // the card shows through.
      auto* w = new QWidget;
      w->setMinimumSize(60, 30);
      return w;
    });
  }
};

// Needs img to be a grab of root and w to lie inside root, since the point is mapped into root's
// coordinates. For a widget at 100, 50 that is 30 high, the pixel read is 103, 65.
QColor sample_at(const QImage& img, QWidget* w, QWidget* root) {
  // Just inside the left border, halfway down: clear of text, borders and rounded corners.
  const QPoint p = w->mapTo(root, QPoint(3, w->height() / 2));
  return img.pixelColor(p);
}

}  // namespace

TEST(StyleSheetPaint, BackgroundsFollowThePaletteInsideAndOutsideCards) {
  Samples s;
  const QImage img = grab(s.host);
  // The colours behind the widgets, outside and inside the card. The copy buttons' dim colours are
  // blended with them by over, so those rows expect two different values.
  const QColor app_bg = c(gui::APP_BG);
  const QColor panel_bg = c(gui::PANEL_BG);
  const QColor light = c(gui::PANEL_LIGHT);
  // name -> (expected outside, expected inside)
  const std::vector<std::pair<std::string, std::pair<QColor, QColor>>> expected{
      {"name tile", {light, light}},
      {"copy button", {over(c(gui::ACCENT_DIM), app_bg), over(c(gui::ACCENT_DIM), panel_bg)}},
      {"copied copy button", {over(c(gui::SUCCESS_DIM), app_bg), over(c(gui::SUCCESS_DIM), panel_bg)}},
      {"button", {light, light}},
      {"pressed button", {c(gui::ACCENT), c(gui::ACCENT)}},
      {"disabled button", {panel_bg, panel_bg}},
      {"primary button", {c(gui::ACCENT), c(gui::ACCENT)}},
      {"combo box", {light, light}},
      {"portrait box", {light, light}},
      {"preview", {QColor(0x05, 0x05, 0x07), QColor(0x05, 0x05, 0x07)}},
      {"plain container", {app_bg, panel_bg}},
  };
  // Stops before the loop, which indexes both lists by the same i. The names are not compared, so
  // the table must keep the order in which Samples adds its widgets.
  ASSERT_EQ(expected.size(), s.pairs.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_TRUE(colour_near(sample_at(img, s.pairs[i].second.first, &s.host), expected[i].second.first));
    EXPECT_TRUE(colour_near(sample_at(img, s.pairs[i].second.second, &s.host), expected[i].second.second));
  }
  // The card itself, between its widgets.
  EXPECT_TRUE(colour_near(img.pixelColor(s.card_frame->geometry().topLeft() + QPoint(8, 8)), panel_bg));
}

TEST(StyleSheetPaint, HoveredButtonTakesTheHoverColour) {
  QWidget host;
  auto* lay = new QVBoxLayout(&host);
  auto [frame, card_lay] = gui::card();
  auto* outside = new QPushButton(QStringLiteral("Abrir imagen…"));
  auto* inside = new QPushButton(QStringLiteral("Abrir imagen…"));
  lay->addWidget(outside);
  card_lay->addWidget(inside);
  lay->addWidget(frame);
  (void)grab(host);
  // The window has been shown by grab, as a hover needs a visible widget. Processing events then
  // delivers the move before the next picture is taken.
  QTest::mouseMove(outside);
  QApplication::processEvents();
  QImage img = host.grab().toImage();
  EXPECT_TRUE(colour_near(sample_at(img, outside, &host), c(gui::BORDER_HOVER)));
  // Moving to the second button also leaves the first, so one picture shows both the hovered and
  // the resting colour.
  QTest::mouseMove(inside);
  QApplication::processEvents();
  img = host.grab().toImage();
  EXPECT_TRUE(colour_near(sample_at(img, inside, &host), c(gui::BORDER_HOVER)));
  EXPECT_TRUE(colour_near(sample_at(img, outside, &host), c(gui::PANEL_LIGHT)));
}

TEST(StyleSheetPaint, RawTextGetsMonospaceOnlyFromItsOwnSheet) {
  QWidget host;
  auto* lay = new QVBoxLayout(&host);
  auto* plain = new QPlainTextEdit;
  auto* raw = new QPlainTextEdit;
  for (auto* e : {plain, raw}) {
    e->setFont(QFont(QString::fromUtf8(gui::MONO), 10));
    lay->addWidget(e);
  }
  // A sheet without a selector applies to the widget it is set on, and a widget's own sheet
  // outranks the application's. The family is quoted because a font name may contain spaces.
  raw->setStyleSheet(QStringLiteral("font-family: \"%1\";").arg(QString::fromUtf8(gui::MONO)));
  (void)grab(host);
  // The application sheet's family wins over setFont alone.
  EXPECT_FALSE(QFontInfo(plain->font()).fixedPitch());
  // QFontInfo describes the font that was really matched, not the one asked for, so the family
  // check also shows that the font is installed.
  const QFontInfo info(raw->font());
  EXPECT_TRUE(info.fixedPitch());
  EXPECT_EQ(info.family(), QString::fromUtf8(gui::MONO));
  const QFontMetricsF fm(raw->font());
  // Equal widths for a broad and a narrow letter confirm it from the metrics, without relying on
  // the fixed-pitch flag.
  EXPECT_DOUBLE_EQ(fm.horizontalAdvance(QLatin1Char('W')), fm.horizontalAdvance(QLatin1Char('i')));
}

// ---------------------------------------------------------------------------------------------
// Icon and assets folder

namespace {

std::set<int> icon_sides(const QIcon& icon) {
  std::set<int> sides;
  for (const QSize& s : icon.availableSizes()) sides.insert(s.width());
  return sides;
}

}  // namespace

TEST(AppIcon, HoldsTheIconFilesPresentAndSkipsTheRest) {
  struct Case {
    std::vector<const char*> files;
    std::set<int> sides;  // empty: a null icon
  };
  // The white logo and the chevron are copied in one case but add no size, so that icon has to
  // hold 256 alone.
  const std::vector<Case> cases{
      {{}, {}},
      {{"TevranLogo-128.png"}, {128}},
      {{"TevranLogo-256.png", "TevranLogo-white-128.png", "chevron-down.svg"}, {256}},
      {{"TevranLogo.ico", "TevranLogo-256.png", "TevranLogo-128.png"}, {16, 24, 32, 48, 64, 128, 256}},
  };
  for (const auto& k : cases) {
    // A new folder for each case keeps the previous one's files out. It is declared before the
    // icon and so is removed after it, which leaves the files in place while the icon's sizes are
    // read.
    const TempDir dir;
    for (const char* f : k.files) fs::copy_file(BUILD_ASSETS / f, dir.path() / f);
    SCOPED_TRACE(k.files.size());
    gui::detail::set_assets_override(dir.path());
    const QIcon icon = gui::app_icon();
    // The override is shared state that outlives the test, so it is put back as soon as the icon
    // has been built and before the checks.
    gui::detail::set_assets_override(BUILD_ASSETS);
    EXPECT_EQ(icon.isNull(), k.sides.empty());
    EXPECT_EQ(icon_sides(icon), k.sides);
  }
}

TEST(Assets, FoundBesideTheProgramOrInItsInstalledPlace) {
  const TempDir root;
  const fs::path build = root.path() / "build";
  const fs::path prefix = root.path() / "usr";
  fs::create_directories(build / "assets");
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "share/pellaro/assets");
  fs::create_directories(root.path() / "bare");
  fs::create_directories(root.path() / "links");
  std::ofstream(build / "pellaro").put('x');
  std::ofstream(prefix / "bin/pellaro").put('x');
  fs::create_symlink(build / "pellaro", root.path() / "links/pellaro");
  // The answers come back with symbolic links resolved, and the temporary folder may itself lie
  // behind one, so the expected paths are built on the canonical root.
  const fs::path real = fs::canonical(root.path());

  EXPECT_EQ(gui::detail::assets_for_program(build / "pellaro"), real / "build/assets");
  EXPECT_EQ(gui::detail::assets_for_program(prefix / "bin/pellaro"), real / "usr/share/pellaro/assets");
  EXPECT_EQ(gui::detail::assets_for_program(root.path() / "links/pellaro"), real / "build/assets");
  // With neither place present, and no program file either, the answer is still the folder beside
  // the program. It does not exist, so a result is no proof that assets are there.
  EXPECT_EQ(gui::detail::assets_for_program(root.path() / "bare/pellaro"), real / "bare/assets");
}

TEST(Assets, TheBuildTreeHoldsEveryAssetBesideTheProgram) {
  const fs::path dir = gui::detail::assets_for_program(fs::path(PELLARO_BINARY_DIR) / "pellaro");
  EXPECT_EQ(dir, fs::canonical(BUILD_ASSETS));
  for (const char* f :
       {"TevranLogo.ico", "TevranLogo-256.png", "TevranLogo-128.png", "TevranLogo-white-128.png", "chevron-down.svg"})
    EXPECT_TRUE(fs::is_regular_file(dir / f)) << f;
  EXPECT_EQ(QIcon(QString::fromStdString((dir / "TevranLogo-256.png").string())).availableSizes(),
            QList<QSize>{QSize(256, 256)});
  EXPECT_FALSE(QPixmap(QString::fromStdString((dir / "TevranLogo-white-128.png").string())).isNull());
  EXPECT_FALSE(QPixmap(QString::fromStdString((dir / "chevron-down.svg").string())).isNull())
      << "the SVG image plugin is needed for the combo-box arrow";
}

// ---------------------------------------------------------------------------------------------
// Fonts behind the glyphs

namespace {

// The installed font families that fontconfig says cover `cp`.
std::vector<std::string> families_covering(char32_t cp) {
  std::vector<std::string> out;
  // The pattern holds nothing but a character set of one code point, so the listing returns the
  // fonts that contain it. Pattern, set and object list are owned here and freed at the end.
  FcPattern* pat = FcPatternCreate();
  FcCharSet* cs = FcCharSetCreate();
  FcCharSetAddChar(cs, static_cast<FcChar32>(cp));
  // The pattern keeps its own reference to the set, so cs still has to be destroyed separately.
  FcPatternAddCharSet(pat, FC_CHARSET, cs);
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
  if (FcFontSet* set = FcFontList(nullptr, pat, os)) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* fam = nullptr;
      // Reads the first family name of each font. fam points into the font set, so the text is
      // copied to out before the set is destroyed.
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &fam) == FcResultMatch)
        out.emplace_back(reinterpret_cast<const char*>(fam));
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(os);
  FcCharSetDestroy(cs);
  FcPatternDestroy(pat);
  return out;
}

// Glyph indices Qt's font matching gives for `text` in `font`; 0 is the missing-glyph box.
bool has_missing_glyph(const QString& text, const QFont& font) {
  // The glyph runs exist only after a line has been laid out, hence the begin, create and end
  // calls.
  QTextLayout layout(text, font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  // Qt starts a new run where it falls back to another font, and indexes count within the run's
  // font. So all runs are searched, not just the first.
  for (const QGlyphRun& run : layout.glyphRuns())
    for (const quint32 g : run.glyphIndexes())
      if (g == 0) return true;
  return false;
}

}  // namespace

TEST(Glyphs, EveryGlyphOfTheWindowsTextsHasAnInstalledFont) {
  // Each code point is paired with the font expected to supply it. A failure prints it in
  // hexadecimal, so the tick is reported as U+2714.
  const std::vector<std::pair<char32_t, const char*>> glyphs{
      {U'⧉', "Symbola"},          {U'✔', "DejaVu Sans"},      {U'✘', "DejaVu Sans"},
      {U'⚠', "DejaVu Sans"},      {U'◉', "DejaVu Sans"},      {U'…', "DejaVu Sans"},
      {U'·', "DejaVu Sans"},      {U'—', "DejaVu Sans"},      {U'🪪', "Noto Color Emoji"},
      {U'⚙', "Noto Color Emoji"}, {U'🔒', "Noto Color Emoji"},
  };
  for (const auto& [cp, family] : glyphs) {
    const auto fams = families_covering(cp);
    EXPECT_NE(std::find(fams.begin(), fams.end(), family), fams.end())
        << "U+" << std::hex << static_cast<unsigned>(cp) << " is not in " << family;
  }
}

TEST(Glyphs, NoTextOfTheWindowShowsAMissingGlyphBox) {
  // The buttons' and labels' fonts as the sheet resolves them.
  QWidget host;
  auto* lay = new QVBoxLayout(&host);
  auto* copy = new QPushButton;
  copy->setObjectName(QStringLiteral("CopyBtn"));
  auto* tile = new QPushButton;
  tile->setObjectName(QStringLiteral("CopyBtn"));
  tile->setProperty("tile", true);
  auto* plain = new QLabel;
  for (QWidget* w : std::initializer_list<QWidget*>{copy, tile, plain}) lay->addWidget(w);
  (void)grab(host);
  const QStringList texts{QStringLiteral("⧉  Copiar"),
                          QStringLiteral("⧉"),
                          QStringLiteral("⧉  Copiar todo"),
                          QStringLiteral("✔  Copiado"),
                          QStringLiteral("✔"),
                          QStringLiteral("✘  MRZ no válida"),
                          QStringLiteral("⚠  Caducado"),
                          QStringLiteral("◉  Capturar ahora"),
                          QStringLiteral("Buscando documento…  muéstrelo"),
                          QStringLiteral("1280x720 · 30 fps"),
                          QStringLiteral("🪪  Escáner"),
                          QStringLiteral("⚙️  Ajustes"),
                          QStringLiteral("🔒  Local")};
  // font() returns what the sheet resolved, since grab has polished the widgets. Thirteen texts in
  // three fonts make 39 checks.
  for (const QWidget* w : std::initializer_list<const QWidget*>{copy, tile, plain})
    for (const QString& t : texts) EXPECT_FALSE(has_missing_glyph(t, w->font())) << t.toStdString();
}
