#pragma once
// The field record: an insertion-ordered map from field key to a value of mixed kind.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace pellaro {

// MRZ check name -> passed, in insertion order.
using Checks = std::vector<std::pair<std::string, bool>>;

// None | bool | text | list of texts | checks (only inside an MRZ reading's own record).
using FieldValue = std::variant<std::monostate, bool, std::string, std::vector<std::string>, Checks>;

class FieldRecord {
 public:
  using Item = std::pair<std::string, FieldValue>;

  FieldRecord() = default;
  FieldRecord(std::initializer_list<Item> items);

  // Setting an existing key keeps its place.
  void set(std::string_view key, FieldValue value);
  // Removes the key; returns whether it was there.
  bool erase(std::string_view key);

  bool contains(std::string_view key) const { return find(key) != nullptr; }
  const FieldValue* find(std::string_view key) const;
  FieldValue* find(std::string_view key);
  // The text under `key`, or empty when absent or not a text.
  std::string text(std::string_view key) const;

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  const std::vector<Item>& items() const { return items_; }

  // Equality as maps: the same keys with equal values, order ignored.
  friend bool operator==(const FieldRecord& a, const FieldRecord& b);

 private:
  std::vector<Item> items_;
};

// The three different emptiness tests of the system.
// none or the empty text: what a display skips.
bool is_display_empty(const FieldValue& v);
// none, the empty text or false: a value that another source may fill.
bool is_fill_empty(const FieldValue& v);
// Whether a value counts as set: none, false, "", an empty list or empty checks do not.
bool is_truthy(const FieldValue& v);

inline bool is_none(const FieldValue& v) { return std::holds_alternative<std::monostate>(v); }
inline const std::string* as_text(const FieldValue& v) { return std::get_if<std::string>(&v); }

}  // namespace pellaro
