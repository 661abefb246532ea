/*
 * Turns UTF-8 into code points or ICU strings, works on those, and writes UTF-8 back. Slicing,
 * trimming and splitting run through decode() and encode(), while case mapping, normalisation and
 * regular expressions go through to_icu() and from_icu(). A Regex compiles its pattern once, after
 * expand_spaces() has rewritten it, and its searches then make a matcher per call. make_match()
 * turns ICU's UTF-16 offsets into code point positions. Regex::replace cuts decode()'s output at
 * those positions, so both routes must yield the same number of code points for the same text, bad
 * bytes included.
 */
#include "pellaro/base/text.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace pellaro::text {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

icu::UnicodeString to_icu(std::string_view utf8) {
  // fromUTF8 already maps ill-formed sequences to U+FFFD.
  return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string from_icu(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// The pattern text for the white-space set, usable alone or nested in a bracket.
std::string space_class(bool negated) {
  std::string cls = negated ? "[^" : "[";
  // The same set as is_space(), spelled out: ranges of 5, 5 and 11 code points plus 8 single ones
  // make 29. Change both together, or `\s` and trim() will disagree.
  cls +=
      "\\t-\\r\\x{1c}-\\x{20}\\x{85}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}\\x{205f}\\x{3000}]";
  return cls;
}

// Takes a backslash and the character after it as one pair, so an escaped backslash followed by a
// plain "s" is left alone. Inside brackets the inserted class becomes a nested set, which ICU
// joins to its surroundings: `[\s-]` turns into `[[...]-]`.
std::string expand_spaces(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\' && i + 1 < pattern.size()) {
      const char next = pattern[i + 1];
      if (next == 's' || next == 'S') {
        out += space_class(next == 'S');
      } else {
        out += pattern[i];
        out += next;
      }
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace

std::u32string decode(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto n = static_cast<int32_t>(utf8.size());
  int32_t i = 0;
  while (i < n) {
    UChar32 c;
    // Advances i past the character or the ill-formed sequence, and gives a negative c for the
    // latter.
    U8_NEXT(s, i, n, c);
    out.push_back(c < 0 ? REPLACEMENT : static_cast<char32_t>(c));
  }
  return out;
}

std::string encode(char32_t cp) {
  // Surrogates and values past U+10FFFF have no UTF-8 form; replacing them here keeps the output
  // well-formed whatever the caller passes.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = REPLACEMENT;
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // For example U+00F1: 0xF1 >> 6 is 3, giving 0xC3, and the low six bits 0x31 give 0xB1.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

std::string encode(std::u32string_view cps) {
  std::string out;
  out.reserve(cps.size());
  for (char32_t c : cps) {
    // ASCII is appended directly, which spares a temporary string per character.
    if (c < 0x80)
      out += static_cast<char>(c);
    else
      out += encode(c);
  }
  return out;
}

std::string sanitize(std::string_view utf8) { return encode(decode(utf8)); }

std::size_t length(std::string_view utf8) { return decode(utf8).size(); }

std::string slice(std::string_view utf8, std::ptrdiff_t start, std::optional<std::ptrdiff_t> end) {
  const auto cps = decode(utf8);
  const auto n = static_cast<std::ptrdiff_t>(cps.size());
  // With five code points, -2 becomes 3, while -9 becomes -4 and is then clamped to 0.
  auto clamp = [n](std::ptrdiff_t i) {
    if (i < 0) i += n;
    return std::clamp<std::ptrdiff_t>(i, 0, n);
  };
  const std::ptrdiff_t a = clamp(start);
  const std::ptrdiff_t b = end ? clamp(*end) : n;
  // Must come before the casts below: a negative b - a would wrap to a huge unsigned count.
  if (b <= a) return {};
  return encode(std::u32string_view(cps).substr(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a)));
}

std::string upper(std::string_view utf8) {
  icu::UnicodeString s = to_icu(utf8);
  // The root locale keeps the result independent of the system's language; under Turkish rules "i"
  // would become a dotted capital. The text can grow, so positions taken before this call may not
  // fit the result.
  s.toUpper(icu::Locale::getRoot());
  return from_icu(s);
}

std::string nfkd(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  // ICU owns this shared instance, so it is not deleted here.
  const icu::Normalizer2* n = icu::Normalizer2::getNFKDInstance(status);
  if (U_FAILURE(status)) throw std::runtime_error("ICU NFKD no disponible");
  icu::UnicodeString out = n->normalize(to_icu(utf8), status);
  // A failed normalisation gives the text back undecomposed but well-formed; only a missing
  // normaliser throws.
  if (U_FAILURE(status)) return sanitize(utf8);
  return from_icu(out);
}

int combining_class(char32_t cp) { return u_getCombiningClass(static_cast<UChar32>(cp)); }

bool is_space(char32_t cp) {
  const auto c = static_cast<UChar32>(cp);
  // Neither test is enough alone: the no-break space is a space separator without a white-space
  // direction, and the tab is a control character known only by its direction.
  if (u_charType(c) == U_SPACE_SEPARATOR) return true;
  const UCharDirection d = u_charDirection(c);
  return d == U_BLOCK_SEPARATOR || d == U_SEGMENT_SEPARATOR || d == U_WHITE_SPACE_NEUTRAL;
}

// The result is a view into the caller's characters and must not outlive them.
std::u32string_view trim(std::u32string_view cps) {
  while (!cps.empty() && is_space(cps.front())) cps.remove_prefix(1);
  while (!cps.empty() && is_space(cps.back())) cps.remove_suffix(1);
  return cps;
}

std::string trim(std::string_view utf8) {
  const auto cps = decode(utf8);
  return encode(trim(std::u32string_view(cps)));
}

std::string strip(std::string_view utf8, std::u32string_view chars) {
  const auto cps = decode(utf8);
  auto in = [&](char32_t c) { return chars.find(c) != std::u32string_view::npos; };
  std::size_t a = 0, b = cps.size();
  while (a < b && in(cps[a])) ++a;
  while (b > a && in(cps[b - 1])) --b;
  return encode(std::u32string_view(cps).substr(a, b - a));
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::vector<std::string> split_ws(std::string_view utf8) {
  std::vector<std::string> out;
  std::u32string cur;
  for (char32_t c : decode(utf8)) {
    if (is_space(c)) {
      if (!cur.empty()) out.push_back(encode(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  // The last piece has no white space after it to push it out of the loop.
  if (!cur.empty()) out.push_back(encode(cur));
  return out;
}

// Combining marks are not letters here, so an accent split off by nfkd() fails this test.
bool is_letter(char32_t cp) {
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
      return true;
    default:
      return false;
  }
}

bool is_decimal(char32_t cp) { return u_charType(static_cast<UChar32>(cp)) == U_DECIMAL_DIGIT_NUMBER; }

bool is_digit(char32_t cp) {
  const auto t = u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_NUMERIC_TYPE);
  return t == U_NT_DECIMAL || t == U_NT_DIGIT;
}

bool is_numeric(char32_t cp) {
  return u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool is_alnum(char32_t cp) { return is_letter(cp) || is_numeric(cp); }

int digit_value(char32_t cp) { return is_decimal(cp) ? u_charDigitValue(static_cast<UChar32>(cp)) : -1; }

bool is_all_digits(std::string_view utf8) {
  const auto cps = decode(utf8);
  // all_of is true for an empty range, hence the separate check. A superscript two passes here
  // although to_int() rejects it.
  return !cps.empty() && std::all_of(cps.begin(), cps.end(), is_digit);
}

bool is_ascii(std::string_view utf8) {
  // Without the cast, a signed char holding a byte such as 0xC3 would be negative and pass as
  // ASCII.
  return std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string format_fixed(double value, int decimals) {
  if (std::isnan(value)) return "nan";  // glibc would write "-nan" for a negative NaN
  // printf treats a negative precision as absent and would write six decimals.
  decimals = std::max(decimals, 0);
  // This first call only measures; infinities and large values make the length hard to predict.
  const int n = std::snprintf(nullptr, 0, "%.*f", decimals, value);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  // The terminating zero lands on the string's own terminator.
  std::snprintf(out.data(), out.size() + 1, "%.*f", decimals, value);
  return out;
}

std::optional<long long> to_int(std::string_view utf8) {
  const auto cps = decode(utf8);
  // Eighteen nines stay below the long long maximum of about 9.22e18, so the loop cannot overflow.
  // Leading zeros count towards the limit.
  if (cps.empty() || cps.size() > 18) return std::nullopt;
  long long v = 0;
  for (char32_t c : cps) {
    const int d = digit_value(c);
    if (d < 0) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// Keeps the ICU types out of the header.
struct Regex::Impl {
  std::unique_ptr<icu::RegexPattern> pattern;
};

Regex::Regex(std::string_view pattern) : impl_(std::make_unique<Impl>()) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError perr{};
  // Only a line feed ends a line for ".", "^" and "$"; by default ICU also stops at CR, VT, FF,
  // NEL and the Unicode line and paragraph separators.
  impl_->pattern.reset(icu::RegexPattern::compile(to_icu(expand_spaces(pattern)), UREGEX_UNIX_LINES, perr, status));
  if (U_FAILURE(status) || !impl_->pattern) {
    // Quotes the pattern as the caller wrote it, not its expanded form.
    throw std::invalid_argument("bad regular expression: " + std::string(pattern));
  }
}

// Defined here because unique_ptr needs the complete Impl to destroy it. A moved-from Regex holds
// no Impl and may only be assigned to or destroyed.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

namespace {

// Code points are counted from a known earlier position (`from`, in UTF-16 units, holding
// `from_cps` code points) so that walking all matches stays linear.
Match make_match(icu::RegexMatcher& m, const icu::UnicodeString& s, UErrorCode& status, int32_t from = 0,
                 std::size_t from_cps = 0) {
  Match out;
  const int32_t u16_start = m.start(status);
  const int32_t u16_end = m.end(status);
  // An emoji takes two UTF-16 units but one code point: matching "b" in an emoji followed by "ab"
  // gives units 3 to 4 and positions 2 to 3.
  out.start = from_cps + static_cast<std::size_t>(s.countChar32(from, u16_start - from));
  out.end = out.start + static_cast<std::size_t>(s.countChar32(u16_start, u16_end - u16_start));
  const int32_t groups = m.groupCount();
  out.groups.reserve(static_cast<std::size_t>(groups) + 1);
  // groupCount() leaves out the whole match, so the loop runs through `groups` inclusive.
  for (int32_t g = 0; g <= groups; ++g) {
    const int32_t gs = m.start(g, status);
    // A negative start marks a group that took no part in the match. It stays distinct from a
    // group that matched the empty text, as Match::matched() reports.
    if (gs < 0) {
      out.groups.emplace_back(std::nullopt);
    } else {
      out.groups.emplace_back(from_icu(m.group(g, status)));
    }
  }
  return out;
}

}  // namespace

namespace {

// One match attempt: leftmost anywhere, or of the whole text.
std::optional<Match> match_once(const icu::RegexPattern& pattern, std::string_view text, bool whole) {
  UErrorCode status = U_ZERO_ERROR;
  // The matcher refers to this string without copying it, so the string has to live as long as the
  // matcher.
  const icu::UnicodeString s = to_icu(text);
  std::unique_ptr<icu::RegexMatcher> m(pattern.matcher(s, status));
  if (U_FAILURE(status)) return std::nullopt;
  const bool found = whole ? m->matches(status) : m->find(status);
  // An error while matching is reported like no match.
  if (!found || U_FAILURE(status)) return std::nullopt;
  return make_match(*m, s, status);
}

}  // namespace

std::optional<Match> Regex::search(std::string_view text) const { return match_once(*impl_->pattern, text, false); }

std::optional<Match> Regex::full_match(std::string_view text) const { return match_once(*impl_->pattern, text, true); }

std::vector<Match> Regex::find_all(std::string_view text) const {
  std::vector<Match> out;
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString s = to_icu(text);
  std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(s, status));
  if (U_FAILURE(status)) return out;
  int32_t from = 0;
  std::size_t from_cps = 0;
  // After an empty match ICU moves on by itself, so the loop ends. An error midway returns the
  // matches found so far.
  while (m->find(status) && U_SUCCESS(status)) {
    out.push_back(make_match(*m, s, status, from, from_cps));
    // Both marks must name the same place. For `\d+` in "a1b22" the first match ends at 2; the
    // second adds one code point to that and starts at 3.
    from = m->end(status);
    from_cps = out.back().end;
  }
  return out;
}

std::string printable(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto n = static_cast<std::int32_t>(s.size());
  std::int32_t i = 0;
  char buf[12];
  while (i < n) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, n, c);
    // Tested first, since a negative c would also pass the control-character test below. The
    // original bytes are escaped one by one.
    if (c < 0) {
      for (std::int32_t k = start; k < i; ++k) {
        std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(bytes[k]));
        out += buf;
      }
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
      out += buf;
    } else if (c >= 0x80 && c < 0xa0) {
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      out += buf;
    } else {
      out.append(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
  return out;
}

}  // namespace pellaro::text
