/*
 * Turns the command line into one run of the program: parse_args() gives either options or a text
 * with an exit status, and run() picks the mode. Image mode scans each file once and prints JSON,
 * while the console camera mode loops over frames, feeds them to the votes and the session, and
 * prints the fields that changed since the last print. In camera mode the field lines go to the
 * output stream, the banner, headers and completeness lines to the error stream. The interrupt
 * handler and the camera loop share atomic flags: once arm_orderly_stop() has run, Ctrl+C asks the
 * loop to stop instead of ending the process.
 */
#include "pellaro/app/program.h"
#include "pellaro/app/detail/program.h"

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "pellaro/base/text.h"
#include "pellaro/camera/capture.h"
#include "pellaro/fields/catalogue.h"
#include "pellaro/imagefile/imagefile.h"
#include "pellaro/scan/live_vote.h"
#include "pellaro/scan/result.h"
#include "pellaro/scan/scanner.h"
#include "pellaro/scan/session.h"

namespace pellaro::program {
namespace {

constexpr const char* PROG = "pellaro";
constexpr const char* DESCRIPTION = "Lector de documentos de identidad por cámara";
constexpr const char* USAGE = "uso: pellaro [-h] [--camera CAMERA] [--image IMAGE [IMAGE ...]] [--cli] [--selftest]\n";

std::string help_text() {
  std::string s = USAGE;
  s += "\n";
  s += DESCRIPTION;
  s += "\n\nopciones:\n";
  s += "  -h, --help            mostrar esta ayuda y salir\n";
  s += "  --camera CAMERA       índice de la cámara (por defecto 0)\n";
  s += "  --image IMAGE [IMAGE ...]\n";
  s += "                        analizar uno o varios archivos de imagen y salir\n";
  s += "  --cli                 modo consola con cámara, sin ventana\n";
  s += "  --selftest            comprobar la instalación (OCR y modelos) con un documento ficticio generado\n";
  return s;
}

ParseOutcome usage_error(const std::string& message) {
  ParseOutcome o;
  o.status = 2;
  o.err = std::string(USAGE) + PROG + ": error: " + text::printable(message) + "\n";
  return o;
}

// The codes start at 1000 to stay clear of the other values getopt_long can return here: 1 for a
// plain argument and the characters 'h', ':' and '?'.
enum { OPT_CAMERA = 1000, OPT_IMAGE, OPT_CLI, OPT_SELFTEST };
const option LONG_OPTIONS[] = {
    {"help", no_argument, nullptr, 'h'},
    {"camera", required_argument, nullptr, OPT_CAMERA},
    // "--image=a" names one path; the bare option collects the arguments that follow.
    {"image", optional_argument, nullptr, OPT_IMAGE},
    {"cli", no_argument, nullptr, OPT_CLI},
    {"selftest", no_argument, nullptr, OPT_SELFTEST},
    {nullptr, 0, nullptr, 0},
};

// getopt_long reports unknown and ambiguous options alike; tell them apart for the message.
std::string unknown_option_message(const std::string& arg) {
  if (arg.rfind("--", 0) == 0) {
    // The name lies between the dashes and any "=": for "--c=1" the sign is at index 3, so 3 - 2 =
    // 1 character, "c", is kept. It begins both "camera" and "cli", so the option is ambiguous.
    const std::string name = arg.substr(2, arg.find('=') == std::string::npos ? std::string::npos : arg.find('=') - 2);
    std::string matches;
    int n = 0;
    for (const option* o = LONG_OPTIONS; o->name; ++o) {
      if (!name.empty() && std::string_view(o->name).rfind(name, 0) == 0) {
        matches += (n++ ? ", --" : "--") + std::string(o->name);
      }
    }
    if (n > 1) return "opción ambigua: " + arg + " podría ser " + matches;
  }
  return "argumentos no reconocidos: " + arg;
}

std::optional<int> parse_int(const char* s) {
  if (!s || !*s) return std::nullopt;
  // strtol sets errno on overflow but does not clear it on success, so an old value would reject a
  // good number. "12 " gives 12, while "12x" and 3000000000, beyond the 32-bit range, give none.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  // White space around the number is allowed.
  while (end && (*end == ' ' || *end == '\t' || *end == '\n')) ++end;
  if (errno != 0 || end == s || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int>(v);
}

std::string repr_list(const std::vector<std::string>& items) {
  std::string s = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) s += ", ";
    s += '\'';
    // Quotes and backslashes are escaped and control bytes become hex, so a line feed prints as
    // \x0a and the list stays on one line. Bytes from 0x80 up pass unchanged, which keeps UTF-8
    // text whole.
    for (const unsigned char c : items[i]) {
      if (c == '\\' || c == '\'') {
        s += '\\';
        s += static_cast<char>(c);
      } else if (c < 0x20 || c == 0x7f) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02x", c);
        s += buf;
      } else {
        s += static_cast<char>(c);
      }
    }
    s += '\'';
  }
  return s + "]";
}

}  // namespace

