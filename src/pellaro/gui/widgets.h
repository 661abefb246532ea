#pragma once
// The small building blocks of the window's pages: cards, field rows, name tiles and the
// copy buttons' confirmation. Their looks come from the application style sheet (style.h),
// which matches them by object name and by the dynamic properties "bad", "copied" and "tile".
// Window thread only.
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace pellaro::gui {

// A card: a parent-less QFrame named "Card" with its QVBoxLayout (margins 18, 16, 18, 16,
// spacing 10). A non-empty title becomes an upper-cased "CardTitle" label, the layout's first
// item. The caller adds the frame to a layout of its own, which adopts it.
struct Card {
  QFrame* frame = nullptr;
  QVBoxLayout* layout = nullptr;
};
Card card(const QString& title = QString());

// Resting texts of the copy buttons.
inline constexpr char COPY_TEXT[] = "⧉  Copiar";
inline constexpr char COPY_TILE_TEXT[] = "⧉";
inline constexpr char COPY_ALL_TEXT[] = "⧉  Copiar todo";

// Confirms a copy on `btn`: a tick ("✔" for a resting text of at most two code points, else
// "✔  Copiado") and the "copied" property for 1200 ms, then `resting` again. Returns at once;
// a button destroyed in between is left alone.
void flash_copied(QPushButton* btn, const QString& resting);

// Puts `text` on the application's clipboard (plain text, default mode), or hands it to the
// sink a test installed.
void copy_to_clipboard(const QString& text);

// Test seam: where copy_to_clipboard sends its text (empty function: the system clipboard).
using ClipboardSink = std::function<void(const QString&)>;
void set_clipboard_sink(ClipboardSink sink);

// One line of the result list: label (132 px), selectable value, copy button (104 px).
class FieldRow : public QFrame {
  Q_OBJECT

 public:
  FieldRow(const QString& label, const QString& value, bool bad = false);

  // Shows `value`; re-polishes the value label only when `bad` changes.
  void set_value(const QString& value, bool bad = false);
  // Copies the value (also an empty one) and flashes the button.
  void copy();

  // The field key shown; none until the result display sets it.
  const std::optional<std::string>& key() const { return key_; }
  void set_key(std::optional<std::string> key) { key_ = std::move(key); }
  const QString& label() const { return label_; }
  const QString& value() const { return value_; }
  // The value label, carrying the "bad" property.
  QLabel* val() const { return val_; }
  QPushButton* btn() const { return btn_; }

 private:
  std::optional<std::string> key_;
  QString label_;
  QString value_;
  QLabel* val_ = nullptr;
  QPushButton* btn_ = nullptr;
};

// A header tile for the given names or the surname: caption, value (or "—") and a small copy
// button, disabled while the tile is empty.
class NameTile : public QFrame {
  Q_OBJECT

 public:
  explicit NameTile(const QString& caption);

  // A null or empty value empties the tile. The value already shown changes nothing.
  void set_value(const QString& value);
  // Copies the value, if there is one.
  void copy();

  // The value shown, empty when the tile is empty.
  const QString& value() const { return value_; }
  QPushButton* btn() const { return btn_; }
  QLabel* lbl() const { return lbl_; }

 private:
  QString value_;
  QPushButton* btn_ = nullptr;
  QLabel* lbl_ = nullptr;
};

}  // namespace pellaro::gui
