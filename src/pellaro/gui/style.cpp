/*
 * Builds the window's look as text and finds the picture folder that it depends on. STYLESHEET()
 * asks ASSETS() for the folder and hands it to build_stylesheet, which appends rules to one string
 * from the palette constants; app_icon() passes the same folder to icon_from. ASSETS() prefers the
 * override, which a mutex guards, and otherwise keeps the folder worked out once from the
 * program's path. The style sheet is cached too, so an override must be set before the first
 * STYLESHEET() call to reach it, while app_icon() follows it at each call.
 */
#include "pellaro/gui/style.h"

#include <mutex>
#include <system_error>
#include <utility>

#include "pellaro/gui/detail/style.h"

namespace pellaro::gui {

namespace detail {
namespace {

std::mutex& override_mutex() {
  static std::mutex m;
  return m;
}

// Empty means that the folder found from the program's path applies. Hold override_mutex() for as
// long as the returned reference is in use.
std::optional<std::filesystem::path>& assets_override() {
  static std::optional<std::filesystem::path> dir;
  return dir;
}

std::filesystem::path program_path() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path(ec);
  return exe;
}

// The error_code overload turns a missing or unreadable path into false instead of an exception. A
// symbolic link to a directory counts as one.
bool is_dir(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_directory(p, ec);
}

// One rule: selector, " { ", each declaration followed by "; ", "}" and a line feed.
struct Sheet {
  QString text;
  // For example, rule("QDialog", {decl("background-color", APP_BG)}) appends "QDialog {
  // background-color: #0B0B0E; }" and a line feed. Rules keep the order of the calls, which
  // matters because the later of two equally specific rules wins.
  void rule(const char* selector, std::initializer_list<QString> decls) {
    text += QString::fromUtf8(selector) + QStringLiteral(" { ");
    for (const auto& d : decls) text += d + QStringLiteral("; ");
    text += QStringLiteral("}\n");
  }
  void blank() { text += QLatin1Char('\n'); }
};

// Gives "property: value" without the semicolon, which Sheet::rule adds; a value that brought its
// own would double it.
QString decl(const char* property, const QString& value) {
  return QString::fromUtf8(property) + QStringLiteral(": ") + value;
}
QString decl(const char* property, const char* value) { return decl(property, QString::fromUtf8(value)); }

}  // namespace

// Looks the kind up by exact text and returns a reference into the table. An unknown kind gets the
// entry at index 3, so reordering KIND_COLORS would change that fallback.
const KindColors& kind_colors(std::string_view kind) {
  for (const auto& k : KIND_COLORS)
    if (k.kind == kind) return k;
  return KIND_COLORS[3];  // idle
}

QString pill_style(std::string_view kind, std::string_view size) {
  const auto& k = kind_colors(kind);
  // A string_view need not end in a NUL, so the length is passed along with the pointer.
  const auto q = [](std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); };
  return QStringLiteral("QLabel { color: ") + q(k.color) + QStringLiteral("; background-color: ") + q(k.background) +
         QStringLiteral("; border-radius: 8px; padding: 6px 12px; font-weight: 700; font-size: ") + q(size) +
         QStringLiteral("; }");
}

