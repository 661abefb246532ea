#pragma once
// Private operations of the scanner page, shared by the page's own files and its tests only.
#include <string_view>

#include <QString>

namespace pellaro::gui {
class ScannerPage;
}

namespace pellaro::gui::detail {

// Writes the validation badge: its text, the pill style of `kind` at 9 pt, and shows it.
void set_badge(ScannerPage& page, const QString& text, std::string_view kind);

// The copy-all button's action: the names, then one line per field row, onto the clipboard.
// With nothing to copy the clipboard keeps its content and the button shows no confirmation.
void copy_all(ScannerPage& page);

}  // namespace pellaro::gui::detail
