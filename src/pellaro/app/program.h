#pragma once
// The program's command line and its console modes: image files to JSON, the console camera
// mode and the self-test. The window is handed over through a callback, so that this module
// needs no window toolkit.
#include <atomic>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "pellaro/base/record.h"

namespace pellaro::scanner {
struct ScanResult;
}

namespace pellaro::program {

struct Args {
  int camera = 0;
  std::optional<std::vector<std::string>> image;  // none when --image is absent
  bool cli = false;
  bool selftest = false;
};

// What parsing gave: the options, or the text to write and the status to end with
// (help on stdout with 0, usage errors on stderr with 2).
struct ParseOutcome {
  std::optional<Args> args;
  int status = 0;
  std::string out;
  std::string err;
};

ParseOutcome parse_args(const std::vector<std::string>& argv);

struct Streams {
  std::ostream& out;
  std::ostream& err;
};

using RunWindow = std::function<int(int camera_index)>;

// Runs the one mode the command line asks for; returns the exit status. Errors that no mode
// handles propagate to the caller (the process entry turns them into status 1).
int run(const Args& args, Streams streams, const RunWindow& run_window);

// Each file read, scanned and printed as one JSON document: 0 all valid, 2 some reading not
// valid, 1 some file undecodable (1 wins).
int image_mode(const std::vector<std::string>& paths, Streams streams);

// The console camera mode: runs until `stop` is set, then releases the camera and returns 0.
// `started` runs once the banner is out (the process entry arms the orderly Ctrl+C there).
int cli_mode(int camera, Streams streams, const std::atomic<bool>& stop, const std::function<void()>& started = {});

// One printing step of the console camera mode, as a pure function: the header flag, the
// changed field lines for stdout, the completeness line for stderr.
struct PrintStep {
  bool header = false;
  std::vector<std::string> field_lines;
  std::string completeness;
};
PrintStep print_step(bool header, const FieldRecord& fields, const FieldRecord& shown);

// Ctrl+C handling for the process: until `arm_orderly_stop`, the interrupt ends the process
// with status 130 and a diagnostic; afterwards it only sets `interrupted()`.
void install_interrupt_handler();
void arm_orderly_stop();
const std::atomic<bool>& interrupted();

// The banner written once the camera is open.
std::string banner(int camera, int width, int height, std::optional<double> fps);

}  // namespace pellaro::program
