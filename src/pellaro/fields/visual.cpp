/*
 * Finds labelled fields on a page by comparing OCR boxes with multilingual captions, then taking
 * the value from the label's own box, the boxes below it or the one to its right. The caption
 * tables are flattened at compile time into one list sorted longest first, so the most specific
 * caption wins. Captions are compared in normalised form while the value is cut from the text as
 * printed, so NormBuilder works one code point at a time to map between the two. The collected
 * lines go through detail::clean, which can reject them; the field then stays open for a later
 * label.
 */
#include "pellaro/fields/visual.h"

#include <algorithm>
#include <cmath>

#include "pellaro/base/calendar.h"
#include "pellaro/base/text.h"
#include "pellaro/fields/detail/visual.h"

namespace pellaro::visual {
namespace {

// Printed captions, already in normalised form.
constexpr std::string_view ADDRESS_LABELS[] = {
    "DOMICILIO",
    "DIRECCION DE RESIDENCIA",
    "DIRECCION",
    "LUGAR DE DOMICILIO",
    "RESIDENCIA",
    "ADDRESS",
    "RESIDENCE",
    "ADRESSE",
    "DOMICILE",
    "INDIRIZZO",
    "RESIDENZA",
    "ANSCHRIFT",
    "WOHNORT",
    "WOHNSITZ",
    "MORADA",
    "ENDERECO",
    "ADRES ZAMELDOWANIA",
    "ADRES",
    "WOONADRES",
    "DOMICILIU",
    "ADRESA",
    "LAKCIM",
    "OSOITE",
    "BOPAL",
};
constexpr std::string_view PLACE_OF_BIRTH_LABELS[] = {
    "LUGAR DE NACIMIENTO", "PLACE OF BIRTH",      "LIEU DE NAISSANCE", "LUOGO DI NASCITA",
    "GEBURTSORT",          "LOCAL DE NASCIMENTO", "NATURALIDADE",      "MIEJSCE URODZENIA",
    "GEBOORTEPLAATS",      "LOC NASTERE",         "MISTO NAROZENI",
};
// These captions give no value, but their boxes still count as labels and so end the value of a
// field printed above them. "/" survives normalisation together with the spaces around it, hence
// the two spellings of "HIJO/A DE".
constexpr std::string_view PARENTS_LABELS[] = {
    "HIJO/A DE", "HIJO / A DE", "HIJO DE", "HIJA DE", "FILIACION", "FILIACAO", "PADRES",
};
constexpr std::string_view SURNAME_LABELS[] = {
    "PRIMER APELLIDO", "APELLIDOS",    "APELLIDO", "SURNAME", "FAMILY NAME", "NOM DE FAMILLE", "COGNOME",
    "NACHNAME",        "FAMILIENNAME", "APELIDOS", "APELIDO", "NAZWISKO",    "ACHTERNAAM",     "NOM",
};
constexpr std::string_view GIVEN_NAMES_LABELS[] = {
    "NOMBRES",  "NOMBRE",  "GIVEN NAMES", "GIVEN NAME", "FORENAMES", "FIRST NAME", "PRENOMS",   "PRENOM",
    "VORNAMEN", "VORNAME", "NOME",        "NOMES",      "IMIONA",    "IMIE",       "VOORNAMEN",
};
constexpr std::string_view BIRTH_DATE_LABELS[] = {
    "FECHA DE NACIMIENTO", "FECHA NACIMIENTO",   "DATE OF BIRTH",  "DATE DE NAISSANCE", "DATA DI NASCITA",
    "GEBURTSDATUM",        "DATA DE NASCIMENTO", "DATA URODZENIA", "GEBOORTEDATUM",
};
// An apostrophe normalises to a space, so "DATE D'EXPIRATION" has to be listed as "DATE D
// EXPIRATION". A caption entered with an accent, an apostrophe or lower case would never match.
constexpr std::string_view EXPIRY_DATE_LABELS[] = {
    "VALIDO HASTA", "FECHA DE CADUCIDAD", "FECHA DE VENCIMIENTO", "VALIDEZ",          "DATE OF EXPIRY", "EXPIRY DATE",
    "EXPIRY",       "VALID UNTIL",        "DATE D EXPIRATION",    "VALABLE JUSQU AU", "SCADENZA",       "GULTIG BIS",
    "VALIDADE",     "TERMIN WAZNOSCI",    "DATA WAZNOSCI",
};
constexpr std::string_view ISSUE_DATE_LABELS[] = {
    "FECHA DE EXPEDICION", "FECHA DE EMISION",  "DATE OF ISSUE",   "DATE DE DELIVRANCE", "DATA DI EMISSIONE",
    "DATA DI RILASCIO",    "AUSSTELLUNGSDATUM", "DATA DE EMISSAO", "DATA WYDANIA",
};
constexpr std::string_view NATIONALITY_LABELS[] = {
    "NACIONALIDAD",        "NATIONALITY",   "NATIONALITE",  "CITTADINANZA",
    "STAATSANGEHORIGKEIT", "NACIONALIDADE", "OBYWATELSTWO", "NATIONALITEIT",
};
constexpr std::string_view SEX_LABELS[] = {
    "SEXO", "SEX", "SEXE", "SESSO", "GESCHLECHT", "PLEC", "GESLACHT",
};
constexpr std::string_view PERSONAL_NUMBER_LABELS[] = {
    "DNI NUM",
    "DNI",
    "NIE",
    "PERSONAL NO",
    "PERSONAL NUMBER",
    "NUMERO PERSONAL",
    "NUMERO DE IDENTIFICACION",
    "PERSONENKENNZIFFER",
};
// In "N° DU DOCUMENT" the degree sign acts as a separator, which leaves "N DU DOCUMENT".
constexpr std::string_view DOCUMENT_NUMBER_LABELS[] = {
    "NUM SOPORTE", "NUMERO DE SOPORTE", "NUMERO DE DOCUMENTO", "NO DE DOCUMENTO",
    "DOCUMENT NO", "DOCUMENT NUMBER",   "PASSPORT NO",         "PASSPORT NUMBER",
    "CARD NO",     "N DU DOCUMENT",     "NUMERO DOCUMENTO",    "DOKUMENTNUMMER",
};

// Row order matters only between labels of equal length, where the earlier row is tried first.
constexpr std::array<detail::FieldLabels, 12> LABELS_TABLE{{
    {"address", ADDRESS_LABELS},
    {"place_of_birth", PLACE_OF_BIRTH_LABELS},
    {"parents", PARENTS_LABELS},
    {"surname", SURNAME_LABELS},
    {"given_names", GIVEN_NAMES_LABELS},
    {"birth_date", BIRTH_DATE_LABELS},
    {"expiry_date", EXPIRY_DATE_LABELS},
    {"issue_date", ISSUE_DATE_LABELS},
    {"nationality", NATIONALITY_LABELS},
    {"sex", SEX_LABELS},
    {"personal_number", PERSONAL_NUMBER_LABELS},
    {"document_number", DOCUMENT_NUMBER_LABELS},
}};
constexpr std::size_t LABEL_COUNT = [] {
  std::size_t n = 0;
  for (const detail::FieldLabels& f : LABELS_TABLE) n += f.labels.size();
  return n;
}();
// detail::ALL is declared in the header with this literal size, so adding or removing a label
// means changing the number there, here and in the definition of ALL.
static_assert(LABEL_COUNT == 139);

constexpr std::array<detail::LabelPair, LABEL_COUNT> make_all() {
  std::array<detail::LabelPair, LABEL_COUNT> all{};
  std::size_t n = 0;
  for (const detail::FieldLabels& f : LABELS_TABLE) {
    for (std::string_view l : f.labels) all[n++] = {l, f.field};
  }
  // Insertion sort: stable, so labels of equal length keep table order.
  for (std::size_t i = 1; i < n; ++i) {
    const detail::LabelPair v = all[i];
    std::size_t j = i;
    // Shorter labels move back to make room, so "DNI NUM" ends up before "DNI". In the opposite
    // order "DNI" would match first.
    for (; j > 0 && all[j - 1].label.size() < v.label.size(); --j) all[j] = all[j - 1];
    all[j] = v;
  }
  return all;
}

constexpr std::array<detail::LabelPair, LABEL_COUNT> ALL_TABLE = make_all();
// The list is sorted longest first, so its front gives the maximum: 24, from "NUMERO DE
// IDENTIFICACION".
constexpr std::size_t LONGEST_LABEL = ALL_TABLE.front().label.size();

bool is_norm_char(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/'; }

// norm() built one code point at a time. Upper-casing and NFKD act on each code point on its
// own (canonical reordering only moves marks, and marks are dropped), so the norm of a text is
// the concatenation of its code points' parts with separators collapsed, and the norm of a
// prefix is always a prefix of the norm of a longer one.
class NormBuilder {
 public:
  void push(char32_t c) {
    // ASCII needs no decomposition, only its case changed, so it skips the costly path below.
    if (c < 0x80) {
      put(c >= 'a' && c <= 'z' ? c - 0x20 : c);
      return;
    }
    for (char32_t d : text::decode(text::nfkd(text::upper(text::encode(c))))) {
      // Marks are dropped without going through put(), so they open no gap: "É" becomes "E" plus
      // an accent and adds just "E", leaving the word whole.
      if (text::combining_class(d) == 0) put(d);
    }
  }
  const std::string& str() const { return out_; }

 private:
  void put(char32_t c) {
    if (!is_norm_char(c)) {
      // The separator is only remembered here and written before the next kept character. That
      // collapses runs and leaves no space at either end: " A -- b " gives "A B".
      gap_ = true;
      return;
    }
    if (gap_ && !out_.empty()) out_ += ' ';
    gap_ = false;
    // Only ASCII gets this far, so the size of out_ in bytes is also its length in characters,
    // which the label comparisons rely on.
    out_ += static_cast<char>(c);
  }

  std::string out_;
  bool gap_ = false;
};

std::u32string_view strip(std::u32string_view t, std::u32string_view chars) {
  const auto in = [&](char32_t c) { return chars.find(c) != std::u32string_view::npos; };
  while (!t.empty() && in(t.front())) t.remove_prefix(1);
  while (!t.empty() && in(t.back())) t.remove_suffix(1);
  return t;
}

// A label fits a normalised text when it is the whole text or ends at a space or "/".
bool fits(std::string_view n, std::string_view lbl) {
  if (n == lbl) return true;
  // The size test comes first so that the index is in range. "NOM" fits "NOM DUPONT" but not
  // "NOMBRE", where a "B" follows.
  return n.size() > lbl.size() && n.starts_with(lbl) && (n[lbl.size()] == ' ' || n[lbl.size()] == '/');
}

// The first label of detail::ALL that fits the text. Labels are short, so the first characters of
// the normalised text decide; a long text is not normalised in full.
const detail::LabelPair* fitting_label(std::u32string_view t) {
  NormBuilder b;
  for (char32_t c : t) {
    // The text must grow past the longest label before stopping, because fits() also looks at the
    // character after the label.
    if (b.str().size() > LONGEST_LABEL) break;
    b.push(c);
  }
  // Longest first, so the first fit is also the most specific one.
  for (const detail::LabelPair& p : ALL_TABLE) {
    if (fits(b.str(), p.label)) return &p;
  }
  return nullptr;
}

// Where the value after `lbl` begins: the shortest prefix that normalises to the label and is
// not followed by a letter or digit.
std::optional<std::size_t> cut_after(std::u32string_view t, std::string_view lbl) {
  NormBuilder b;
  for (std::size_t i = 0; i < t.size(); ++i) {
    b.push(t[i]);
    const std::string& s = b.str();
    if (!lbl.starts_with(s)) return std::nullopt;  // a longer prefix only extends s
    // For "Apellidos: García" and "APELLIDOS", the label is complete at index 8 and ":" follows,
    // so the value begins at 9.
    if (s.size() == lbl.size() && (i + 1 == t.size() || !text::is_alnum(t[i + 1]))) return i + 1;
  }
  return std::nullopt;
}

// The value after a label, with chained translations of the label ("APELLIDOS / SURNAME")
// eaten as well. A loop rather than recursion, so that a text made of thousands of labels
// cannot exhaust the stack.
std::u32string_view strip_after_label_cps(std::u32string_view t, std::string_view lbl) {
  // "APELLIDOS / SURNAME GARCIA" becomes "SURNAME GARCIA" after one pass and "GARCIA" after the
  // next, where no label fits. Each further pass works on a shorter text, so the loop ends.
  for (;;) {
    t = text::trim(t);
    const auto cut = cut_after(t, lbl);
    // When the text does not begin with the label there is no cut, and the result is empty rather
    // than the whole text.
    const std::u32string_view rest = strip(cut ? t.substr(*cut) : std::u32string_view{}, U" :/.-");
    if (rest.empty()) return rest;
    const detail::LabelPair* next = fitting_label(rest);
    if (!next) return rest;
    t = rest;
    lbl = next->label;
  }
}

bool is_date_separator(char32_t c) { return c == '.' || c == '/' || c == '-' || text::is_space(c); }
bool is_ascii_letter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Takes decimal digits only. The date pattern passes at most four, so the sum cannot overflow.
int number(std::u32string_view digits) {
  int v = 0;
  for (char32_t c : digits) v = v * 10 + text::digit_value(c);
  return v;
}

// A box takes part when it holds something besides white space and is no MRZ line.
bool takes_part(std::string_view t) {
  if (t.empty()) return false;
  const std::u32string cps = text::decode(t);
  if (std::all_of(cps.begin(), cps.end(), text::is_space)) return false;
  // MRZ lines are left out so that they are not taken for the value of a label printed near them.
  return !detail::is_mrz(t);
}

}  // namespace

const std::array<detail::FieldLabels, 12> detail::LABELS = LABELS_TABLE;
// The limit also decides how far below its label a field is searched for.
const std::array<std::pair<std::string_view, int>, 2> detail::MAX_LINES{{{"address", 3}, {"place_of_birth", 2}}};
const std::array<std::string_view, 1> detail::IGNORED_FIELDS{"parents"};
const std::array<detail::LabelPair, 139> detail::ALL = ALL_TABLE;

// "JUIL" (French July) is listed so that it is not read as "JUI" (June).
const std::array<std::pair<std::string_view, int>, 32> detail::MONTHS{{
    {"ENE", 1},  {"JAN", 1},  {"GEN", 1},  {"FEB", 2},  {"FEV", 2},  {"MAR", 3},  {"MRZ", 3},  {"ABR", 4},
    {"APR", 4},  {"AVR", 4},  {"MAY", 5},  {"MAI", 5},  {"MAG", 5},  {"JUN", 6},  {"JUI", 6},  {"GIU", 6},
    {"JUL", 7},  {"LUG", 7},  {"JUIL", 7}, {"AGO", 8},  {"AUG", 8},  {"AOU", 8},  {"SEP", 9},  {"SET", 9},
    {"SEPT", 9}, {"OCT", 10}, {"OKT", 10}, {"OTT", 10}, {"NOV", 11}, {"DIC", 12}, {"DEC", 12}, {"DEZ", 12},
}};

int detail::max_lines(std::string_view field) {
  for (const auto& [key, n] : detail::MAX_LINES) {
    if (key == field) return n;
  }
  return 1;
}

bool detail::is_ignored(std::string_view field) {
  return std::find(detail::IGNORED_FIELDS.begin(), detail::IGNORED_FIELDS.end(), field) != detail::IGNORED_FIELDS.end();
}

std::string norm(std::string_view text) {
  NormBuilder b;
  for (char32_t c : text::decode(text)) b.push(c);
  return b.str();
}

std::optional<std::pair<std::string_view, std::string>> detail::match_label(std::string_view text) {
  const std::u32string cps = text::decode(text);
  const detail::LabelPair* p = fitting_label(cps);
  if (!p) return std::nullopt;
  // The field is that of the first label, even when the chained labels eaten after it belong to
  // other fields.
  return std::pair{p->field, text::encode(strip_after_label_cps(cps, p->label))};
}

std::string detail::strip_after_label(std::string_view text, std::string_view lbl) {
  return text::encode(strip_after_label_cps(text::decode(text), lbl));
}

std::optional<detail::DateMatch> detail::DatePattern::search(std::u32string_view t) const {
  const std::size_t n = t.size();
  const auto run = [&](std::size_t i, auto pred) {
    while (i < n && pred(t[i])) ++i;
    return i;
  };
  // Each part is taken greedily, and giving back a character never helps: what follows a
  // part is always a separator, which neither a digit nor a letter can be.
  const auto two_digits = [&](std::size_t i) { return i + 1 < n && text::is_decimal(t[i + 1]) ? i + 2 : i + 1; };
  for (std::size_t s = 0; s < n; ++s) {
    // Every digit is tried as a start, even inside a longer number: in "123/04/2020" start 0 fails
    // because "3" is no separator, and start 1 gives day 23.
    if (!text::is_decimal(t[s])) continue;
    const std::size_t day_end = two_digits(s);
    const std::size_t month_start = run(day_end, is_date_separator);
    // The second test also keeps t[month_start] below within the text.
    if (month_start == day_end || month_start == n) continue;
    std::size_t month_end = month_start;
    if (text::is_decimal(t[month_start])) {
      month_end = two_digits(month_start);
    } else {
      month_end = run(month_start, is_ascii_letter);
      if (month_end - month_start < 3) continue;
    }
    const std::size_t year_start = run(month_end, is_date_separator);
    if (year_start == month_end) continue;
    // Digits after the fourth are left out of the match, so "20245" gives the year 2024.
    const std::size_t year_end = std::min(run(year_start, text::is_decimal), year_start + 4);
    if (year_end - year_start < 2) continue;
    return detail::DateMatch{s, t.substr(s, day_end - s), t.substr(month_start, month_end - month_start),
                             t.substr(year_start, year_end - year_start)};
  }
  return std::nullopt;
}

std::optional<std::string> detail::parse_date(std::string_view text) {
  // The match holds views into this string, so it must outlive m.
  const std::u32string cps = text::decode(text);
  const auto m = detail::DATE_RE.search(cps);
  if (!m) return std::nullopt;

  int month = 0;
  // The pattern gives a month made wholly of digits or wholly of letters, so its first character
  // settles which.
  if (text::is_decimal(m->month.front())) {
    month = number(m->month);
  } else {
    const std::string name = norm(text::encode(m->month));
    // "JUILLET" is found as "JUIL", 7, before "JUI" could make it 6. "JUNIO" has no four-letter
    // key and falls back to "JUN", 6.
    for (const std::size_t len : {4u, 3u}) {
      const std::string_view key = std::string_view(name).substr(0, len);
      const auto it =
          std::find_if(detail::MONTHS.begin(), detail::MONTHS.end(), [&](const auto& e) { return e.first == key; });
      if (it != detail::MONTHS.end()) {
        month = it->second;
        break;
      }
    }
    if (month == 0) return std::nullopt;
  }

  int year = number(m->year);
  if (year < 100) {
    // Two-digit years reach at most 20 years ahead. If today is in 2025 the pivot is 45, so 45
    // means 2045 and 46 means 1946.
    const int pivot = calendar::today().year % 100 + 20;
    year += year <= pivot ? 2000 : 1900;
  }
  const auto date = calendar::make_date(year, month, number(m->day));
  if (!date) return std::nullopt;
  return date->iso();
}

std::optional<std::string> detail::clean(std::string_view field, const std::vector<std::string>& lines) {
  std::vector<std::string> kept;
  for (const std::string& line : lines) {
    std::string s = text::strip(line, U" :.-");
    // A line of mere punctuation is dropped, so kept.front() below is the first line with real
    // content.
    if (!s.empty()) kept.push_back(std::move(s));
  }
  if (kept.empty()) return std::nullopt;

  if (field == "birth_date" || field == "expiry_date" || field == "issue_date")
    return detail::parse_date(text::join(kept, " "));
  if (field == "document_number" || field == "personal_number") {
    std::string out;
    // Only the first line counts. "12.345.678-Z" becomes "12345678Z"; the bytes of non-ASCII
    // characters fall outside both ranges and are dropped.
    for (const char c : text::upper(kept.front())) {
      if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out += c;
    }
    // A result outside 5 to 20 characters is rejected, which leaves the field open for another
    // label.
    if (out.size() < 5 || out.size() > 20) return std::nullopt;
    return out;
  }
  if (field == "sex") {
    const std::string n = norm(kept.front());
    // The emptiness test must come first, since front() needs a character. "Female" is reduced to
    // "F".
    if (n.empty() || std::string_view("MFXH").find(n.front()) == std::string_view::npos) return std::nullopt;
    return n.substr(0, 1);
  }
  if (field == "address" || field == "place_of_birth") return text::join(kept, ", ");
  return text::join(kept, " ");
}

bool detail::is_mrz(std::string_view text) {
  std::size_t length = 0;
  std::size_t fillers = 0;
  for (const char32_t c : text::decode(text)) {
    // Spaces are not counted, so a line that OCR has split into groups is judged by its characters
    // alone.
    if (c == ' ') continue;
    ++length;
    fillers += c == '<';
  }
  // Both conditions are needed: "P<ESPGARCIA<<ANA" has three fillers but only 16 characters, so it
  // is not taken for an MRZ line.
  return fillers >= 3 && length >= 20;
}

FieldRecord extract_visual_fields(const std::vector<TextBox>& boxes) {
  // Boxes are told apart by their place in `items`, never by content.
  std::vector<const TextBox*> items;
  for (const TextBox& b : boxes) {
    if (takes_part(b.text)) items.push_back(&b);
  }

  // The field view points into the static label tables, so it stays valid; item is an index into
  // items and is_label.
  struct Label {
    std::size_t item;
    std::string_view field;
    std::string inline_value;
  };
  std::vector<Label> labels;
  std::vector<bool> is_label(items.size(), false);
  // All labels are marked before any value is read, because a value must stop at a label box even
  // if that box comes later in the input.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (auto m = detail::match_label(items[i]->text)) {
      labels.push_back({i, m->first, std::move(m->second)});
      is_label[i] = true;
    }
  }