// Among rules of equal specificity the last one wins, so the order below is part of the look:
// general rules come first, and states that must prevail come after those they can coincide with.
QString build_stylesheet(const std::filesystem::path& assets) {
  // generic_string() separates with forward slashes, the form that a style sheet's url() expects.
  const QString arrow = QString::fromStdString((assets / "chevron-down.svg").generic_string());
  Sheet s;
  s.text = QStringLiteral("\n");
  // A type selector also matches subclasses, so this is the base for every widget. The next rule
  // weighs the same for a QLabel and makes it transparent only because it comes later.
  s.rule("QWidget", {decl("background-color", APP_BG), decl("color", TEXT_MAIN),
                     decl("font-family", R"("Segoe UI", "Inter", sans-serif)"), decl("font-size", "10pt")});
  s.rule("QScrollArea, QScrollArea > QWidget > QWidget, QLabel", {decl("background-color", "transparent")});
  s.rule("QScrollBar:vertical", {decl("background", "transparent"), decl("width", "10px"), decl("margin", "0")});
  s.rule("QScrollBar::handle:vertical",
         {decl("background", BORDER_HOVER), decl("border-radius", "5px"), decl("min-height", "40px")});
  s.rule("QScrollBar::handle:vertical:hover", {decl("background", TEXT_MUTED)});
  // Zero-sized line buttons remove the arrows at the ends of the scroll bars, leaving just the
  // handle on its track.
  s.rule("QScrollBar::add-line, QScrollBar::sub-line", {decl("height", "0"), decl("width", "0")});
  s.rule("QScrollBar::add-page, QScrollBar::sub-page", {decl("background", "transparent")});
  s.rule("QScrollBar:horizontal", {decl("background", "transparent"), decl("height", "10px"), decl("margin", "0")});
  s.rule("QScrollBar::handle:horizontal",
         {decl("background", BORDER_HOVER), decl("border-radius", "5px"), decl("min-width", "40px")});
  s.blank();
  s.rule("QWidget#SideBarWrap",
         {decl("background-color", APP_BG), decl("border-right", QStringLiteral("1px solid ") + BORDER)});
  s.rule("QListWidget#SideBar",
         {decl("background-color", "transparent"), decl("border", "none"), decl("outline", "none")});
  s.rule("QListWidget#SideBar::item",
         {decl("padding", "12px 20px"), decl("margin", "4px 12px"), decl("border-radius", "8px"),
          decl("color", TEXT_MUTED), decl("font-weight", "600"), decl("font-size", "11pt"),
          decl("background-color", "transparent")});
  s.rule("QListWidget#SideBar::item:hover", {decl("background-color", PANEL_BG), decl("color", TEXT_MAIN)});
  // Must follow the hover rule: a selected entry under the pointer matches both with equal weight,
  // and the later one keeps it in the accent colours.
  s.rule("QListWidget#SideBar::item:selected", {decl("background-color", ACCENT_DIM), decl("color", ACCENT)});
  s.rule("QLabel#Brand", {decl("font-size", "14pt"), decl("font-weight", "800"), decl("letter-spacing", "1px")});
  s.rule("QLabel#BrandSub", {decl("color", TEXT_MUTED), decl("font-size", "9.5pt"), decl("font-weight", "600")});
  s.rule("QLabel#SideFooter", {decl("color", TEXT_MUTED), decl("font-size", "8.5pt")});
  s.blank();
  s.rule("QFrame#Card", {decl("background-color", PANEL_BG), decl("border", QStringLiteral("1px solid ") + BORDER),
                         decl("border-radius", "12px")});
  // Plain containers inside a card stay transparent; widgets with a look of their own (tiles,
  // buttons, combo boxes, the preview) are left to their own rules, which a bare "QWidget"
  // here would outrank.
  s.rule("QFrame#Card .QWidget, QFrame#Card QStackedWidget, QFrame#Card QCheckBox",
         {decl("background-color", "transparent")});
  s.rule("QLabel#Preview",
         {decl("background-color", "#050507"), decl("border-radius", "10px"), decl("color", TEXT_MUTED)});
  s.rule("QLabel#CardTitle", {decl("color", TEXT_MUTED), decl("font-size", "9pt"), decl("font-weight", "700"),
                              decl("letter-spacing", "1px")});
  s.blank();
  s.rule("QPushButton", {decl("background-color", PANEL_LIGHT), decl("border", QStringLiteral("1px solid ") + BORDER),
                         decl("border-radius", "8px"), decl("padding", "8px 16px"), decl("color", TEXT_MAIN),
                         decl("font-weight", "600")});
  s.rule("QPushButton:hover", {decl("background-color", BORDER_HOVER)});
  // A button being clicked is normally hovered as well, so this has to come after the hover rule
  // to show.
  s.rule("QPushButton:pressed",
         {decl("background-color", ACCENT), decl("border-color", ACCENT), decl("color", "#FFF")});
  s.rule("QPushButton:disabled",
         {decl("background-color", PANEL_BG), decl("color", TEXT_MUTED), decl("border-color", BORDER)});
  s.rule("QPushButton#PrimaryBtn", {decl("background-color", ACCENT), decl("border", "none"), decl("color", "#FFF")});
  s.rule("QPushButton#PrimaryBtn:hover", {decl("background-color", ACCENT_HOVER)});
  // An object name outweighs a plain QPushButton state, so the copy buttons need hover, pressed
  // and disabled rules of their own below. The transparent border reserves one pixel on each side,
  // so that the states which only colour it do not shift the text.
  s.rule("QPushButton#CopyBtn",
         {decl("background-color", ACCENT_DIM), decl("border", "1px solid transparent"), decl("color", ACCENT_HOVER),
          decl("padding", "5px 12px"), decl("border-radius", "6px"), decl("font-size", "9pt")});
  s.rule("QPushButton#CopyBtn:hover", {decl("border-color", ACCENT), decl("color", TEXT_MAIN)});
  s.rule("QPushButton#CopyBtn:pressed", {decl("background-color", ACCENT), decl("color", "#FFF")});
  // Matches while flash_copied has the property set. It weighs as much as the hover and pressed
  // rules and follows them, so the confirmation shows although the pointer is still on the button.
  s.rule("QPushButton#CopyBtn[copied=\"true\"]",
         {decl("background-color", SUCCESS_DIM), decl("color", SUCCESS), decl("border-color", SUCCESS)});
  s.rule("QPushButton#CopyBtn:disabled", {decl("background-color", "transparent"), decl("color", BORDER_HOVER)});
  // Tile buttons are 34 px wide. The usual 12 px of padding and 1 px of border on each side would
  // leave 34 - 26 = 8 px for the symbol, hence no padding here.
  s.rule("QPushButton#CopyBtn[tile=\"true\"]", {decl("padding", "0"), decl("font-size", "11pt")});
  s.blank();
  s.rule("QFrame#FieldRow",
         {decl("background-color", "transparent"), decl("border-bottom", QStringLiteral("1px solid ") + BORDER)});
  s.rule("QLabel#FieldLabel", {decl("color", TEXT_MUTED), decl("font-size", "9.5pt"), decl("font-weight", "600")});
  s.rule("QLabel#FieldValue", {decl("background-color", "transparent"), decl("border", "none"),
                               decl("padding", "2px 0"), decl("font-size", "10.5pt"), decl("font-weight", "700"),
                               decl("color", TEXT_MAIN), decl("selection-background-color", ACCENT)});
  // Replaces only the colour; the font and padding still come from the rule above.
  // FieldRow::set_value writes the property.
  s.rule("QLabel#FieldValue[bad=\"true\"]", {decl("color", DANGER)});
  s.blank();
  s.rule("QComboBox", {decl("background-color", PANEL_LIGHT), decl("border", QStringLiteral("1px solid ") + BORDER),
                       decl("border-radius", "6px"), decl("padding", "0 10px"), decl("color", TEXT_MAIN),
                       decl("min-height", "32px"), decl("font-size", "10pt")});
  s.rule("QComboBox:hover", {decl("border-color", ACCENT)});
  s.rule("QComboBox::drop-down", {decl("border", "none"), decl("width", "22px"), decl("background", "transparent")});
  // The quotes keep a folder name with spaces or parentheses in one piece inside url().
  s.rule("QComboBox::down-arrow", {decl("image", QStringLiteral("url(\"") + arrow + QStringLiteral("\")")),
                                   decl("width", "12px"), decl("height", "12px"), decl("margin-right", "8px")});
  s.rule("QComboBox QAbstractItemView",
         {decl("background-color", PANEL_LIGHT), decl("border", QStringLiteral("1px solid ") + BORDER),
          decl("border-radius", "6px"), decl("selection-background-color", ACCENT), decl("color", TEXT_MAIN),
          decl("outline", "none"), decl("padding", "4px")});
  s.blank();
  s.rule("QCheckBox",
         {decl("color", TEXT_MAIN), decl("font-size", "10pt"), decl("spacing", "10px"), decl("padding", "4px")});
  s.rule("QCheckBox::indicator",
         {decl("width", "18px"), decl("height", "18px"), decl("border-radius", "5px"),
          decl("border", QStringLiteral("1px solid ") + BORDER_HOVER), decl("background", PANEL_BG)});
  s.rule("QCheckBox::indicator:hover", {decl("border-color", ACCENT)});
  // No image is given for the tick, so the accent fill alone marks a checked box.
  s.rule("QCheckBox::indicator:checked", {decl("background", ACCENT), decl("border-color", ACCENT)});
  s.blank();
  s.rule("QTabWidget::pane", {decl("border", "none"), decl("border-top", QStringLiteral("1px solid ") + BORDER)});
  s.rule("QTabBar", {decl("background", "transparent")});
  // The transparent bottom border is as thick as the underline of the selected tab, so selecting a
  // tab does not change its height.
  s.rule("QTabBar::tab", {decl("background", "transparent"), decl("color", TEXT_MUTED), decl("padding", "10px 16px"),
                          decl("margin-right", "4px"), decl("font-weight", "600"), decl("border", "none"),
                          decl("border-bottom", "2px solid transparent")});
  s.rule("QTabBar::tab:hover", {decl("color", TEXT_MAIN)});
  s.rule("QTabBar::tab:selected",
         {decl("color", ACCENT), decl("border-bottom", QStringLiteral("2px solid ") + ACCENT)});
  s.rule("QPlainTextEdit", {decl("background-color", "transparent"), decl("border", "none"), decl("color", TEXT_MAIN),
                            decl("padding", "10px"), decl("selection-background-color", ACCENT)});
  s.blank();
  s.rule("QDialog", {decl("background-color", APP_BG)});
  s.rule("QLineEdit", {decl("background-color", PANEL_BG), decl("border", QStringLiteral("1px solid ") + BORDER),
                       decl("border-radius", "8px"), decl("padding", "10px 14px"), decl("color", TEXT_MAIN),
                       decl("selection-background-color", ACCENT)});
  s.rule("QLineEdit:focus", {decl("border-color", ACCENT)});
  s.rule("QLabel#PageTitle", {decl("font-size", "18pt"), decl("font-weight", "800"), decl("color", TEXT_MAIN),
                              decl("letter-spacing", "-0.5px")});
  s.rule("QLabel#SubTitle", {decl("color", TEXT_MUTED), decl("font-size", "10pt")});
  s.rule("QLabel#SettingLabel", {decl("color", TEXT_MAIN), decl("font-size", "11pt"), decl("font-weight", "600")});
  s.rule("QLabel#SettingHint", {decl("color", TEXT_MUTED), decl("font-size", "9.5pt")});
  s.rule("QFrame#NameTile", {decl("background-color", PANEL_LIGHT),
                             decl("border", QStringLiteral("1px solid ") + BORDER), decl("border-radius", "10px")});
  s.rule("QFrame#NameTile QLabel", {decl("background", "transparent"), decl("border", "none")});
  s.rule("QLabel#TileCaption", {decl("color", TEXT_MUTED), decl("font-size", "8.5pt"), decl("font-weight", "700"),
                                decl("letter-spacing", "1px")});
  s.rule("QLabel#TileValue", {decl("font-size", "13pt"), decl("font-weight", "800"), decl("color", TEXT_MAIN),
                              decl("selection-background-color", ACCENT)});
  s.rule("QLabel#HolderDoc", {decl("color", TEXT_MUTED), decl("font-size", "10pt")});
  s.rule("QLabel#Face", {decl("background-color", PANEL_LIGHT), decl("border", QStringLiteral("1px solid ") + BORDER),
                         decl("border-radius", "10px"), decl("color", TEXT_MUTED), decl("font-size", "9pt")});
  // The text is a member of a local object, which a return statement does not move by itself;
  // without std::move it would be copied.
  return std::move(s.text);
}

