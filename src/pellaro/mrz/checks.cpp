// The MRZ alphabet, check digits, line clean-up, field repair and record assembly.
#include "pellaro/mrz/checks.h"

#include <algorithm>
#include <stdexcept>

#include "pellaro/mrz/countries.h"
#include "pellaro/mrz/detail.h"

namespace pellaro::mrz {
namespace {

constexpr int WEIGHTS[] = {7, 3, 1};

// Simultaneous one-for-one translations; every key and value is ASCII, so working on the
// bytes of UTF-8 text never splits a character.
struct Translation {
  std::array<char, 128> to{};
  constexpr Translation(std::string_view from, std::string_view into) {
    for (std::size_t i = 0; i < to.size(); ++i) to[i] = static_cast<char>(i);
    for (std::size_t i = 0; i < from.size(); ++i) to[static_cast<unsigned char>(from[i])] = into[i];
  }
  std::string operator()(std::string_view s) const {
    std::string out(s);
    for (char& c : out) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 128) c = to[u];
    }
    return out;
  }
};

constexpr Translation TO_DIGIT("OQDUILTZSBGA", "000011725864");
constexpr Translation TO_ALPHA("01245678", "OIZASGTB");

// The look-alike tried in place of each character of a field.
constexpr std::array<std::pair<char, char>, 14> AMBIGUOUS{{
    {'0', 'O'},
    {'O', '0'},
    {'1', 'I'},
    {'I', '1'},
    {'5', 'S'},
    {'S', '5'},
    {'8', 'B'},
    {'B', '8'},
    {'2', 'Z'},
    {'Z', '2'},
    {'6', 'G'},
    {'G', '6'},
    {'D', '0'},
    {'Q', '0'},
}};

std::optional<char> ambiguous_swap(char c) {
  for (const auto& [from, to] : AMBIGUOUS)
    if (from == c) return to;
  return std::nullopt;
}

bool is_mrz_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '<'; }
bool is_kce(char c) { return c == 'K' || c == 'C' || c == 'E'; }

std::string upper(std::string_view s) {
  if (!text::is_ascii(s)) return text::upper(s);
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string without_fillers(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '<') out += c;
  return out;
}

std::string fillers_to_blanks(std::string_view s) {
  std::string out(s);
  std::replace(out.begin(), out.end(), '<', ' ');
  return out;
}

// Every run of fillers becomes one blank, ends trimmed.
std::string clean_name(std::string_view part) {
  std::string out;
  char prev = '\0';
  for (char c : detail::alpha(part)) {
    if (c != '<' || prev != '<') out += c == '<' ? ' ' : c;
    prev = c;
  }
  return text::trim(out);
}

// Cuts the line's surplus: fillers of the right-most run of three or more go first, one by
// one down to two, then the next such run to the left; then the end is cut.
template <class S>
S fit(S line, std::size_t length) {
  using C = typename S::value_type;
  const C filler = static_cast<C>('<');
  if (line.size() <= length) {
    line.resize(length, filler);
    return line;
  }
  if (std::all_of(line.begin() + static_cast<std::ptrdiff_t>(length), line.end(), [&](C c) { return c == filler; })) {
    line.resize(length);
    return line;
  }
  std::size_t surplus = line.size() - length;
  std::size_t end = line.size();
  while (surplus > 0 && end > 0) {
    const std::size_t last = line.find_last_of(filler, end - 1);
    if (last == S::npos) break;
    std::size_t start = last;
    while (start > 0 && line[start - 1] == filler) --start;
    const std::size_t run = last + 1 - start;
    if (run >= 3) {
      const std::size_t cut = std::min(run - 2, surplus);
      line.erase(start, cut);
      surplus -= cut;
    }
    end = start;
  }
  line.resize(length);
  return line;
}

}  // namespace

const text::Regex& detail::MRZ_CHARS() {
  static const text::Regex re("^[A-Z0-9<]+$");
  return re;
}

