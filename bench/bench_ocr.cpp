// Speed of the OCR steps on a generated document page, a dense page of about 50 text lines and
// a 44-character MRZ strip, and the same images through @gutenye/ocr-node (same models on
// onnxruntime-node) when it is installed with bench/ocr_node_setup.sh, printed side by side.
// Goal: the dense page at least twice as fast as ocr-node in the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "pellaro/base/text.h"
#include "pellaro/scan/detail/ocr_steps.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;
using namespace pellaro;

namespace {

const std::string kSource = PELLARO_SOURCE_DIR;
constexpr int kNodeReps = 9;

cv::Mat fixture(const std::string& name) {
  cv::Mat img = cv::imread(kSource + "/tests/fixtures/ocr/" + name, cv::IMREAD_COLOR);
  // imread reports a missing or unreadable file as an empty image, so the check here stops the run
  // at once with the file's name.
  if (img.empty()) throw std::runtime_error("missing fixture " + name);
  return img;
}

void paste(cv::Mat& page, const cv::Mat& img, double scale, cv::Point at) {
  cv::Mat scaled;
  cv::resize(img, scaled, cv::Size(), scale, scale, cv::INTER_AREA);
  // The view into the page already has the size and type of the scaled image, so copyTo writes
  // into the page's own pixels. With another type it would allocate a new image and leave the page
  // unchanged. The rectangle must lie inside the page, or OpenCV throws.
  scaled.copyTo(page(cv::Rect(at, scaled.size())));
}

// A passport-like data page: portrait area, visual zone and a TD3 MRZ at the bottom.
cv::Mat document_page() {
  cv::Mat page(1200, 1600, CV_8UC3, cv::Scalar(236, 240, 244));
  cv::rectangle(page, cv::Rect(80, 140, 360, 460), cv::Scalar(190, 195, 200), cv::FILLED);
  paste(page, fixture("visual.png"), 1.6, {520, 130});
  const cv::Mat td3 = fixture("td3.png");
  // The top edge is worked out from the scaled height to leave about 30 rows below the MRZ: a
  // strip of 128 rows scales to 185, which puts it at y = 1200 - 185 - 30 = 985.
  paste(page, td3, 1.45, {25, 1200 - static_cast<int>(td3.rows * 1.45) - 30});
  return page;
}

// A page of 50 lines of running text in two sizes, like a printed form or a letter.
cv::Mat dense_page() {
  static const char* const words[] = {"RECEPCION", "HOTEL",   "LLEGADA", "SALIDA",  "HABITACION", "DOBLE",   "NOCHES",
                                      "TARIFA",    "IMPORTE", "TOTAL",   "FIRMA",   "HUESPED",    "FECHA",   "MADRID",
                                      "CALLE",     "NUMERO",  "PAGO",    "TARJETA", "EUROS",      "DESAYUNO"};
  cv::Mat page(1200, 1600, CV_8UC3, cv::Scalar(245, 245, 245));
  // The word index runs on across lines, so successive lines do not all begin with the same word.
  std::size_t k = 0;
  for (int line = 0; line < 50; ++line) {
    std::string text;
    for (int w = 0; w < 6 + line % 4; ++w) {
      // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "literal" + string.
      text += words[k++ % std::size(words)];
      if (w % 3 == 2) text.append(" ").append(std::to_string(100 + 37 * line));
      text += ' ';
    }
    const int h = line % 5 == 0 ? 20 : 16;
    // The last line is placed at y = 30 + 49 * 23 = 1157 on the 1200-row page; a larger step or
    // more lines would run off it.
    pellaro::support::draw_text(page, text, {40, 30 + line * 23}, h, pellaro::support::Font::Sans,
                                cv::Scalar(30, 30, 30));
  }
  return page;
}

// The second TD3 line alone, as the strip re-reading cuts it.
cv::Mat mrz_strip() { return fixture("td3.png").rowRange(78, 128).clone(); }

// Built on the first call and kept, so the loops pay for a lookup and not for drawing, and both
// engines are given the same pixels.
const cv::Mat& page_image() {
  static const cv::Mat page = document_page();
  return page;
}
const cv::Mat& dense_image() {
  static const cv::Mat page = dense_page();
  return page;
}
const cv::Mat& strip_image() {
  static const cv::Mat strip = mrz_strip();
  return strip;
}

void BM_RunOcrPage(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(scanner::detail::run_ocr(page_image()));
}
// Each repetition averages three calls, and the five repetitions yield the median that
// MedianReporter stores for the final table.
BENCHMARK(BM_RunOcrPage)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_RunOcrDensePage(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(scanner::detail::run_ocr(dense_image()));
}
BENCHMARK(BM_RunOcrDensePage)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_RecognizeStrip(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(scanner::detail::recognize_strip(strip_image()));
}
BENCHMARK(BM_RecognizeStrip)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5)->ReportAggregatesOnly(true);

// Median milliseconds by benchmark function name, written while the benchmarks run and read
// afterwards by side_by_side.
std::map<std::string, double> g_median_ms;

// Prints like the console reporter but also keeps the medians, which the library otherwise just
// prints.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  // Colour codes are left out when the output goes to a file or pipe.
  MedianReporter() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // The function name comes without the iteration and repetition suffixes, which is why
      // side_by_side can look it up as "BM_RunOcrPage". The time is in the benchmark's own unit,
      // so each one shown in the table must keep kMillisecond.
      if (r.aggregate_name == "median") g_median_ms[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// The words read, in any order: the two engines group words into boxes differently.
std::vector<std::string> words(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const auto& t : texts) {
    for (auto& w : text::split_ws(t)) out.push_back(std::move(w));
  }
  // Sorting removes the order but keeps duplicates, so a word read twice by one engine and once by
  // the other still counts as a difference.
  std::sort(out.begin(), out.end());
  return out;
}

