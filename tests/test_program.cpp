/*
 * Checks the program at two levels. Some tests call its parts inside the test process: argument
 * parsing, console lines, the camera loop and the self-test. Others start the built binary and
 * judge it by exit status, stdout and stderr. The in-process tests put a scripted camera or OCR
 * engine behind a factory for one scope, so the guard object must be created before the call and
 * outlive it. Across both levels documents and verdicts go to stdout and messages to stderr, while
 * the status tells success (0), an error (1), bad usage or a picture with nothing read (2) and an
 * interrupt (130).
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "pellaro/app/detail/program.h"
#include "pellaro/app/program.h"
#include "pellaro/camera/capture.h"
#include "pellaro/fields/catalogue.h"
#include "pellaro/scan/result.h"
#include "support/process.h"
#include "support/scan_documents.h"
#include "support/scripted_engine.h"
#include "support/temp_dir.h"
#include "support/time_scale.h"

namespace fs = std::filesystem;
using namespace pellaro;
using program::parse_args;
using support::TempDir;

namespace {

// Binary mode keeps the bytes as they are on disk, which the exact comparison with stdout needs. A
// file that cannot be opened gives an empty string, not an exception.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Removes environment variables for one scope (the test process is single-threaded here).
class ScopedUnsetenv {
 public:
  ScopedUnsetenv(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      // The value is copied into a string before unsetenv runs, because the pointer from getenv
      // need not stay valid once the environment changes. A variable that was not set is kept as
      // nullopt.
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
  }
  // Sets again only the variables that had a value at construction; those saved as nullopt are
  // left alone.
  ~ScopedUnsetenv() {
    for (const auto& [name, value] : saved_)
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
  }
  // A copy would restore the same values a second time when it is destroyed, over whatever was set
  // in between.
  ScopedUnsetenv(const ScopedUnsetenv&) = delete;
  ScopedUnsetenv& operator=(const ScopedUnsetenv&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Runs the built program.
support::ProcessRun run_program(const std::vector<std::string>& args, bool interrupt_when_printing = false) {
  // The macro must expand to a string literal, since it is joined to "/pellaro" at compile time.
  // The program's path comes first, then the arguments in the order given.
  std::vector<std::string> argv{PELLARO_BINARY_DIR "/pellaro"};
  argv.insert(argv.end(), args.begin(), args.end());
  support::ProcessOptions options;
  options.interrupt_when_printing = interrupt_when_printing;
  return support::run_process(argv, options);
}

// The temporary stream is closed at the end of the statement, so the bytes are on file before the
// caller starts a process that reads them. Empty bytes still create the file.
void write_file(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

const std::string SPECIMEN = PELLARO_SOURCE_DIR "/examples/specimen-td3.jpg";

}  // namespace

TEST(CommandLine, ParsesOptionsLikeTheUserExpects) {
  struct Case {
    std::vector<std::string> argv;
    int camera;
    // nullopt means that --image was not given at all, which is different from a list of files.
    std::optional<std::vector<std::string>> image;
    bool cli, selftest;
  };
  // The rows fix these rules: an unambiguous prefix stands for its option ("--cam", "--im",
  // "--sel"); a repeated option replaces the earlier one, so "--image a --image b c" leaves b and
  // c; "-1" after --camera is a value, not an option; a lone "-" is a file name, and after "--" so
  // is "-x".
  const Case cases[] = {
      {{}, 0, std::nullopt, false, false},
      {{"--camera", "2"}, 2, std::nullopt, false, false},
      {{"--camera=5", "--cli"}, 5, std::nullopt, true, false},
      {{"--camera", "-1"}, -1, std::nullopt, false, false},
      {{"--cam", "3", "--camera", "4"}, 4, std::nullopt, false, false},
      {{"--image", "a.jpg", "b.jpg", "--cli"}, 0, std::vector<std::string>{"a.jpg", "b.jpg"}, true, false},
      {{"--image", "a", "--image", "b", "c"}, 0, std::vector<std::string>{"b", "c"}, false, false},
      {{"--sel", "--image", "x", "--cli"}, 0, std::vector<std::string>{"x"}, true, true},
      {{"--im", "-", "--", "-x"}, 0, std::vector<std::string>{"-", "-x"}, false, false},
      {{"--image=a.jpg"}, 0, std::vector<std::string>{"a.jpg"}, false, false},
      {{"--image", "a", "--im=b", "--cli"}, 0, std::vector<std::string>{"b"}, true, false},
  };
  for (const auto& c : cases) {
    const auto o = parse_args(c.argv);
    // Must be fatal: the checks below dereference o.args, which is empty after a usage error.
    ASSERT_TRUE(o.args) << o.err;
    EXPECT_EQ(o.args->camera, c.camera);
    EXPECT_EQ(o.args->image, c.image);
    EXPECT_EQ(o.args->cli, c.cli);
    EXPECT_EQ(o.args->selftest, c.selftest);
  }
}

TEST(CommandLine, UsageErrorsAndHelp) {
  // Each row breaks one rule. "--c" fits both --camera and --cli; "1x" is a number with something
  // left over; --cli takes no value; "--image --cli" gives --image no file; and "--image=a" takes
  // just the one value after the sign, so "b" belongs to nothing.
  const std::vector<std::vector<std::string>> bad = {
      {"--camera", "abc"}, {"--camera"},         {"--image"},        {"a.jpg"},   {"--c", "1"},
      {"--bogus"},         {"--image", "--cli"}, {"--camera", "1x"}, {"--cli=1"}, {"--image=a", "b"},
  };
  for (const auto& argv : bad) {
    const auto o = parse_args(argv);
    EXPECT_FALSE(o.args) << argv[0];
    EXPECT_EQ(o.status, 2);
    EXPECT_TRUE(o.out.empty());
    // rfind with position 0 can match only at the start, so this tests that the usage text opens
    // the message.
    EXPECT_EQ(o.err.rfind("uso: pellaro", 0), 0u) << o.err;
    EXPECT_NE(o.err.find("pellaro: error: "), std::string::npos);
  }
  // The error line names the argument at fault.
  const std::pair<std::vector<std::string>, std::string> named[] = {{{"--cli", "-xy"}, ": -xy\n"},
                                                                    {{"--image", "a.jpg", "-x.jpg"}, ": -x.jpg\n"},
                                                                    {{"-x"}, ": -x\n"},
                                                                    {{"--cli", "--bogus=1"}, ": --bogus=1\n"},
                                                                    {{"--c"}, "--camera, --cli"}};
  // The colon before and the line feed after pin the whole argument: "-xy" must be reported as
  // typed, not cut down to "-x". The last row instead wants both candidates of the ambiguous "--c"
  // listed.
  for (const auto& [argv, fragment] : named)
    EXPECT_NE(parse_args(argv).err.find(fragment), std::string::npos) << parse_args(argv).err;
  // Help ends the parsing where it stands: the unknown "--bogus" after it raises no error, and the
  // text goes to out with status 0. The prefix "--he" works as well.
  for (const char* h : {"-h", "--help", "--he"}) {
    const auto o = parse_args({"--cli", h, "--bogus"});
    EXPECT_FALSE(o.args);
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(o.err.empty());
    for (const char* s : {"Lector de documentos de identidad por cámara", "índice de la cámara (por defecto 0)",
                          "analizar uno o varios archivos de imagen y salir", "modo consola con cámara, sin ventana",
                          "comprobar la instalación (OCR y modelos) con un documento ficticio generado"})
      EXPECT_NE(o.out.find(s), std::string::npos) << s;
  }
}

TEST(ImageMode, EachDocumentIsOneJsonTextAndALineFeed) {
  scanner::ScanResult res;
  res.text_lines = {"LÍNEA \"1\"", "a\\b\x1e"};
  res.visual.set("surname", std::string("PÉREZ"));
  std::ostringstream out;
  program::detail::print_result(res, out);
  EXPECT_EQ(out.str(), fields::to_json(scanner::as_dict(res)) + "\n");
  EXPECT_NE(out.str().find("\"LÍNEA \\\"1\\\"\""), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("\"a\\\\b\\u001e\""), std::string::npos) << out.str();
}

TEST(ConsoleMode, PrintingStepWritesOnlyWhatChanged) {
  FieldRecord shown;
  FieldRecord fields{{"surname", std::string("ERIKSSON")},
                     {"given_names", std::string("ANNA MARIA")},
                     {"document_number", std::string("L898902C3")},
                     {"expired", true}};
  // Nothing has been shown yet, so every printable field is new. Four fields give three lines
  // because the document number is held back.
  auto first = program::print_step(true, fields, shown);
  EXPECT_TRUE(first.header);
  ASSERT_EQ(first.field_lines.size(), 3u);
  EXPECT_NE(first.completeness.find("Faltan datos: "), std::string::npos);
  EXPECT_NE(first.completeness.find(" (sigo analizando)"), std::string::npos);

  FieldRecord more = fields;
  more.set("place_of_birth", std::string("ZENITH"));
  more.set("document_number", std::string("X"));  // hidden: changes no line
  // The earlier fields are passed as those already shown, so the result is the difference between
  // the two records: the place of birth is new and gives the single line.
  const auto second = program::print_step(false, more, fields);
  EXPECT_FALSE(second.header);
  ASSERT_EQ(second.field_lines.size(), 1u);
  EXPECT_NE(second.field_lines[0].find(": ZENITH"), std::string::npos);
}

TEST(ConsoleMode, Banner) {
  // The rate is rounded to the nearest whole number: 30.2 and 29.5 both print as 30. With no rate,
  // the separator and the fps part drop out together.
  EXPECT_EQ(program::banner(0, 1920, 1080, 30.2),
            "Cámara 0 (1920, 1080) · 30 fps. Muestre un documento (Ctrl+C para salir)…");
  EXPECT_EQ(program::banner(3, 640, 480, 29.5),
            "Cámara 3 (640, 480) · 30 fps. Muestre un documento (Ctrl+C para salir)…");
  EXPECT_EQ(program::banner(1, 640, 480, std::nullopt),
            "Cámara 1 (640, 480). Muestre un documento (Ctrl+C para salir)…");
}

namespace {

// A camera that shows one document photo at about 30 frames per second.
class DocumentCamera : public camera::CaptureSource {
 public:
  // The flag is shared with the test, which can read it even after the code that owns the camera
  // has destroyed it.
  DocumentCamera(cv::Mat frame, std::shared_ptr<std::atomic<bool>> released)
      : frame_(std::move(frame)), released_(std::move(released)) {}
  bool is_opened() const override { return true; }
  bool set(int, double) override { return true; }
  // Width and height come from the frame itself, so the size in the banner follows the picture
  // given. Properties not listed here read as 0.
  double get(int property) const override {
    if (property == cv::CAP_PROP_FRAME_WIDTH) return frame_.cols;
    if (property == cv::CAP_PROP_FRAME_HEIGHT) return frame_.rows;
    if (property == cv::CAP_PROP_FPS) return 30.0;
    return 0.0;
  }
  // The sleep sets the pace, about 1000 / 33 = 30 frames per second. The clone gives the caller
  // its own pixels, so drawing on a frame cannot spoil the next one.
  bool read(cv::Mat& out) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(33));
    out = frame_.clone();
    return true;
  }
  void release() override { *released_ = true; }

 private:
  cv::Mat frame_;
  std::shared_ptr<std::atomic<bool>> released_;
};

// Frames of the generated passport page lying on a desk, from camera 3.
class DeskCamera {
 public:
  DeskCamera() {
    const auto page = scan_fixtures::passport_page().image;
    // The four points go clockwise from the top left and do not form an exact rectangle, so the
    // page lies slightly skewed inside the 1280 by 720 frame.
    const cv::Mat frame = scan_fixtures::on_desk(
        page, cv::Size(1280, 720),
        {cv::Point2f(190, 80), cv::Point2f(1090, 70), cv::Point2f(1100, 660), cv::Point2f(180, 670)});
    // The factory captures the frame and the flag by value, not this object, so a camera it makes
    // depends on neither the page nor the DeskCamera.
    camera::set_capture_factory(
        [frame, released = released_](int index, int) -> std::unique_ptr<camera::CaptureSource> {
          // A null source stands for a camera that is not there; only index 3 exists.
          if (index != 3) return nullptr;
          return std::make_unique<DocumentCamera>(frame, released);
        });
  }
  // Puts an empty factory back, so the scripted camera does not leak into later tests.
  ~DeskCamera() { camera::set_capture_factory({}); }
  // A copy's destructor would remove the factory while the first object still needs it.
  DeskCamera(const DeskCamera&) = delete;
  DeskCamera& operator=(const DeskCamera&) = delete;
  bool released() const { return *released_; }

 private:
  std::shared_ptr<std::atomic<bool>> released_ = std::make_shared<std::atomic<bool>>(false);
};

// Collects what the console mode writes, safe to read while it runs.
class SharedStream : public std::stringbuf {
 public:
  // Returns a copy made under the lock, so the test can search the text while the other thread
  // goes on writing.
  std::string snapshot() {
    const std::lock_guard lock(mutex_);
    return str();
  }

 protected:
  int sync() override { return 0; }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const std::lock_guard lock(mutex_);
    return std::stringbuf::xsputn(s, n);
  }
  int_type overflow(int_type c) override {
    const std::lock_guard lock(mutex_);
    return std::stringbuf::overflow(c);
  }

 private:
  // A plain mutex would deadlock here, as the same thread locks it again.
  std::recursive_mutex mutex_;  // xsputn calls overflow
};

}  // namespace

TEST(ConsoleMode, ReadsADocumentShownToTheCamera) {
  const DeskCamera desk;
  SharedStream out_buf, err_buf;
  std::ostream out(&out_buf), err(&err_buf);
  std::atomic<bool> stop{false};
  // Starts at a value that the test does not accept, so a status that was not stored shows as a
  // failure.
  int status = -1;
  // The thread works on this function's locals by reference and must be joined before they go.
  // Keep fatal assertions out of the stretch up to the join: an early return would destroy a
  // running thread and end the process.
  std::thread mode([&] { status = program::cli_mode(3, {out, err}, stop); });
  const auto deadline = std::chrono::steady_clock::now() + support::scaled(std::chrono::seconds(90));
  // Waits for the first completeness message in either form, since reading may find all the data
  // or only some. The deadline ends the wait if neither comes, and the checks below then report
  // what was written.
  while (err_buf.snapshot().find("Datos completos.") == std::string::npos &&
         err_buf.snapshot().find("Faltan datos: ") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  stop = true;
  mode.join();

  EXPECT_EQ(status, 0);
  EXPECT_TRUE(desk.released());
  const std::string e = err_buf.snapshot(), o = out_buf.snapshot();
  // The measured rate depends on the machine's load; the banner's shape does not.
  const std::string banner = e.substr(0, e.find('\n') + 1);
  // Without a line feed in the text the banner is empty, because npos + 1 wraps to 0, and this
  // check fails.
  EXPECT_EQ(banner.rfind("Cámara 3 (1280, 720) · ", 0), 0u) << e;
  EXPECT_NE(banner.find(" fps. Muestre un documento (Ctrl+C para salir)…\n"), std::string::npos) << e;
  EXPECT_NE(e.find("\n--- Documento ---\n"), std::string::npos) << e;
  EXPECT_NE(o.find("Apellidos: ERIKSSON\n"), std::string::npos) << o;
  EXPECT_NE(o.find("Nombre: ANNA MARIA\n"), std::string::npos) << o;
  EXPECT_NE(o.find("Sexo: Femenino (F)\n"), std::string::npos) << o;
  EXPECT_NE(o.find("Fecha de nacimiento: 1974-08-12\n"), std::string::npos) << o;
  EXPECT_EQ(o.find("L898902C3"), std::string::npos) << "the document number is never printed as a field";
  // The same frame scanned again changes nothing, so the fields come out once.
  EXPECT_EQ(o.find("Apellidos: "), o.rfind("Apellidos: "));
}

TEST(ConsoleMode, AScanErrorReleasesTheCameraAndLeavesTheMode) {
  const DeskCamera desk;
  // The engine throws on its first reading. Since stop stays false, the exception is what ends the
  // mode, and it must reach the caller after the camera has been released.
  const fakes::ScopedOcrFactory scope(std::make_shared<fakes::ScriptedEngine>(
      [](const cv::Mat&) -> std::vector<ocr::OcrItem> { throw std::runtime_error("motor roto"); }, nullptr));
  std::ostringstream out, err;
  const std::atomic<bool> stop{false};
  EXPECT_THROW(program::cli_mode(3, {out, err}, stop), std::runtime_error);
  EXPECT_TRUE(desk.released());
  EXPECT_TRUE(out.str().empty());
  EXPECT_EQ(err.str().find('\n'), err.str().size() - 1) << "the banner alone: " << err.str();
}

TEST(SelfTest, VerdictOnWhatTheEngineReads) {
  const std::string line1 = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<";
  const std::string line2 = "L898902C36UTO7408122F1204159ZE184226B<<<<<10";
  // Only the check digit after the document number differs, 7 for 6. With weights 7, 3, 1 the
  // characters L898902C3 sum to 316, whose last digit is 6, so this row contradicts itself.
  const std::string bad_check = "L898902C37UTO7408122F1204159ZE184226B<<<<<10";
  // One letter of the name differs. The first row of a passport's machine-readable zone has no
  // check digit, so only a comparison with the expected name can reject it.
  const std::string other_name = "P<UTOERIKSSEN<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<";
  struct Case {
    std::vector<std::string> rows;  // what the engine reads, top to bottom
    int status;
    std::string line_start;
  };
  // Success needs both rows right. A failure line gives the rows found, or None, and then a second
  // list, of which only the opening is pinned.
  const Case cases[] = {
      {{line1, line2}, 0, "SELFTEST OK\n"},
      {{}, 1, "SELFTEST FALLO: None []\n"},
      {{line1, bad_check}, 1, "SELFTEST FALLO: ['" + line1 + "', '" + bad_check + "'] ['"},
      {{other_name, line2}, 1, "SELFTEST FALLO: ['" + other_name + "', '" + line2 + "'] ['"},
  };
  for (const auto& c : cases) {
    const fakes::ScopedOcrFactory scope(std::make_shared<fakes::ScriptedEngine>(
        [&](const cv::Mat&) {
          std::vector<ocr::OcrItem> items;
          for (std::size_t i = 0; i < c.rows.size(); ++i) {
            // Places row 0 at y 85 to 115 and row 1 at 165 to 195, so they stay apart as two lines
            // in reading order.
            const float y = 85.0f + 80.0f * static_cast<float>(i);
            items.push_back(fakes::item(c.rows[i], 0.95, 20, y, 1220, y + 30));
          }
          return items;
        },
        nullptr));
    std::ostringstream out;
    EXPECT_EQ(program::detail::selftest(out), c.status) << out.str();
    EXPECT_EQ(out.str().rfind(c.line_start, 0), 0u) << out.str();
    EXPECT_EQ(out.str().find('\n'), out.str().size() - 1) << "one line";
  }
}

TEST(Process, SelfTestPasses) {
  // --selftest wins over the other two options: the named picture does not exist, yet no error
  // about it appears.
  const support::ProcessRun r = run_program({"--selftest", "--image", "nothing.png", "--cli"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "SELFTEST OK\n");
}

TEST(Process, ImageModeStatusAndStreams) {
  const TempDir dir;
  const auto text = dir.path() / "notes.txt", empty = dir.path() / "empty.png", blank = dir.path() / "blank.png";
  write_file(text, "not a picture\n");
  write_file(empty, "");
  // A white picture decodes well but holds nothing to read, unlike the other two files, which are
  // no pictures at all.
  cv::imwrite(blank.string(), cv::Mat(200, 300, CV_8UC3, cv::Scalar(255, 255, 255)));
  const std::string no_read = "No se pudo leer ";
  struct Case {
    std::vector<std::string> files;
    int status;
    int documents;
    int unreadable;
  };
  // An unreadable file gives status 1 and outranks a blank one, which gives 2; only when each file
  // yields data is it 0. The run goes on past both kinds, and a blank picture still prints a
  // document.
  const Case cases[] = {
      {{SPECIMEN}, 0, 1, 0},
      {{SPECIMEN, SPECIMEN}, 0, 2, 0},
      {{blank.string()}, 2, 1, 0},
      {{SPECIMEN, blank.string()}, 2, 2, 0},
      {{text.string(), SPECIMEN}, 1, 1, 1},
      {{text.string(), blank.string()}, 1, 1, 1},
      {{blank.string(), empty.string()}, 1, 1, 1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"--image"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    const support::ProcessRun r = run_program(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    int docs = 0;
    // A brace alone at the start of a line closes a whole document, as nested ones are indented.
    // Stepping one past each match keeps the search from finding it again.
    for (std::size_t p = 0; (p = r.out.find("\n}\n", p)) != std::string::npos; ++p) ++docs;
    EXPECT_EQ(docs, c.documents);
    int unread = 0;
    for (std::size_t p = 0; (p = r.err.find(no_read, p)) != std::string::npos; ++p) ++unread;
    EXPECT_EQ(unread, c.unreadable) << r.err;
  }
}

TEST(Process, ShippedExampleGivesTheGoldenDocument) {
  const support::ProcessRun r = run_program({"--image", SPECIMEN});
  EXPECT_EQ(r.status, 0) << r.err;
  // Compared byte for byte, so a deliberate change to the output's format or fields has to be made
  // in the golden file too.
  EXPECT_EQ(r.out, slurp(PELLARO_SOURCE_DIR "/examples/specimen-td3.json"));
}

TEST(Process, MissingFileEndsTheRunWithStatusOne) {
  const TempDir dir;
  // Unlike a file that is no picture, a missing one stops the run: the specimen before it is
  // printed and the one after it is not.
  const support::ProcessRun r = run_program({"--image", SPECIMEN, (dir.path() / "missing.png").string(), SPECIMEN});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.find("\n}\n"), r.out.rfind("\n}\n"));  // exactly one document
  EXPECT_NE(r.err.find("missing.png"), std::string::npos);
  const support::ProcessRun d = run_program({"--image", (dir.path() / ".").string()});
  EXPECT_EQ(d.status, 1);
}

TEST(Process, OtherModes) {
  const support::ProcessRun cam = run_program({"--cli", "--camera", "9"});
  EXPECT_EQ(cam.status, 1);
  EXPECT_TRUE(cam.out.empty());
  // The message carries the exception's type, and the banner must be absent because it belongs to
  // a camera that did open.
  EXPECT_NE(cam.err.find("std::runtime_error: No se pudo abrir la cámara 9\n"), std::string::npos) << cam.err;
  EXPECT_EQ(cam.err.find("Muestre un documento"), std::string::npos);

  const support::ProcessRun bad = run_program({"--camera", "abc"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(bad.out.empty());

  // With no display to open the window on, the default mode ends as an ordinary error.
  const ScopedUnsetenv no_display{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  const support::ProcessRun window = run_program({});
  EXPECT_EQ(window.status, 1);
  EXPECT_TRUE(window.out.empty());
  EXPECT_NE(window.err.find("ventana"), std::string::npos) << window.err;
}

TEST(Process, InterruptDuringImageModeGives130) {
  std::vector<std::string> args{"--image"};
  // Fifty pictures keep the program busy long enough for the interrupt to arrive in mid-run.
  // Status 130 is 128 plus 2, the number of SIGINT.
  for (int i = 0; i < 50; ++i) args.push_back(SPECIMEN);
  const support::ProcessRun r = run_program(args, /*interrupt_when_printing=*/true);
  EXPECT_EQ(r.status, 130);
  EXPECT_FALSE(r.err.empty());
}