int detail::char_value(char32_t c) {
  if (c < 0x80) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'A' && c <= 'Z') return static_cast<int>(c) - 55;
    return 0;
  }
  if (text::is_digit(c)) {
    const int v = text::digit_value(c);
    if (v < 0) throw std::invalid_argument("check digit: digit character without a decimal value");
    return v;
  }
  return 0;
}

std::string check_digit(std::string_view data) {
  int sum = 0;
  std::size_t i = 0;
  auto add = [&](char32_t c) { sum = (sum + detail::char_value(c) * WEIGHTS[i++ % 3]) % 10; };
  if (text::is_ascii(data)) {
    for (char c : data) add(static_cast<char32_t>(c));
  } else {
    for (char32_t c : text::decode(data)) add(c);
  }
  return std::string(1, static_cast<char>('0' + sum));
}

bool is_valid(std::string_view data, std::string_view digit) {
  if (digit == "<") return std::all_of(data.begin(), data.end(), [](char c) { return c == '<'; });
  return digit == check_digit(data);
}

std::string normalize_line(std::string_view input) {
  const std::string up = upper(input);
  // Spaces dropped, "«" doubled, everything outside the alphabet (the other quote forms
  // included) turned into one filler each.
  std::string s;
  s.reserve(up.size());
  if (text::is_ascii(up)) {
    for (char c : up) {
      if (c == ' ') continue;
      s += is_mrz_char(c) ? c : '<';
    }
  } else {
    for (char32_t c : text::decode(up)) {
      if (c == U' ') continue;
      if (c == U'«')
        s += "<<";
      else if (c < 0x80 && is_mrz_char(static_cast<char>(c)))
        s += static_cast<char>(c);
      else
        s += '<';
    }
  }
  // K, C and E between two fillers are misread fillers; neighbours are judged before any change.
  std::string r = s;
  for (std::size_t i = 1; i + 1 < s.size(); ++i)
    if (is_kce(s[i]) && s[i - 1] == '<' && s[i + 1] == '<') r[i] = '<';
  // A tail of fillers mixed with K, C and E, from its first filler on, when three or longer.
  std::size_t tail = r.size();
  while (tail > 0 && (r[tail - 1] == '<' || is_kce(r[tail - 1]))) --tail;
  const std::size_t first = r.find('<', tail);
  if (first != std::string::npos && r.size() - first >= 3)
    std::fill(r.begin() + static_cast<std::ptrdiff_t>(first), r.end(), '<');
  return r;
}

std::string fit_length(std::string_view line, std::size_t length) {
  if (text::is_ascii(line)) return fit(std::string(line), length);
  return text::encode(fit(text::decode(line), length));
}

std::string detail::numeric(std::string_view s) { return TO_DIGIT(s); }
std::string detail::alpha(std::string_view s) { return TO_ALPHA(s); }

detail::FixedField detail::fix_field(std::string_view value_in, std::string_view digit_in, bool numeric,
                                     std::size_t max_variants) {
  const std::string digit = detail::numeric(digit_in);
  const std::string value = numeric ? detail::numeric(value_in) : std::string(value_in);
  if (is_valid(value, digit)) return {value, digit, true};
  if (numeric) return {value, digit, false};

  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < value.size(); ++i)
    if (ambiguous_swap(value[i])) positions.push_back(i);

  const std::size_t k = positions.size();
  for (std::size_t n = 1; n <= std::min<std::size_t>(3, k); ++n) {
    // Combinations of n positions in lexicographic order, as indices into `positions`.
    std::vector<std::size_t> idx(n);
    for (std::size_t i = 0; i < n; ++i) idx[i] = i;
    for (std::size_t tried = 0; tried < max_variants; ++tried) {
      std::string candidate = value;
      for (std::size_t i : idx) candidate[positions[i]] = *ambiguous_swap(value[positions[i]]);
      if (is_valid(candidate, digit)) return {std::move(candidate), digit, true};
      std::size_t j = n;
      while (j > 0 && idx[j - 1] == k - n + (j - 1)) --j;
      if (j == 0) break;
      ++idx[j - 1];
      for (std::size_t i = j; i < n; ++i) idx[i] = idx[i - 1] + 1;
    }
  }
  return {value, digit, false};
}