// Adds each file that exists to one QIcon, which chooses among them by the size asked for. With no
// file present the result is a null icon, not an error.
QIcon icon_from(const std::filesystem::path& assets) {
  QIcon icon;
  for (const char* name : {"TevranLogo.ico", "TevranLogo-256.png", "TevranLogo-128.png"}) {
    const auto path = assets / name;
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) icon.addFile(QString::fromStdString(path.string()));
  }
  return icon;
}

// For /opt/x/bin/prog this tries /opt/x/bin/assets, then /opt/x/share/pellaro/assets. Links are
// resolved first, so a program started through a link finds the folder beside the real file.
std::filesystem::path assets_for_program(const std::filesystem::path& program) {
  std::error_code ec;
  auto dir = std::filesystem::weakly_canonical(program, ec).parent_path();
  // On failure weakly_canonical returns an empty path, whose parent would be empty too, so the
  // path is used as it was given.
  if (ec) dir = program.parent_path();
  const auto beside = dir / "assets";
  if (is_dir(beside)) return std::filesystem::weakly_canonical(beside, ec);
  const auto installed = dir.parent_path() / "share" / "pellaro" / "assets";
  if (is_dir(installed)) return std::filesystem::weakly_canonical(installed, ec);
  // With neither folder present the caller still gets a path, though nothing exists there;
  // icon_from then skips its files.
  return beside;
}

// An empty optional returns ASSETS() to the program's own folder.
void set_assets_override(std::optional<std::filesystem::path> dir) {
  const std::lock_guard lock(override_mutex());
  assets_override() = std::move(dir);
}

}  // namespace detail

std::filesystem::path ASSETS() {
  {
    // The lock covers only this block. The override leaves it as a path of its own, returned by
    // value, so a later change cannot affect the caller.
    const std::lock_guard lock(detail::override_mutex());
    if (const auto& dir = detail::assets_override()) return std::filesystem::absolute(*dir);
  }
  // Worked out at the first call that finds no override, then kept: a folder that appears or moves
  // afterwards is not noticed.
  static const std::filesystem::path own = detail::assets_for_program(detail::program_path());
  return own;
}

const QString& STYLESHEET() {
  static const QString sheet = detail::build_stylesheet(ASSETS());
  return sheet;
}

QIcon app_icon() { return detail::icon_from(ASSETS()); }

}  // namespace pellaro::gui