  FieldRecord out;
  std::vector<std::size_t> below;
  for (const Label& label : labels) {
    // The first usable value wins. A label whose text was rejected sets nothing, so a later label
    // for the same field gets its turn.
    if (out.contains(label.field) || detail::is_ignored(label.field)) continue;
    const TextBox& b = *items[label.item];
    // The label's height is the unit for the distances below. The minimum of 1 keeps them positive
    // for a flat or inverted box.
    const double h = std::max(b.y1 - b.y0, 1.0);
    const auto nmax = static_cast<std::size_t>(detail::max_lines(label.field));
    std::vector<std::string> lines;
    if (!label.inline_value.empty()) lines.push_back(label.inline_value);

    if (lines.size() < nmax) {
      const double k = static_cast<double>(lines.size());
      // The lines still wanted: an address with nothing beside its label has 3, and one with an
      // inline value has 2.
      const double reach = static_cast<double>(nmax) - k;
      // A wide label allows more sideways shift: 200 wide and 20 high gives max(50, 70) = 70.
      const double column = std::max(2.5 * h, 0.25 * (b.x1 - b.x0) + h);
      below.clear();
      for (std::size_t i = 0; i < items.size(); ++i) {
        const TextBox& c = *items[i];
        // The first bound leaves out boxes on the label's own line. With h = 20 and reach = 3, a
        // box may start less than 140 below the label's bottom edge.
        if (i != label.item && c.y0 > b.y0 + 0.5 * h && c.y0 < b.y1 + reach * 2.0 * h + h &&
            std::fabs(c.x0 - b.x0) < column) {
          below.push_back(i);
        }
      }
      std::stable_sort(below.begin(), below.end(),
                       [&](std::size_t a, std::size_t c) { return items[a]->y0 < items[c]->y0; });
      double last_y = b.y1;
      for (const std::size_t i : below) {
        const TextBox& c = *items[i];
        // A label or a wide gap ends the value for good, so text beyond it is never joined on. The
        // gap is measured from the last line taken, not from the label.
        if (is_label[i] || c.y0 - last_y > 1.8 * h) break;
        lines.push_back(c.text);
        last_y = c.y1;
        if (lines.size() >= nmax) break;
      }
    }

    // The right-hand side is tried only when the label's box and the space below gave nothing.
    if (lines.empty()) {
      const TextBox* nearest = nullptr;
      const double bc = (b.y0 + b.y1) / 2;
      for (std::size_t i = 0; i < items.size(); ++i) {
        const TextBox& c = *items[i];
        if (is_label[i]) continue;
        // The box may overlap the label by just under 2. With h = 20 its centre must lie within 12
        // of the label's centre and its left edge less than 160 from the label's right edge; the
        // leftmost such box is taken.
        if (c.x0 > b.x1 - 2 && std::fabs((c.y0 + c.y1) / 2 - bc) < 0.6 * h && c.x0 - b.x1 < 8 * h &&
            (!nearest || c.x0 < nearest->x0)) {
          nearest = &c;
        }
      }
      if (nearest) lines.push_back(nearest->text);
    }

    // With no lines collected clean returns none, so a label without a value leaves no entry in
    // the record.
    if (auto value = detail::clean(label.field, lines); value && !value->empty())
      out.set(label.field, std::move(*value));
  }
  return out;
}

}  // namespace pellaro::visual