// Anything but exactly six ASCII digits gives no date.
std::optional<calendar::Date> detail::parse_date(std::string_view yymmdd, detail::DateKind kind) {
  if (yymmdd.size() != 6 || !std::all_of(yymmdd.begin(), yymmdd.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  auto two = [&](std::size_t at) { return (yymmdd[at] - '0') * 10 + (yymmdd[at + 1] - '0'); };
  const int yy = two(0), mm = two(2), dd = two(4);
  int year = 0;
  if (kind == detail::DateKind::birth) {
    year = 2000 + yy <= calendar::today().year ? 2000 + yy : 1900 + yy;
  } else {
    year = yy < 70 ? 2000 + yy : 1900 + yy;
  }
  return calendar::make_date(year, mm, dd);
}

std::pair<std::string, std::string> detail::names(std::string_view field_) {
  std::string_view f = field_;
  while (!f.empty() && f.back() == '<') f.remove_suffix(1);
  const std::size_t pair = f.find("<<");
  if (pair == std::string_view::npos) return {clean_name(f), std::string()};
  // Given names are separated by single fillers and end in fillers only: after the first name
  // character, two fillers in a row end them and what follows is noise read in the filler run.
  std::string_view given = f.substr(pair + 2);
  const std::size_t start = given.find_first_not_of('<');
  if (start != std::string_view::npos) {
    const std::size_t end = given.find("<<", start);
    if (end != std::string_view::npos) given = given.substr(0, end);
  }
  return {clean_name(f.substr(0, pair)), clean_name(given)};
}

std::string detail::sex(std::string_view c) {
  const std::string_view s = (c == "H" || c == "N") ? std::string_view("M") : c;
  return (s == "M" || s == "F") ? std::string(s) : std::string("X");
}

MRZResult detail::build(detail::BuildArgs a) {
  auto [surname, given_names] = detail::names(a.names_field);

  std::string issuer = text::trim(without_fillers(detail::alpha(a.issuer)));
  if (issuer.empty()) issuer = a.issuer;
  std::string nat = text::trim(without_fillers(detail::alpha(a.nat)));
  std::string code = without_fillers(detail::alpha(a.code));

  const auto birth = detail::parse_date(a.dob, detail::DateKind::birth);
  const auto expiry = detail::parse_date(a.exp, detail::DateKind::expiry);

  std::string document_type = "Documento de viaje";
  if (!code.empty()) {
    for (const auto& [letter, name] : detail::DOC_TYPES)
      if (letter == code.front()) document_type = name;
  }

  MRZResult r;
  r.format = std::move(a.fmt);
  r.document_type = std::move(document_type);
  r.document_code = std::move(code);
  r.issuing_country_name = countries::country_name(issuer);
  r.issuing_country = std::move(issuer);
  r.surname = std::move(surname);
  r.given_names = std::move(given_names);
  r.document_number = without_fillers(a.number);
  r.nationality_name = countries::country_name(nat);
  r.nationality = std::move(nat);
  r.birth_date = birth ? birth->iso() : a.dob;
  r.sex = detail::sex(a.sex);
  r.expiry_date = expiry ? expiry->iso() : a.exp;
  r.optional_data = text::trim(fillers_to_blanks(a.optional));
  r.personal_number = text::trim(without_fillers(a.personal));
  if (expiry) r.expired = *expiry < calendar::today();
  r.checks = std::move(a.checks);
  r.raw_lines = std::move(a.lines);
  return r;
}

}  // namespace pellaro::mrz
