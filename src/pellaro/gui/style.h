#pragma once
// The window's look: its settings, the dark palette, the status kinds, the application-wide
// style sheet and the application icon. Plain data, fixed at start; nothing here makes a Qt
// object before it is asked for.
//
// The constants are character arrays so that they serve as QString, QColor and
// std::string_view alike.
#include <filesystem>
#include <string_view>

#include <QIcon>
#include <QString>

namespace pellaro::gui {

inline constexpr char APP_NAME[] = "TEVRAN Pellaro";
// First entry of the capture-mode list; equals no mode's label.
inline constexpr char AUTO_MODE[] = "Auto (máx. FPS)";
// Font family of the raw MRZ and barcode text (used at 10 points).
inline constexpr char MONO[] = "DejaVu Sans Mono";

// The palette. Values are style-sheet colours; the "#RRGGBB" ones are also QColor names.
// Each *_DIM is its base colour at alpha 0.15 (ACCENT_DIM is ACCENT's, not ACCENT_HOVER's).
inline constexpr char APP_BG[] = "#0B0B0E";
inline constexpr char PANEL_BG[] = "#15151C";
inline constexpr char PANEL_LIGHT[] = "#1F1F2A";
inline constexpr char BORDER[] = "#2A2A35";
inline constexpr char BORDER_HOVER[] = "#3E3E4E";
inline constexpr char ACCENT[] = "#5E6AD2";
inline constexpr char ACCENT_HOVER[] = "#707EED";
inline constexpr char ACCENT_DIM[] = "rgba(94, 106, 210, 0.15)";
inline constexpr char TEXT_MAIN[] = "#F1F1F4";
inline constexpr char TEXT_MUTED[] = "#8B8B9E";
inline constexpr char DANGER[] = "#E54D4D";
inline constexpr char DANGER_DIM[] = "rgba(229, 77, 77, 0.15)";
inline constexpr char SUCCESS[] = "#43B581";
inline constexpr char SUCCESS_DIM[] = "rgba(67, 181, 129, 0.15)";
inline constexpr char WARNING[] = "#F5C451";
inline constexpr char WARNING_DIM[] = "rgba(245, 196, 81, 0.15)";

// The folder of the window's pictures: "assets" beside the running program (or, for an
// installed copy, <prefix>/share/pellaro/assets), absolute, symbolic links resolved. Found
// from the program's own path, without any Qt object. Tests may override it.
std::filesystem::path ASSETS();

// The application-wide style sheet, built on first use from the palette and the path of
// ASSETS()/chevron-down.svg, then the same text for the rest of the run.
const QString& STYLESHEET();

// The application's icon from the icon files found in ASSETS(); built anew at each call.
// Missing files are skipped, so the icon holds between none and three files.
QIcon app_icon();

}  // namespace pellaro::gui
