/*
 * Implements a small ordered map from text keys to field values, kept as a list and searched from
 * the front. set(), text() and the comparison all look keys up through find(), and set() replaces
 * a value in place, so a key appears once and keeps its position until it is erased. The free
 * functions at the end answer in different ways whether a value counts as empty.
 */
#include "pellaro/base/record.h"

#include <algorithm>

namespace pellaro {

// A key repeated in the list keeps its first position and takes the last value.
FieldRecord::FieldRecord(std::initializer_list<Item> items) {
  for (const auto& [k, v] : items) set(k, v);
}

void FieldRecord::set(std::string_view key, FieldValue value) {
  if (FieldValue* v = find(key)) {
    *v = std::move(value);
  } else {
    items_.emplace_back(std::string(key), std::move(value));
  }
}

bool FieldRecord::erase(std::string_view key) {
  const auto it = std::find_if(items_.begin(), items_.end(), [&](const Item& i) { return i.first == key; });
  if (it == items_.end()) return false;
  items_.erase(it);
  return true;
}

const FieldValue* FieldRecord::find(std::string_view key) const {
  for (const auto& item : items_) {
    if (item.first == key) return &item.second;
  }
  return nullptr;
}

FieldValue* FieldRecord::find(std::string_view key) {
  for (auto& item : items_) {
    if (item.first == key) return &item.second;
  }
  return nullptr;
}

std::string FieldRecord::text(std::string_view key) const {
  const FieldValue* v = find(key);
  const std::string* s = v ? as_text(*v) : nullptr;
  return s ? *s : std::string();
}

// Order does not matter: as keys are unique, equal sizes and a match in b for each item of a make
// the records equal.
bool operator==(const FieldRecord& a, const FieldRecord& b) {
  if (a.size() != b.size()) return false;
  return std::all_of(a.items_.begin(), a.items_.end(), [&](const FieldRecord::Item& item) {
    const FieldValue* other = b.find(item.first);
    return other && *other == item.second;
  });
}

bool is_display_empty(const FieldValue& v) {
  if (is_none(v)) return true;
  const std::string* s = as_text(v);
  return s && s->empty();
}

// Unlike is_display_empty(), this also counts a false flag as empty.
bool is_fill_empty(const FieldValue& v) {
  if (is_display_empty(v)) return true;
  const bool* b = std::get_if<bool>(&v);
  return b && !*b;
}

bool is_truthy(const FieldValue& v) {
  return std::visit(
      [](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>)
          return false;
        else if constexpr (std::is_same_v<T, bool>)
          return x;
        else
          return !x.empty();
      },
      v);
}

}  // namespace pellaro