struct NodeResult {
  double median_ms = 0.0;
  std::vector<std::string> texts;
};

// Runs the Node script once for all files and reads one JSON object per output line. Results are
// matched to files by position, and any failure shows up as too few of them, since the exit status
// is not looked at.
std::vector<NodeResult> run_node(const fs::path& dir, const std::vector<fs::path>& files) {
  std::string cmd = "node '" + kSource + "/bench/ocr_node.mjs' '" + dir.string() + "' " + std::to_string(kNodeReps);
  for (const auto& f : files) cmd += " '" + f.string() + "'";
  cmd += " 2>/dev/null";
  // pclose runs on every way out and also waits for the child; unique_ptr skips it when popen
  // returned null.
  const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), &pclose);
  if (!pipe) return {};
  std::string out;
  char buf[4096];
  std::size_t got = 0;
  while ((got = std::fread(buf, 1, sizeof buf, pipe.get())) > 0) out.append(buf, got);
  std::vector<NodeResult> results;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    // The last line may come without a newline.
    if (end == std::string::npos) end = out.size();
    // With exceptions off, a line that is not JSON gives a discarded value, which is no object and
    // is skipped, so stray output does no harm to the results around it.
    const auto j = nlohmann::json::parse(out.substr(start, end - start), nullptr, false);
    if (j.is_object()) results.push_back({j.value("median_ms", 0.0), j.value("texts", std::vector<std::string>{})});
    start = end + 1;
  }
  return results;
}

void side_by_side() {
  const char* env = std::getenv("PELLARO_OCR_NODE_DIR");
  const fs::path dir = env != nullptr ? fs::path(env) : fs::path(kSource) / "build" / "ocr-node";
  if (!fs::exists(dir / "node_modules" / "@gutenye" / "ocr-node")) {
    std::printf("\n@gutenye/ocr-node not installed (bench/ocr_node_setup.sh): no side-by-side run\n");
    return;
  }
  std::string tmp = (fs::temp_directory_path() / "pellaro-bench-XXXXXX").string();
  // mkdtemp replaces the XXXXXX inside tmp itself, so the paths below must be built after it.
  if (mkdtemp(tmp.data()) == nullptr) return;
  const fs::path page_file = fs::path(tmp) / "page.png";
  const fs::path dense_file = fs::path(tmp) / "dense.png";
  const fs::path strip_file = fs::path(tmp) / "strip.png";
  // PNG is lossless, so the other engine decodes exactly the pixels timed here.
  cv::imwrite(page_file.string(), page_image());
  cv::imwrite(dense_file.string(), dense_image());
  cv::imwrite(strip_file.string(), strip_image());
  const auto node = run_node(dir, {page_file, dense_file, strip_file});
  // The error_code form keeps a failed clean-up from throwing and losing the comparison.
  std::error_code ec;
  fs::remove_all(tmp, ec);
  // The table indexes node[0] to node[2], so anything but three results has to stop here.
  if (node.size() != 3) {
    std::printf("\n@gutenye/ocr-node did not run\n");
    return;
  }

  // The benchmarks threw their results away, so each image is read once more, untimed, to compare
  // the texts.
  std::vector<std::string> ours_page;
  for (const TextBox& b : scanner::detail::run_ocr(page_image())) ours_page.push_back(b.text);
  std::vector<std::string> ours_dense;
  for (const TextBox& b : scanner::detail::run_ocr(dense_image())) ours_dense.push_back(b.text);
  const std::vector<std::string> ours_strip = {scanner::detail::recognize_strip(strip_image())};
  struct Row {
    const char* what;
    double ours;
    const NodeResult& theirs;
    bool same;
  };
  const Row rows[] = {
      {"detail::run_ocr, page 1600x1200", g_median_ms["BM_RunOcrPage"], node[0],
       words(ours_page) == words(node[0].texts)},
      {"detail::run_ocr, dense page (50 lines)", g_median_ms["BM_RunOcrDensePage"], node[1],
       words(ours_dense) == words(node[1].texts)},
      {"detail::recognize_strip, MRZ strip", g_median_ms["BM_RecognizeStrip"], node[2],
       words(ours_strip) == words(node[2].texts)},
  };
  std::printf("\nmedian times      %-30s %10s %14s %8s  %s\n", "", "pellaro", "ocr-node 1.4.8", "ratio", "same text");
  for (const Row& r : rows) {
    // The ratio is their time over ours: 120 ms against 60 ms prints 2.00x. A benchmark left out
    // by a filter flag has no stored median, reads as 0 and prints a ratio of 0 instead of
    // dividing by it.
    std::printf("                  %-30s %7.1f ms %11.1f ms %7.2fx  %s\n", r.what, r.ours, r.theirs.median_ms,
                r.ours > 0 ? r.theirs.median_ms / r.ours : 0.0, r.same ? "yes" : "no");
  }
  std::printf("(ocr-node always detects and recognises, and decodes the file on each call)\n");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Engine creation and the first run of each input size stay out of the timings.
  scanner::detail::run_ocr(page_image());
  // This read also warms up the dense page's size, besides printing how many texts it gives.
  std::printf("dense page: %zu texts read\n", scanner::detail::run_ocr(dense_image()).size());
  scanner::detail::recognize_strip(strip_image());
  MedianReporter reporter;
  // Must come before side_by_side, which takes its medians from this reporter.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  side_by_side();
  benchmark::Shutdown();
  return 0;
}
