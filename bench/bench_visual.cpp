/*
 * Times two calls of the visual-field code with Google Benchmark: reading the fields of a whole
 * page and normalising one caption. page() builds its boxes by hand, so no image is read and no
 * OCR runs, and the page benchmark calls it once before the timed loop, which leaves only the
 * extraction in the measurement. DoNotOptimize keeps the compiler from dropping calls whose
 * results go unused.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "pellaro/fields/visual.h"

namespace {

// A passport data page as the OCR engine sees it: bilingual captions with their values,
// printed noise and the two MRZ lines, 60 boxes in all.
std::vector<pellaro::TextBox> page() {
  std::vector<pellaro::TextBox> b;
  const auto add = [&](std::string text, double x0, double y0, double x1, double y1) {
    b.push_back(pellaro::TextBox{std::move(text), 0.95, x0, y0, x1, y1});
  };
  add("REINO DE ESPAÑA", 300, 10, 560, 32);
  add("PASAPORTE / PASSPORT", 300, 40, 560, 60);
  add("Tipo / Type", 300, 66, 400, 82);
  add("P", 300, 84, 315, 98);
  add("Apellidos / Surname", 300, 100, 520, 118);
  add("GARCÍA MARTÍNEZ", 300, 122, 480, 142);
  add("Nombre / Given names", 300, 150, 520, 168);
  add("JOSÉ ÁNGEL", 300, 172, 440, 190);
  add("Nacionalidad / Nationality", 300, 200, 560, 218);
  add("ESPAÑOLA", 300, 222, 420, 240);
  add("Fecha de nacimiento / Date of birth", 300, 250, 620, 268);
  add("03 04 1980", 300, 272, 420, 290);
  add("Sexo / Sex", 300, 300, 400, 318);
  add("Lugar de nacimiento / Place of birth", 420, 300, 700, 318);
  add("M", 300, 322, 315, 340);
  add("MADRID", 420, 322, 520, 340);
  add("Fecha de expedición / Date of issue", 300, 350, 620, 368);
  add("10 JUN 2020", 300, 372, 420, 390);
  add("Fecha de caducidad / Date of expiry", 300, 400, 620, 418);
  add("10 JUN 2030", 300, 422, 420, 440);
  add("PASSPORT NO", 650, 100, 780, 118);
  add("PAA123456", 650, 122, 780, 140);
  add("DNI 12345678Z", 650, 150, 820, 168);
  add("Autoridad / Authority", 650, 200, 820, 218);
  add("DGP 28000", 650, 222, 780, 240);
  add("Firma del titular", 40, 440, 200, 458);
  // Fills the strip left of the captions with a grid of 8 columns and 4 rows: i = 31 lands at x =
  // 20 + 7 * 30 = 230 and y = 60 + 3 * 90 = 330, and ends at x = 254, short of the captions at
  // 300. Multiples of three get a dot and their number, the other 21 boxes repeat one word.
  for (int i = 0; i < 32; ++i) {
    const double x = 20 + (i % 8) * 30;
    const double y = 60 + (i / 8) * 90;
    add(i % 3 ? "ESP" : "·" + std::to_string(i), x, y, x + 24, y + 14);
  }
  add("P<ESPGARCIA<MARTINEZ<<JOSE<ANGEL<<<<<<<<<<<", 20, 500, 840, 524);
  add("PAA1234564ESP8004038M3006101<<<<<<<<<<<<<<00", 20, 528, 840, 552);
  return b;
}

void BM_ExtractVisualFields60Boxes(benchmark::State& state) {
  const auto boxes = page();
  for (auto _ : state) benchmark::DoNotOptimize(pellaro::visual::extract_visual_fields(boxes));
  state.counters["boxes"] = static_cast<double>(boxes.size());
}
BENCHMARK(BM_ExtractVisualFields60Boxes)->Unit(benchmark::kMicrosecond);

void BM_Norm(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(pellaro::visual::norm("Fecha de expedición / Date of issue"));
}
BENCHMARK(BM_Norm);

}  // namespace

BENCHMARK_MAIN();
