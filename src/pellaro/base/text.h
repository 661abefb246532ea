#pragma once
// Code-point level text helpers on ICU. Every text is UTF-8; every length, position and slice
// counts code points. Invalid UTF-8 is read with U+FFFD in place of each bad sequence.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellaro::text {

std::u32string decode(std::string_view utf8);
std::string encode(std::u32string_view cps);
std::string encode(char32_t cp);
// Replaces invalid sequences so the result is well-formed UTF-8.
std::string sanitize(std::string_view utf8);

std::size_t length(std::string_view utf8);
// The code points from `start` up to `end`: negative indices count from the end, bounds clamp,
// never throws. An absent end means "to the end".
std::string slice(std::string_view utf8, std::ptrdiff_t start, std::optional<std::ptrdiff_t> end = std::nullopt);

// Full, locale-independent upper-casing (ß -> SS, ﬁ -> FI).
std::string upper(std::string_view utf8);
std::string nfkd(std::string_view utf8);
int combining_class(char32_t cp);

// White space: general category Zs and bidirectional classes B, S and WS (29 code points).
bool is_space(char32_t cp);
std::string trim(std::string_view utf8);
std::u32string_view trim(std::u32string_view cps);
// Trims only the given characters (each one code point of `chars`) from both ends.
std::string strip(std::string_view utf8, std::u32string_view chars);
// The parts with `sep` between them.
std::string join(const std::vector<std::string>& parts, std::string_view sep);
// Splits at runs of white space (is_space), dropping empty pieces.
std::vector<std::string> split_ws(std::string_view utf8);

bool is_letter(char32_t cp);                // Lu, Ll, Lt, Lm, Lo
bool is_decimal(char32_t cp);               // Nd
bool is_digit(char32_t cp);                 // numeric type Decimal or Digit (² included)
bool is_numeric(char32_t cp);               // any numeric type (½ included)
bool is_alnum(char32_t cp);                 // letter or any numeric value
int digit_value(char32_t cp);               // value of an Nd digit, -1 otherwise
bool is_all_digits(std::string_view utf8);  // non-empty and every character is_digit
bool is_ascii(std::string_view utf8);
// The value of a text of Nd digits of any script (no sign, no spaces): none on anything else,
// and on more than 18 digits (the range of the result).
std::optional<long long> to_int(std::string_view utf8);

// Fixed-point with `decimals` digits, exact halves of the binary value going
// to the even neighbour (29.5 -> "30", 30.5 -> "30").
std::string format_fixed(double value, int decimals = 0);

// A text for a terminal: control characters (C0, DEL, C1) and invalid UTF-8 bytes written as
// visible escapes (\n, \x1b, \u009b), and the backslash doubled so that no name reads as one
// of them; everything else as it is.
std::string printable(std::string_view s);

// A regular expression on ICU. `\s` and `\S` in a pattern mean the white-space set above,
// also inside brackets; only a line feed ends a line for ".", "^" and "$"; everything else is
// ICU syntax (`\d` is Nd, look-around works).
struct Match {
  std::size_t start = 0;  // code points
  std::size_t end = 0;
  std::vector<std::optional<std::string>> groups;  // 0 is the whole match
  std::string str(std::size_t group = 0) const {
    return group < groups.size() && groups[group] ? *groups[group] : std::string();
  }
  bool matched(std::size_t group) const { return group < groups.size() && groups[group].has_value(); }
};

class Regex {
 public:
  explicit Regex(std::string_view pattern);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  std::optional<Match> search(std::string_view text) const;      // leftmost match
  std::optional<Match> full_match(std::string_view text) const;  // the whole text
  std::vector<Match> find_all(std::string_view text) const;      // non-overlapping, left to right
  bool contains(std::string_view text) const { return search(text).has_value(); }
  template <class F>
  std::string replace(std::string_view text, F&& fn) const {
    std::string out;
    std::size_t pos = 0;
    const auto cps = decode(text);
    for (const Match& m : find_all(text)) {
      out += encode(std::u32string_view(cps).substr(pos, m.start - pos));
      out += fn(m);
      pos = m.end;
    }
    out += encode(std::u32string_view(cps).substr(pos));
    return out;
  }
  std::string replace_all(std::string_view text, std::string_view literal) const {
    return replace(text, [&](const Match&) { return std::string(literal); });
  }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pellaro::text
