// The zone formats, the dispatch between them, and the search for a zone among page lines.
#include <algorithm>

#include "pellaro/mrz/checks.h"
#include "pellaro/mrz/detail.h"
#include "pellaro/mrz/parse.h"

namespace pellaro::mrz {
namespace {

// Characters `from` up to, not including, `to` of an ASCII line; clamped, never throws.
std::string cut(std::string_view line, std::size_t from, std::size_t to) {
  // substr shortens an overlong end by itself but throws when the start lies past the end, so only
  // the start and an inverted range need this test.
  if (from >= line.size() || to <= from) return {};
  return std::string(line.substr(from, to - from));
}

// The text up to, not including, its first filler.
std::string before_filler(std::string_view s) { return std::string(s.substr(0, s.find('<'))); }

// Setting a check again keeps its place.
void set_check(Checks& checks, std::string_view name, bool passed) {
  for (auto& [key, value] : checks) {
    if (key == name) {
      value = passed;
      return;
    }
  }
  checks.emplace_back(std::string(name), passed);
}

}  // namespace

// Both lines are brought to the exact length first, so the fixed columns below exist however short
// the input was. Columns 0 to 27 of the second line are read alike in each format; what follows
// them depends on the length and on whether it is a visa.
MRZResult detail::parse_td3_td2(std::string_view l1_in, std::string_view l2_in, std::size_t length) {
  const std::string l1 = fit_length(l1_in, length);
  const std::string l2 = fit_length(l2_in, length);
  const bool long_lines = length == 44;
  const std::string code = cut(l1, 0, 2);
  const bool is_visa = detail::alpha(cut(code, 0, 1)) == "V";

  // The number may hold letters, so it is repaired in the general mode, while the two dates take
  // digits alone and pass true.
  auto [number, ndig, ok_num] = detail::fix_field(cut(l2, 0, 9), cut(l2, 9, 10));
  const auto [dob, ddig, ok_dob] = detail::fix_field(cut(l2, 13, 19), cut(l2, 19, 20), true);
  const auto [exp, edig, ok_exp] = detail::fix_field(cut(l2, 21, 27), cut(l2, 27, 28), true);
  Checks checks{{"document_number", ok_num}, {"birth_date", ok_dob}, {"expiry_date", ok_exp}};
  // The composite digit is tested over the repaired fields, so a look-alike swap that satisfies
  // one field's own digit has to agree here too. Nationality and sex are not part of it.
  const std::string repaired = number + ndig + dob + ddig + exp + edig;

  // At most one of these two is filled: personal for TD3, optional_all for the rest.
  std::string personal;
  std::string optional_all;
  if (long_lines) {
    const std::string optional = cut(l2, 28, 42);
    const std::string opt_dig = cut(l2, 42, 43);
    if (is_visa) {
      optional_all = cut(l2, 28, 44);
    } else {
      checks.emplace_back("personal_number", is_valid(optional, detail::numeric(opt_dig)));
      checks.emplace_back("composite", is_valid(repaired + optional + opt_dig, detail::numeric(cut(l2, 43, 44))));
      personal = optional;
    }
  } else {
    const std::string optional = cut(l2, 28, 35);
    if (is_visa) {
      optional_all = cut(l2, 28, 36);
    } else {
      checks.emplace_back("composite", is_valid(repaired + optional, detail::numeric(cut(l2, 35, 36))));
      optional_all = optional;
    }
    // A number longer than nine characters runs on into the optional data, followed by its
    // check digit; the filler at position 9 announces it.
    const std::string ext = before_filler(optional);
    // With "D23145890<" and optional data "7349<<<", ext is "7349", so the number becomes
    // "D23145890734" and its digit "9". ext must not be empty, as its last character is split off.
    // The earlier result for the nine characters is overwritten, so the list keeps a single
    // document_number.
    if (cut(l2, 9, 10) == "<" && !ext.empty()) {
      const std::string full = cut(l2, 0, 9) + ext.substr(0, ext.size() - 1);
      set_check(checks, "document_number", is_valid(full, ext.substr(ext.size() - 1)));
      number = full;
    }
  }

  const char* fmt = long_lines ? (is_visa ? "MRV-A" : "TD3") : (is_visa ? "MRV-B" : "TD2");
  return detail::build({.fmt = fmt,
                        .code = code,
                        .issuer = cut(l1, 2, 5),
                        .names_field = cut(l1, 5, length),
                        .number = number,
                        .nat = cut(l2, 10, 13),
                        .dob = dob,
                        .sex = cut(l2, 20, 21),
                        .exp = exp,
                        .optional = optional_all,
                        .personal = personal,
                        .checks = std::move(checks),
                        .lines = {l1, l2}});
}

MRZResult detail::parse_td1(std::string_view l1_in, std::string_view l2_in, std::string_view l3_in) {
  const std::string l1 = fit_length(l1_in, 30);
  const std::string l2 = fit_length(l2_in, 30);
  const std::string l3 = fit_length(l3_in, 30);
  const std::string raw_number = cut(l1, 5, 14);
  const std::string raw_ndig = cut(l1, 14, 15);
  const std::string opt1 = cut(l1, 15, 30);

  std::string number, ndig, opt1_rest, line1_part;
  bool ok_num = false;
  // The test on the first character keeps ext from being empty, which the size() - 1 below relies
  // on.
  if (raw_ndig == "<" && !opt1.empty() && opt1.front() != '<') {
    // A long number: the rest of it and its check digit open the optional data.
    const std::string ext = before_filler(opt1);
    number = raw_number + ext.substr(0, ext.size() - 1);
    ndig = ext.substr(ext.size() - 1);
    ok_num = is_valid(number, ndig);
    opt1_rest = opt1.substr(ext.size());
    // The composite runs over the line as printed, with the filler at column 14; leaving it out
    // would shift the weights of the characters after it.
    line1_part = cut(l1, 5, 30);
  } else {
    auto fixed = detail::fix_field(raw_number, raw_ndig);
    number = std::move(fixed.value);
    ndig = std::move(fixed.digit);
    ok_num = fixed.ok;
    opt1_rest = opt1;
    line1_part = number + ndig + opt1;
  }

  const auto [dob, ddig, ok_dob] = detail::fix_field(cut(l2, 0, 6), cut(l2, 6, 7), true);
  const auto [exp, edig, ok_exp] = detail::fix_field(cut(l2, 8, 14), cut(l2, 14, 15), true);
  const std::string opt2 = cut(l2, 18, 29);
  // Joining a long number drops that filler and leaves 29 characters, so fit_length pads the line
  // back to 30.
  const std::string l1_fixed = fit_length(cut(l1, 0, 5) + number + ndig + opt1_rest, 30);
  const std::string comp_data = line1_part + dob + ddig + exp + edig + opt2;

  Checks checks{{"document_number", ok_num},
                {"birth_date", ok_dob},
                {"expiry_date", ok_exp},
                {"composite", is_valid(comp_data, detail::numeric(cut(l2, 29, 30)))}};

  const std::string& personal_field = opt1_rest;
  // Takes the first run between fillers: "<<12345678Z<<<" gives "12345678Z", and nothing but
  // fillers gives an empty text.
  const std::size_t lead = personal_field.find_first_not_of('<');
  const std::string personal =
      lead == std::string::npos ? std::string() : before_filler(std::string_view(personal_field).substr(lead));
  std::string optional = personal_field + "<" + opt2;
  std::replace(optional.begin(), optional.end(), '<', ' ');

  return detail::build({.fmt = "TD1",
                        .code = cut(l1, 0, 2),
                        .issuer = cut(l1, 2, 5),
                        .names_field = l3,
                        .number = number,
                        .nat = cut(l2, 15, 18),
                        .dob = dob,
                        .sex = cut(l2, 7, 8),
                        .exp = exp,
                        .optional = text::trim(optional),
                        .personal = personal,
                        .checks = std::move(checks),
                        .lines = {l1_fixed, l2, l3}});
}

std::optional<MRZResult> parse_mrz(const std::vector<std::string>& lines) {
  std::vector<std::string> kept;
  for (const std::string& line : lines) {
    // The test comes before the push, so four lines can be kept; they match no format and end at
    // the last return, while a line after them ends the loop here.
    if (kept.size() > 3) return std::nullopt;
    if (!text::trim(line).empty()) kept.push_back(normalize_line(line));
  }
  std::size_t total = 0;
  for (const std::string& l : kept) total += l.size();
  // The averages of 26-34 (three lines), 40-48 and 32-40 (two lines) in whole totals.
  if (kept.size() == 3 && total >= 78 && total <= 102) return detail::parse_td1(kept[0], kept[1], kept[2]);
  if (kept.size() == 2) {
    // The ranges meet at 80, which counts as the 44-column form: lines of 41 and 39 go here, lines
    // of 41 and 38 to the 36-column one.
    if (total >= 80 && total <= 96) return detail::parse_td3_td2(kept[0], kept[1], 44);
    if (total >= 64 && total < 80) return detail::parse_td3_td2(kept[0], kept[1], 36);
  }
  return std::nullopt;
}

bool looks_like_mrz(std::string_view input) {
  std::u32string raw = text::decode(text::upper(input));
  std::erase(raw, U' ');
  std::size_t fillers = 0, junk = 0;
  for (char32_t c : raw) {
    if (c == U'<')
      ++fillers;
    else if (c == U'«')
      fillers += 2;
    const bool ascii_alnum = (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9');
    if (!ascii_alnum && c != U'<' && c != U'«' && c != U'‹') ++junk;
  }
  if (fillers < 2) return false;
  // Out of 44 characters without blanks, 6 foreign ones pass and 7 fail, since 15 percent is 6.6.
  if (static_cast<double>(junk) > 0.15 * static_cast<double>(raw.size())) return false;
  const std::string t = normalize_line(input);
  return t.size() >= 20 && detail::MRZ_CHARS().contains(t) && std::count(t.begin(), t.end(), '<') >= 2;
}

bool looks_like_line2(std::string_view input) {
  const std::string t = normalize_line(input);
  // 28 characters reach through the expiry digit at column 27. The two dates with their check
  // digits give up to 14 digits there, so a limit of 12 leaves room for two misread ones.
  return t.size() >= 28 && detail::MRZ_CHARS().contains(t) &&
         std::count_if(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }) >= 12;
}

std::optional<MRZResult> find_mrz(const std::vector<std::string>& text_lines) {
  std::vector<std::string> candidates;
  for (const std::string& line : text_lines)
    if (looks_like_mrz(line) || looks_like_line2(line)) candidates.push_back(normalize_line(line));

  std::optional<MRZResult> best;
  // Three-line windows go first, and a later zone with an equal score replaces an earlier one only
  // if it is valid. Windows join neighbours in the candidate list, so a rejected line between them
  // on the page does not break a zone.
  for (const std::size_t size : {std::size_t{3}, std::size_t{2}}) {
    for (std::size_t start = 0; start + size <= candidates.size(); ++start) {
      const std::vector<std::string> window(candidates.begin() + static_cast<std::ptrdiff_t>(start),
                                            candidates.begin() + static_cast<std::ptrdiff_t>(start + size));
      auto res = parse_mrz(window);
      if (!res) continue;
      // A valid zone wins even without a higher score: a visa with its three checks passed beats a
      // three-line reading with three of four.
      if (!best || res->score() > best->score() || (res->valid() && !best->valid())) {
        best = std::move(res);
        if (best->valid()) return best;
      }
    }
  }
  return best;
}

}  // namespace pellaro::mrz