ParseOutcome parse_args(const std::vector<std::string>& argv) {
  std::vector<std::string> storage;
  storage.reserve(argv.size() + 1);
  storage.emplace_back(PROG);
  storage.insert(storage.end(), argv.begin(), argv.end());
  // getopt_long wants writable char pointers with a null at the end. They point into the strings
  // of storage, which must therefore not change or grow until parsing is done.
  std::vector<char*> cargv;
  for (auto& s : storage) cargv.push_back(s.data());
  cargv.push_back(nullptr);

  Args args;
  bool collecting = false;  // the latest option was --image
  std::vector<std::string> paths;
  bool help = false;
  // Ends the path list that a bare --image opened, at the next option or at the end of the
  // arguments. It fails only when that list is empty, and a later --image replaces the paths of an
  // earlier one.
  auto close_image = [&]() -> bool {
    if (!collecting) return true;
    collecting = false;
    if (paths.empty()) return false;
    args.image = paths;
    return true;
  };

  optind = 0;  // full re-initialisation, so parsing can run more than once
  opterr = 0;
  const int argc = static_cast<int>(cargv.size()) - 1;
  for (;;) {
    // The argument this call reads: inside a cluster of short options optind stays on it.
    const std::size_t current = static_cast<std::size_t>(std::max(optind, 1));
    // The leading "-" returns plain arguments in place as code 1, so each can join the --image
    // before it and the order stays that of storage. The ":" makes a missing value return ':'
    // instead of '?'.
    const int c = getopt_long(argc, cargv.data(), "-:h", LONG_OPTIONS, nullptr);
    if (c == -1) break;
    if (c == 1) {
      if (!collecting) return usage_error(std::string("argumentos no reconocidos: ") + optarg);
      paths.emplace_back(optarg);
      continue;
    }
    if (!close_image()) return usage_error("el argumento --image: se esperaba al menos un argumento");
    switch (c) {
      case 'h':
        help = true;
        break;
      case OPT_CAMERA: {
        const auto v = parse_int(optarg);
        if (!v) return usage_error(std::string("el argumento --camera: valor entero no válido: '") + optarg + "'");
        args.camera = *v;
        break;
      }
      case OPT_IMAGE:
        if (optarg) {
          args.image = std::vector<std::string>{optarg};
        } else {
          collecting = true;
          paths.clear();
        }
        break;
      case OPT_CLI:
        args.cli = true;
        break;
      case OPT_SELFTEST:
        args.selftest = true;
        break;
      case ':':
        return usage_error("el argumento --camera: se esperaba un argumento");
      default:
        // The whole argument, also when the unknown option sits inside a cluster ("-x.jpg").
        return usage_error(unknown_option_message(storage[current]));
    }
    // Help ends parsing at once, so errors further on go unreported, while one met earlier has
    // already won: "--image -h" is a usage error, as the list closes empty before the 'h' is
    // handled.
    if (help) break;
  }
  if (help) {
    ParseOutcome o;
    o.out = help_text();
    return o;
  }
  // Whatever follows a "--" belongs to the --image being collected.
  for (int i = optind; i < argc; ++i) {
    if (!collecting) return usage_error("argumentos no reconocidos: " + storage[static_cast<std::size_t>(i)]);
    paths.push_back(storage[static_cast<std::size_t>(i)]);
  }
  if (!close_image()) return usage_error("el argumento --image: se esperaba al menos un argumento");
  ParseOutcome o;
  o.args = args;
  return o;
}

