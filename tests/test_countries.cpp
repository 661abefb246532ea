// Spanish names of MRZ country codes.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "pellaro/base/text.h"
#include "pellaro/mrz/countries.h"

using namespace pellaro;
using countries::country_name;

namespace {

// Every code the table must hold: states, dependent territories, and the special codes.
constexpr const char* REQUIRED_CODES =
    "AFG ALB DZA AND AGO ATG ARG ARM AUS AUT AZE BHS BHR BGD BRB BLR BEL BLZ BEN BTN BOL BIH BWA BRA BRN "
    "BGR BFA BDI CPV KHM CMR CAN CAF TCD CHL CHN COL COM COG COD CRI CIV HRV CUB CYP CZE DNK DJI DMA DOM "
    "ECU EGY SLV GNQ ERI EST SWZ ETH FJI FIN FRA GAB GMB GEO DEU D GHA GRC GRD GTM GIN GNB GUY HTI HND "
    "HKG HUN ISL IND IDN IRN IRQ IRL ISR ITA JAM JPN JOR KAZ KEN KIR PRK KOR RKS KWT KGZ LAO LVA LBN LSO "
    "LBR LBY LIE LTU LUX MAC MDG MWI MYS MDV MLI MLT MHL MRT MUS MEX FSM MDA MCO MNG MNE MAR MOZ MMR NAM "
    "NRU NPL NLD NZL NIC NER NGA MKD NOR OMN PAK PLW PSE PAN PNG PRY PER PHL POL PRT PRI QAT ROU RUS RWA "
    "KNA LCA VCT WSM SMR STP SAU SEN SRB SYC SLE SGP SVK SVN SLB SOM ZAF SSD ESP LKA SDN SUR SWE CHE SYR "
    "TWN TJK TZA THA TLS TGO TON TTO TUN TUR TKM TUV UGA UKR ARE GBR USA URY UZB VUT VAT VEN VNM YEM ZMB "
    "ZWE "
    "ABW AIA BMU CUW CYM GIB GRL FRO MSR NCL PYF SXM TCA VGB BES "
    "GBD GBN GBO GBP GBS EUE UNO UNA UNK XOM XPO XXA XXB XXC XXX XCC XES";

}  // namespace

// Walks the expected list and the table side by side, so a missing, extra, misplaced or repeated
// code fails at its own index. Adding a country means putting its code at the same place in both
// lists and raising both counts.
TEST(Countries, TableHoldsExactlyTheRequiredCodesInOrder) {
  std::istringstream in(REQUIRED_CODES);
  std::vector<std::string> required;
  for (std::string code; in >> code;) required.push_back(code);
  // Both sizes are asserted rather than expected, because the loop below indexes COUNTRIES with
  // positions taken from required and must not start on a shorter table.
  ASSERT_EQ(required.size(), 233u);
  ASSERT_EQ(countries::COUNTRIES.size(), 233u);
  std::set<std::string_view> seen;
  for (std::size_t i = 0; i < required.size(); ++i) {
    const auto& [code, name] = countries::COUNTRIES[i];
    EXPECT_EQ(code, required[i]);
    // insert reports false in second when the code was already there, which catches a code entered
    // twice in both lists.
    EXPECT_TRUE(seen.insert(code).second) << code;
    // A real name: longer than a code, capitalised, no stray blanks.
    EXPECT_GT(text::length(name), 3u) << code;
    EXPECT_EQ(text::trim(name), name) << code;
    EXPECT_EQ(text::slice(name, 0, 1), text::upper(text::slice(name, 0, 1))) << code;
    // Ties the table to the lookup: a listed code has to return its own name, not the fallback
    // text.
    EXPECT_EQ(country_name(code), name);
  }
}

TEST(Countries, NamesAndCleaning) {
  struct Case {
    const char* code;
    const char* name;
  };
  // Cleaning drops '<' wherever it stands, not just at the end, so "E<S<P<" is read as ESP; blanks
  // around the code and its letter case do not matter either. The last two rows show that cleaning
  // works on UTF-8 text: ß grows to SS, and a byte that is not valid UTF-8 becomes the replacement
  // character U+FFFD.
  const Case cases[] = {
      {"D", "Alemania"},
      {"DEU", "Alemania"},
      {"D<<", "Alemania"},
      {"ESP", "España"},
      {"esp", "España"},
      {"  ESP \t", "España"},
      {"E<S<P<", "España"},
      {"MEX", "México"},
      {"ARG", "Argentina"},
      {"GBD", "Reino Unido (territorio dependiente)"},
      {"XXA", "Apátrida"},
      {"UNK", "Kosovo (UNMIK)"},
      {"RKS", "Kosovo"},
      {"XES", "Org. Estados del Caribe Oriental"},
      {"XXB", "Refugiado (Conv. 1951)"},
      {"GNB", "Guinea-Bisáu"},
      {"VCT", "San Vicente y las Granadinas"},
      {"COD", "República Democrática del Congo"},
      {"ARE", "Emiratos Árabes Unidos"},
      {"TWN", "Taiwán"},
      {"BES", "Caribe Neerlandés"},
      {"VGB", "Islas Vírgenes Británicas"},
      // Fallbacks: the cleaned code, or "Desconocido" when nothing is left.
      {"UTO", "UTO"},
      {"uTo<", "UTO"},
      {"<<<", "Desconocido"},
      {"", "Desconocido"},
      {"   ", "Desconocido"},
      {"straße", "STRASSE"},
      {"\xff", "\xef\xbf\xbd"},
  };
  for (const auto& c : cases) EXPECT_EQ(country_name(c.code), c.name) << c.code;
}

// Upper-casing byte by byte would leave the two-byte ñ as it is, so this fails unless text::upper
// handles whole characters.
TEST(Countries, SpainUpperCasesWithItsTilde) {
  EXPECT_NE(text::upper(country_name("ESP")).find("ESPAÑA"), std::string::npos);
}
