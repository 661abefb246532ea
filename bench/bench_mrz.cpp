// Cost of MRZ reading on realistic OCR output.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "pellaro/mrz/checks.h"
#include "pellaro/mrz/detail.h"
#include "pellaro/mrz/parse.h"

using namespace pellaro::mrz;

namespace {

// OCR as it comes: lower case, spaces, guillemets, K/C/E for fillers, letters for digits.
const std::vector<std::string> OCR_LINES = {
    "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<",
    "L8989O2C36UTO74O8I22F12O4I59ZE184226B<<<<<10",
    "p<uto eriksson «anna‹maria<<<<<k<<<<<<<c<<<<",
    "I<UTOD231458907<<<<<<<<<<<<<<<",
    "7408122F1204159UTO<<<<<<<<<<<6",
    "ERIKSSON<<ANNA<MARIA<<<<<<<<<<",
    "Apellidos / Surname  ERIKSSON",
};

// A 40-line page: visual-zone text, noise, and the passport's zone near the bottom.
std::vector<std::string> ocr_page() {
  std::vector<std::string> page = {
      "PASAPORTE",
      "PASSPORT",
      "UTOPIA",
      "Tipo / Type",
      "P",
      "Código / Code",
      "UTO",
      "Pasaporte N.º / Passport No.",
      "L898902C3",
      "Apellidos / Surname",
      "ERIKSSON",
      "Nombre / Given names",
      "ANNA MARIA",
      "Nacionalidad / Nationality",
      "UTOPIAN",
      "Fecha de nacimiento / Date of birth",
      "12 AUG 74",
      "Sexo / Sex",
      "F",
      "Lugar de nacimiento / Place of birth",
      "ZENITH",
      "Fecha de expedición / Date of issue",
      "16 APR 07",
      "Autoridad / Authority",
      "PASSPORT OFFICE",
      "Fecha de caducidad / Date of expiry",
      "15 APR 12",
      "Firma del titular / Holder's signature",
      "Anna Maria Eriksson",
      "<<< >>> ||| ...",
      "ZE 184226 B",
      "1 2 3 4 5 6 7 8 9 0",
      "MINISTRY OF FOREIGN AFFAIRS",
      "·",
      "‹‹ ››",
      "Observaciones / Remarks",
      "NONE",
      "",
  };
  page.push_back("P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<");
  // The O in L8989O2C3 stands for a zero, so the zone on this page holds a misread too.
  page.push_back("L8989O2C36UTO7408122F1204159ZE184226B<<<<<10");
  return page;
}

void BM_normalize_line(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    // The index wraps after the seven samples, so the eighth call takes the first line again and
    // the result is an average over the mix.
    benchmark::DoNotOptimize(normalize_line(OCR_LINES[i++ % OCR_LINES.size()]));
  }
}
BENCHMARK(BM_normalize_line)->Unit(benchmark::kNanosecond);

void BM_fix_field_as_read(benchmark::State& state) {
  // With the 7-3-1 weights of ICAO 9303, L898902C3 sums to 316, and 316 mod 10 is the given 6, so
  // the field fits as it stands.
  for (auto _ : state) benchmark::DoNotOptimize(detail::fix_field("L898902C3", "6"));
}
BENCHMARK(BM_fix_field_as_read)->Unit(benchmark::kNanosecond);

void BM_fix_field_repair(benchmark::State& state) {
  // Two characters are misread, B for 8 and O for 0. The sum is 349 as given, 340 with the B
  // mended alone and 325 with the O mended alone; only both together give 316, which ends in the
  // wanted 6.
  for (auto _ : state) benchmark::DoNotOptimize(detail::fix_field("LB989O2C3", "6"));
}
BENCHMARK(BM_fix_field_repair)->Unit(benchmark::kNanosecond);

// Nothing passes: every candidate of one, two and three swaps is tried.
void BM_fix_field_hopeless(benchmark::State& state) {
  // No sum modulo 10 can equal the letter X, so no candidate can end the search early.
  for (auto _ : state) benchmark::DoNotOptimize(detail::fix_field("O1S8Z6G0I", "X"));
}
BENCHMARK(BM_fix_field_hopeless)->Unit(benchmark::kNanosecond);

void BM_parse_mrz_td3(benchmark::State& state) {
  // The second line has letters for digits in the document number and both dates, such as 74O8I2
  // for 740812.
  const std::vector<std::string> lines{OCR_LINES[0], OCR_LINES[1]};
  for (auto _ : state) benchmark::DoNotOptimize(parse_mrz(lines));
}
BENCHMARK(BM_parse_mrz_td3)->Unit(benchmark::kMicrosecond);

void BM_parse_mrz_td1(benchmark::State& state) {
  // These three lines hold no such misreads, so this time and the TD3 one differ in more than the
  // layout.
  const std::vector<std::string> lines{OCR_LINES[3], OCR_LINES[4], OCR_LINES[5]};
  for (auto _ : state) benchmark::DoNotOptimize(parse_mrz(lines));
}
BENCHMARK(BM_parse_mrz_td1)->Unit(benchmark::kMicrosecond);

void BM_find_mrz_page(benchmark::State& state) {
  // The zone is the last two of 40 lines and has to be told apart from the rest, one of which is
  // made of loose < and > signs.
  const std::vector<std::string> page = ocr_page();
  for (auto _ : state) benchmark::DoNotOptimize(find_mrz(page));
}
BENCHMARK(BM_find_mrz_page)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