void detail::print_result(const scanner::ScanResult& res, std::ostream& out) {
  out << fields::to_json(scanner::as_dict(res)) << '\n';
  out.flush();
}

int image_mode(const std::vector<std::string>& paths, Streams streams) {
  int code = 0;
  for (const std::string& path : paths) {
    const imagefile::Decoded decoded = imagefile::decode(imagefile::read_bytes(path), path);
    const cv::Mat& img = decoded.image;
    if (img.empty()) {
      streams.err << "No se pudo leer " << text::printable(path)
                  << (decoded.too_large ? " (imagen demasiado grande)" : "") << '\n';
      streams.err.flush();
      code = 1;
      continue;
    }
    const auto res = scanner::scan_frame(img, std::nullopt, /*live=*/false);
    detail::print_result(*res, streams.out);
    // The first nonzero status stays unless an undecodable file overwrites it: valid, not valid,
    // undecodable gives 0, 2, 1 in turn, and a later valid file leaves the 1.
    if (code == 0) code = res->valid() ? 0 : 2;
  }
  return code;
}

namespace {

// The ICAO specimen passport of Utopia.
constexpr const char* SPECIMEN_LINE1 = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<";
constexpr const char* SPECIMEN_LINE2 = "L898902C36UTO7408122F1204159ZE184226B<<<<<10";
constexpr const char* SPECIMEN_SURNAME = "ERIKSSON";

}  // namespace

int detail::selftest(std::ostream& out) {
  cv::Mat img(260, 1500, CV_8UC3, cv::Scalar(255, 255, 255));
  const char* lines[] = {SPECIMEN_LINE1, SPECIMEN_LINE2};
  for (int i = 0; i < 2; ++i) {
    cv::putText(img, lines[i], cv::Point(20, 110 + 80 * i), cv::FONT_HERSHEY_SIMPLEX, 1.25, cv::Scalar(0, 0, 0), 3,
                cv::LINE_AA);
  }
  const auto res = scanner::scan_image(img, {.want_face = false});
  // The surname is compared as well, so a reading that counts as valid but differs from the drawn
  // name still fails.
  const bool ok = res->mrz && res->mrz->valid() && res->mrz->surname == SPECIMEN_SURNAME;
  if (ok) {
    out << "SELFTEST OK\n";
  } else {
    out << "SELFTEST FALLO: " << (res->mrz ? repr_list(res->mrz->raw_lines) : std::string("None")) << ' '
        << repr_list(res->text_lines) << '\n';
  }
  out.flush();
  return ok ? 0 : 1;
}

std::string banner(int camera, int width, int height, std::optional<double> fps) {
  std::string s =
      "Cámara " + std::to_string(camera) + " (" + std::to_string(width) + ", " + std::to_string(height) + ")";
  if (fps) s += " · " + text::format_fixed(*fps) + " fps";
  return s + ". Muestre un documento (Ctrl+C para salir)…";
}

PrintStep print_step(bool header, const FieldRecord& fields, const FieldRecord& shown) {
  PrintStep step;
  step.header = header;
  static const FieldValue NONE;
  for (const auto& row : fields::ordered_fields(fields)) {
    const FieldValue* before = shown.find(row.key);
    const FieldValue* now = fields.find(row.key);
    if ((before ? *before : NONE) != (now ? *now : NONE)) step.field_lines.push_back(row.label + ": " + row.value);
  }
  const auto missing = fields::missing_fields(fields, /*validated=*/true);
  if (missing.empty()) {
    step.completeness = "Datos completos.";
  } else {
    step.completeness = "Faltan datos: " + text::join(fields::missing_labels(missing), ", ") + " (sigo analizando)";
  }
  return step;
}

