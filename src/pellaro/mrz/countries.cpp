/*
 * Splits one block of text into pairs of country code and Spanish name while compiling, and looks
 * codes up in the resulting constant table at run time. Counting and filling both go through
 * for_each_entry, so they agree on what an entry is. Assertions then stop the build when the count
 * differs from COUNTRY_COUNT or a code occurs twice. The lookup cleans its argument first and
 * falls back to the cleaned code itself, so a caller gets some text to show even for a code
 * outside the table.
 */
#include "pellaro/mrz/countries.h"

#include <stdexcept>

#include "pellaro/base/text.h"

namespace pellaro::countries {
namespace {

// Entries "CODE Name", separated by "|" or a line feed; the grouping into lines means nothing.
constexpr std::string_view DATA = R"(
AFG Afganistán|ALB Albania|DZA Argelia|AND Andorra|AGO Angola|ATG Antigua y Barbuda
ARG Argentina|ARM Armenia|AUS Australia|AUT Austria|AZE Azerbaiyán|BHS Bahamas|BHR Baréin
BGD Bangladés|BRB Barbados|BLR Bielorrusia|BEL Bélgica|BLZ Belice|BEN Benín|BTN Bután
BOL Bolivia|BIH Bosnia y Herzegovina|BWA Botsuana|BRA Brasil|BRN Brunéi|BGR Bulgaria
BFA Burkina Faso|BDI Burundi|CPV Cabo Verde|KHM Camboya|CMR Camerún|CAN Canadá
CAF República Centroafricana|TCD Chad|CHL Chile|CHN China|COL Colombia|COM Comoras
COG Congo|COD República Democrática del Congo|CRI Costa Rica|CIV Costa de Marfil
HRV Croacia|CUB Cuba|CYP Chipre|CZE Chequia|DNK Dinamarca|DJI Yibuti|DMA Dominica
DOM República Dominicana|ECU Ecuador|EGY Egipto|SLV El Salvador|GNQ Guinea Ecuatorial
ERI Eritrea|EST Estonia|SWZ Esuatini|ETH Etiopía|FJI Fiyi|FIN Finlandia|FRA Francia
GAB Gabón|GMB Gambia|GEO Georgia|DEU Alemania|D Alemania|GHA Ghana|GRC Grecia|GRD Granada
GTM Guatemala|GIN Guinea|GNB Guinea-Bisáu|GUY Guyana|HTI Haití|HND Honduras|HKG Hong Kong
HUN Hungría|ISL Islandia|IND India|IDN Indonesia|IRN Irán|IRQ Irak|IRL Irlanda|ISR Israel
ITA Italia|JAM Jamaica|JPN Japón|JOR Jordania|KAZ Kazajistán|KEN Kenia|KIR Kiribati
PRK Corea del Norte|KOR Corea del Sur|RKS Kosovo|KWT Kuwait|KGZ Kirguistán|LAO Laos
LVA Letonia|LBN Líbano|LSO Lesoto|LBR Liberia|LBY Libia|LIE Liechtenstein|LTU Lituania
LUX Luxemburgo|MAC Macao|MDG Madagascar|MWI Malaui|MYS Malasia|MDV Maldivas|MLI Malí
MLT Malta|MHL Islas Marshall|MRT Mauritania|MUS Mauricio|MEX México|FSM Micronesia
MDA Moldavia|MCO Mónaco|MNG Mongolia|MNE Montenegro|MAR Marruecos|MOZ Mozambique
MMR Myanmar|NAM Namibia|NRU Nauru|NPL Nepal|NLD Países Bajos|NZL Nueva Zelanda
NIC Nicaragua|NER Níger|NGA Nigeria|MKD Macedonia del Norte|NOR Noruega|OMN Omán
PAK Pakistán|PLW Palaos|PSE Palestina|PAN Panamá|PNG Papúa Nueva Guinea|PRY Paraguay
PER Perú|PHL Filipinas|POL Polonia|PRT Portugal|PRI Puerto Rico|QAT Catar|ROU Rumanía
RUS Rusia|RWA Ruanda|KNA San Cristóbal y Nieves|LCA Santa Lucía
VCT San Vicente y las Granadinas|WSM Samoa|SMR San Marino|STP Santo Tomé y Príncipe
SAU Arabia Saudí|SEN Senegal|SRB Serbia|SYC Seychelles|SLE Sierra Leona|SGP Singapur
SVK Eslovaquia|SVN Eslovenia|SLB Islas Salomón|SOM Somalia|ZAF Sudáfrica|SSD Sudán del Sur
ESP España|LKA Sri Lanka|SDN Sudán|SUR Surinam|SWE Suecia|CHE Suiza|SYR Siria|TWN Taiwán
TJK Tayikistán|TZA Tanzania|THA Tailandia|TLS Timor Oriental|TGO Togo|TON Tonga
TTO Trinidad y Tobago|TUN Túnez|TUR Turquía|TKM Turkmenistán|TUV Tuvalu|UGA Uganda
UKR Ucrania|ARE Emiratos Árabes Unidos|GBR Reino Unido|USA Estados Unidos|URY Uruguay
UZB Uzbekistán|VUT Vanuatu|VAT Ciudad del Vaticano|VEN Venezuela|VNM Vietnam|YEM Yemen
ZMB Zambia|ZWE Zimbabue
ABW Aruba|AIA Anguila|BMU Bermudas|CUW Curazao|CYM Islas Caimán|GIB Gibraltar
GRL Groenlandia|FRO Islas Feroe|MSR Montserrat|NCL Nueva Caledonia|PYF Polinesia Francesa
SXM Sint Maarten|TCA Islas Turcas y Caicos|VGB Islas Vírgenes Británicas|BES Caribe Neerlandés
GBD Reino Unido (territorio dependiente)|GBN Reino Unido (nacional de ultramar)
GBO Reino Unido (ciudadano de ultramar)|GBP Reino Unido (persona protegida)
GBS Reino Unido (súbdito)|EUE Unión Europea|UNO Naciones Unidas|UNA Agencia de la ONU
UNK Kosovo (UNMIK)|XOM Orden de Malta|XPO Interpol|XXA Apátrida|XXB Refugiado (Conv. 1951)
XXC Refugiado (otro)|XXX Nacionalidad no especificada|XCC Comunidad del Caribe
XES Org. Estados del Caribe Oriental
)";

using Entry = std::pair<std::string_view, std::string_view>;

constexpr bool is_separator(char c) { return c == '|' || c == '\n'; }
// The line feed is absent here because it already ends an entry.
constexpr bool is_blank_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Narrows the view without copying, so the result still points into the caller's text.
constexpr std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_blank_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank_space(s.back())) s.remove_suffix(1);
  return s;
}

