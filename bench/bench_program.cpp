// Wall time and peak memory of `pellaro --image` on the shipped example and on ten generated
// photos of it, in one call. Usage: bench_program [path/to/pellaro]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

extern char** environ;
namespace fs = std::filesystem;

namespace {

// A status of -1 means that the program could not be started or did not exit by itself, for
// example when a signal killed it.
struct Measure {
  double seconds = 0;
  long peak_rss_kb = 0;
  int status = -1;
};

Measure run(const std::string& binary, const std::vector<std::string>& files) {
  // argv points into these strings, so storage must be complete before the pointers are taken and
  // stay unchanged until the spawn.
  std::vector<std::string> storage{binary, "--image"};
  storage.insert(storage.end(), files.begin(), files.end());
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child's standard output is discarded so that it does not mix with the table; its error
  // output still shows.
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  // The clock starts before the spawn, so process start and library loading count as part of the
  // time.
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  Measure m;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) return m;
  posix_spawn_file_actions_destroy(&fa);
  int st = 0;
  // wait4 fills in the usage of this one child. RUSAGE_CHILDREN would give the largest peak of all
  // children so far, and an earlier run could hide a later one.
  rusage ru{};
  ::wait4(pid, &st, 0, &ru);
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  m.peak_rss_kb = ru.ru_maxrss;
  m.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return m;
}

// The example page photographed on a desk at different angles and sizes.
std::vector<std::string> make_photos(const std::string& example, const fs::path& dir) {
  const cv::Mat page = cv::imread(example, cv::IMREAD_COLOR);
  std::vector<std::string> out;
  for (int i = 0; i < 10; ++i) {
    cv::Mat desk(1200, 1600, CV_8UC3, cv::Scalar(40 + 5 * i, 45, 50));
    const float w = static_cast<float>(page.cols), h = static_cast<float>(page.rows);
    // The page's width on the desk grows from 1100 * 0.90 = 990 pixels for the first photo to 1100
    // * 1.08 = 1188 for the last, whatever the size of the example.
    const float s = 1100.0f / w * (0.9f + 0.02f * static_cast<float>(i));
    const float dx = 200 + 10.0f * static_cast<float>(i), dy = 150 + 8.0f * static_cast<float>(i);
    // The skew cycles through 0, 15, 30 and 45 pixels, so photos 0, 4 and 8 show the page without
    // distortion.
    const float skew = 15.0f * static_cast<float>(i % 4);
    // Both corner lists go clockwise from the top left; the transform pairs them by index, so
    // their order must agree.
    const cv::Point2f src[] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    const cv::Point2f dst[] = {
        {dx + skew, dy}, {dx + w * s, dy + skew}, {dx + w * s - skew, dy + h * s}, {dx, dy + h * s - skew}};
    // The transparent border leaves desk pixels outside the page as they were, so the background
    // colour survives.
    cv::warpPerspective(page, desk, cv::getPerspectiveTransform(src, dst), desk.size(), cv::INTER_LINEAR,
                        cv::BORDER_TRANSPARENT);
    const fs::path p = dir / ("photo" + std::to_string(i) + ".jpg");
    cv::imwrite(p.string(), desk);
    out.push_back(p.string());
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string binary = argc > 1 ? argv[1] : PELLARO_SOURCE_DIR "/build/pellaro";
  const std::string example = PELLARO_SOURCE_DIR "/examples/specimen-td3.jpg";
  std::string tmpl = (fs::temp_directory_path() / "pellaro-bench-XXXXXX").string();
  const fs::path dir = ::mkdtemp(tmpl.data());
  const auto photos = make_photos(example, dir);

  const Measure one = run(binary, {example});
  std::printf("example:        %6.2f s  peak RSS %6.1f MB  status %d\n", one.seconds,
              static_cast<double>(one.peak_rss_kb) / 1024.0, one.status);
  std::vector<std::string> all{example};
  all.insert(all.end(), photos.begin(), photos.end());
  // A new process handles all eleven files, so its peak shows what memory builds up over several
  // pictures compared with the single run.
  const Measure eleven = run(binary, all);
  std::printf("example + 10:   %6.2f s  peak RSS %6.1f MB  status %d\n", eleven.seconds,
              static_cast<double>(eleven.peak_rss_kb) / 1024.0, eleven.status);
  // The peak is in kilobytes, as Linux reports it, so the limit is 600 * 1024 = 614400.
  std::printf("goal: peak RSS under 600 MB -> %s\n", eleven.peak_rss_kb < 600 * 1024 ? "met" : "NOT met");
  fs::remove_all(dir);
  return 0;
}