int cli_mode(int camera_index, Streams streams, const std::atomic<bool>& stop, const std::function<void()>& started) {
  const auto modes = camera::probe_modes(camera_index);
  const auto best = modes.empty() ? std::nullopt : std::optional(modes.front());
  camera::Camera cam(camera_index, best);
  // `cam` releases itself when it goes out of scope: after the loop, and before an error leaves.

  const auto [w, h] = cam.resolution();
  streams.err << banner(camera_index, w, h, best ? std::optional(best->fps) : std::nullopt) << '\n';
  streams.err.flush();
  // Called once the camera is open, since from then on an interrupt has to reach the loop for the
  // camera to be released.
  if (started) started();

  scanner::LiveAggregator agg;
  session::DocumentSession session;
  FieldRecord shown;
  while (!stop.load()) {
    auto frame = cam.frame();
    if (!frame || frame->second.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    const auto res = scanner::scan_frame(frame->second, std::nullopt, /*live=*/true);
    if (stop.load()) break;  // the interrupt came during the scan: drop it
    // An invalid machine-readable reading is swapped for what the votes give before the session
    // sees it; a valid one goes in untouched and casts no vote.
    if (res->mrz && !res->mrz->valid()) res->mrz = agg.add(*res->mrz);
    const auto events = session.add(res);
    // A new document must not inherit the old one's votes, and with shown emptied its fields are
    // compared with a blank record.
    if (events.contains(session::NEW)) {
      agg.reset();
      shown = FieldRecord();
    }
    const FieldRecord fields = session.fields();
    // Nothing is printed until the session holds a valid document, nor while its fields equal
    // those last printed.
    if (!session.valid() || fields == shown) continue;
    const bool header = events.contains(session::VALID) || events.contains(session::NEW);
    const PrintStep step = print_step(header, fields, shown);
    if (step.header) streams.err << "--- Documento ---" << std::endl;
    for (const auto& line : step.field_lines) streams.out << line << std::endl;
    streams.err << step.completeness << std::endl;
    shown = fields;
  }
  return 0;
}

namespace {

// The interrupt handler touches nothing but these flags, write and _exit.
static_assert(std::atomic<bool>::is_always_lock_free, "flags read in a signal handler must be lock-free");
std::atomic<bool> g_orderly{false};
std::atomic<bool> g_interrupted{false};

extern "C" void on_interrupt(int) {
  if (g_orderly.load()) {
    g_interrupted.store(true);
    return;
  }
  static const char msg[] = "pellaro: interrumpido (KeyboardInterrupt)\n";
  // sizeof counts the closing null, so one byte less is written. Status 130 is the shell
  // convention 128 + 2 for SIGINT.
  [[maybe_unused]] const auto n = ::write(2, msg, sizeof msg - 1);
  ::_exit(130);
}

}  // namespace

void install_interrupt_handler() {
  // The braces zero sa_flags, so SA_RESTART is not set and a blocking system call that the signal
  // cuts short may fail with EINTR.
  struct sigaction sa {};
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
}

void arm_orderly_stop() { g_orderly.store(true); }

const std::atomic<bool>& interrupted() { return g_interrupted; }

// The first match wins: --selftest goes before --image, --image before --cli, and the window opens
// when none is given.
int run(const Args& args, Streams streams, const RunWindow& run_window) {
  if (args.selftest) return detail::selftest(streams.out);
  if (args.image) return image_mode(*args.image, streams);
  if (args.cli) return cli_mode(args.camera, streams, interrupted(), arm_orderly_stop);
  run_window(args.camera);
  return 0;
}

}  // namespace pellaro::program