// Calls f on every non-empty, trimmed entry of the text.
template <class F>
constexpr void for_each_entry(std::string_view data, F&& f) {
  std::size_t start = 0;
  // Runs one step past the last character so that an entry with no separator after it is still
  // delivered; the end test comes first, which keeps data[i] in range.
  for (std::size_t i = 0; i <= data.size(); ++i) {
    if (i == data.size() || is_separator(data[i])) {
      const std::string_view piece = trimmed(data.substr(start, i - start));
      // Empty pieces are normal: the text opens with a line feed, which yields one at once.
      if (!piece.empty()) f(piece);
      start = i + 1;
    }
  }
}

constexpr std::size_t count_entries(std::string_view data) {
  std::size_t n = 0;
  for_each_entry(data, [&](std::string_view) { ++n; });
  return n;
}

// An entry without a blank has no name: evaluated at compile time, the throw stops the build.
constexpr std::array<Entry, COUNTRY_COUNT> build_table(std::string_view data) {
  std::array<Entry, COUNTRY_COUNT> table{};
  std::size_t n = 0;
  for_each_entry(data, [&](std::string_view piece) {
    // Only the first blank splits, so "BIH Bosnia y Herzegovina" gives "BIH" and "Bosnia y
    // Herzegovina". The piece is already trimmed, so neither half can be empty.
    const std::size_t blank = piece.find(' ');
    if (blank == std::string_view::npos) throw std::logic_error("country entry without a name");
    // One entry too many would index past the array, which is an error in constant evaluation and
    // fails the build.
    table[n++] = {piece.substr(0, blank), piece.substr(blank + 1)};
  });
  return table;
}

// Only codes must differ; names may repeat, as DEU and D both give Alemania.
constexpr bool codes_distinct(const std::array<Entry, COUNTRY_COUNT>& table) {
  for (std::size_t i = 0; i < table.size(); ++i)
    for (std::size_t j = i + 1; j < table.size(); ++j)
      if (table[i].first == table[j].first) return false;
  return true;
}

// Adding or removing an entry means changing COUNTRY_COUNT too. With too few entries the table
// would end in empty pairs, and an empty code would match one of them and return an empty name.
static_assert(count_entries(DATA) == COUNTRY_COUNT);

}  // namespace

// The pairs are views into DATA, which must therefore keep static storage.
constexpr std::array<Entry, COUNTRY_COUNT> COUNTRIES = build_table(DATA);
static_assert(codes_distinct(COUNTRIES));

// "D<<" becomes "D" and gives "Alemania"; "ZZZ" matches nothing and comes back as "ZZZ"; "<<<",
// which detail::build passes on for a blank issuer, ends up empty and gives "Desconocido".
std::string country_name(std::string_view code) {
  std::string cleaned;
  cleaned.reserve(code.size());
  for (char c : code)
    if (c != '<') cleaned += c;
  // Trimming follows the removal of fillers, since blanks next to them reach the ends only then.
  // Upper case is needed because the comparison with the keys is exact.
  cleaned = text::upper(text::trim(cleaned));
  for (const auto& [key, name] : COUNTRIES)
    if (key == cleaned) return std::string(name);
  return cleaned.empty() ? std::string("Desconocido") : cleaned;
}

}  // namespace pellaro::countries
