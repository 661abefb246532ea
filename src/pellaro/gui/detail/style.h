#pragma once
// Private parts of the window's style, shared by the window's own files and its tests only.
#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

#include <QString>

#include "pellaro/gui/style.h"

namespace pellaro::gui::detail {

// A status kind's text colour and background, both palette constants.
struct KindColors {
  std::string_view kind;
  std::string_view color;
  std::string_view background;
};

// The status kinds in order; any other kind paints as "idle".
inline constexpr std::array<KindColors, 5> KIND_COLORS{{
    {"ok", SUCCESS, SUCCESS_DIM},
    {"warn", WARNING, WARNING_DIM},
    {"err", DANGER, DANGER_DIM},
    {"idle", TEXT_MUTED, PANEL_LIGHT},
    {"accent", ACCENT_HOVER, ACCENT_DIM},
}};

// The colours of `kind`, those of "idle" for an unknown kind.
const KindColors& kind_colors(std::string_view kind);

// The own style sheet of one status pill (a QLabel). `size` goes in unchanged.
QString pill_style(std::string_view kind, std::string_view size = "9pt");

// The style sheet text with the combo-box arrow at `assets`/chevron-down.svg; the file need
// not exist.
QString build_stylesheet(const std::filesystem::path& assets);

// The icon built from the icon files present in `assets`.
QIcon icon_from(const std::filesystem::path& assets);

// The assets folder for a program at `program` (its absolute path): "assets" beside it when
// that folder exists, else <dir>/../share/pellaro/assets when that exists, else the first.
std::filesystem::path assets_for_program(const std::filesystem::path& program);

// Test seam: makes ASSETS() return `dir` (none: back to the program's own folder).
void set_assets_override(std::optional<std::filesystem::path> dir);

}  // namespace pellaro::gui::detail
