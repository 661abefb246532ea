// The built program against careless and hostile inputs, and the promise that a run writes
// nothing: no file opened for writing, no folder made, nothing left in home or temp; and the
// runner these rest on, which leaves no process behind.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "support/hostile_inputs.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/time_scale.h"
#include "support/writes.h"

namespace fs = std::filesystem;
using pellaro::support::joined;
using pellaro::support::ProcessOptions;
using pellaro::support::ProcessRun;
using pellaro::support::run_process;
using pellaro::support::TempDir;
using pellaro::support::writes_of;

namespace {

const std::string PROGRAM = PELLARO_BINARY_DIR "/pellaro";
const std::string SPECIMEN = PELLARO_SOURCE_DIR "/examples/specimen-td3.jpg";

// The JSON documents of stdout (each closed by "}" alone on a line); a failure when one does not parse.
std::vector<nlohmann::ordered_json> documents(const std::string& out) {
  std::vector<nlohmann::ordered_json> docs;
  std::size_t start = 0;
  // The length end + 2 - start takes in the closing brace but not the line feed after it, and end
  // + 3 steps over all three characters. For "{\n}\n" end is 1, the text parsed is the first 3
  // characters, and start becomes 4, the size of the output.
  for (std::size_t end; (end = out.find("\n}\n", start)) != std::string::npos; start = end + 3) {
    docs.push_back(nlohmann::ordered_json::parse(out.substr(start, end + 2 - start)));
  }
  // Whatever follows the last complete document counts as a failure, so a cut-off document or a
  // stray message on stdout does not pass unseen.
  EXPECT_EQ(start, out.size()) << "trailing output: " << out.substr(start);
  return docs;
}

// Control characters on stderr other than the line feeds that end its lines.
bool raw_controls(const std::string& err) {
  return std::any_of(err.begin(), err.end(), [](char c) {
    // Where char is signed, the bytes of accented letters are negative and would compare as below
    // 0x20. The cast keeps UTF-8 text from being taken for control characters; tabs and carriage
    // returns do count.
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\n') || u == 0x7f;
  });
}

}  // namespace

TEST(HostileInputs, EachGivesItsStatusAndMessageWithValidJsonOrNone) {
  const TempDir dir;
  const auto inputs = pellaro::support::make_hostile_inputs(dir.path(), PELLARO_SOURCE_DIR);
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.name);
    ProcessOptions options;
    options.timeout =
        pellaro::support::scaled(std::chrono::minutes(2));  // a blocked read fails here instead of hanging
    const ProcessRun r = run_process({PROGRAM, "--image", input.path}, options);
    // Checked first and fatally, because the status and output of a run that was stopped say
    // nothing about how the input was handled.
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, input.status) << r.err;
    std::vector<nlohmann::ordered_json> docs;
    // A parse error leaves documents() as an exception; caught here, it is reported together with
    // the output that caused it.
    ASSERT_NO_THROW(docs = documents(r.out)) << r.out;
    EXPECT_EQ(docs.size(), static_cast<std::size_t>(input.documents)) << r.out;
    // Even a picture that yields nothing must give an object with the "missing" key.
    for (const auto& doc : docs) EXPECT_TRUE(doc.is_object() && doc.contains("missing")) << doc.dump();
    if (!input.message.empty()) {
      EXPECT_NE(r.err.find(input.message), std::string::npos) << r.err;
    }
    // File names and contents can reach the messages, so control characters in them must not come
    // out raw on a terminal.
    EXPECT_FALSE(raw_controls(r.err)) << r.err;
    if (input.documents == 0) {
      EXPECT_TRUE(r.out.empty()) << r.out;
    }
  }
}

TEST(HostileInputs, TheBarcodeWithABadByteGivesEveryFieldAfterIt) {
  const TempDir dir;
  const auto inputs = pellaro::support::make_hostile_inputs(dir.path(), PELLARO_SOURCE_DIR);
  const auto licence = std::find_if(inputs.begin(), inputs.end(),
                                    [](const auto& i) { return i.name.find("PDF417") != std::string::npos; });
  // Fatal, since the iterator is dereferenced next: a renamed input should fail here.
  ASSERT_NE(licence, inputs.end());
  const ProcessRun r = run_process({PROGRAM, "--image", licence->path});
  const auto docs = documents(r.out);
  ASSERT_EQ(docs.size(), 1u) << r.err;
  const auto& doc = docs[0];
  EXPECT_EQ(r.status, 0) << r.err;
  // The bad byte is one replacement character; the elements after it all arrive.
  EXPECT_EQ(doc.value("surname", ""), "PÉR\uFFFDEZ") << doc.dump(2);
  // value() returns its default for an absent key, so a lost field shows as a plain mismatch and
  // throws nothing.
  EXPECT_EQ(doc.value("given_names", ""), "JOSÉ") << doc.dump(2);
  // The barcode has month, day, year: 07041985 becomes 1985-07-04.
  EXPECT_EQ(doc.value("birth_date", ""), "1985-07-04") << doc.dump(2);
  // The default is true so that an absent key fails too.
  EXPECT_EQ(doc.value("expired", true), false) << doc.dump(2);  // from the expiry date, 2030-07-04
  // Must hold before the indexing below, because operator[] on a const object requires the key to
  // exist.
  ASSERT_TRUE(doc.contains("barcodes") && doc["barcodes"].size() == 1) << doc.dump(2);
  const std::string text = doc["barcodes"][0].value("text", "");
  // The expected ending is 46 bytes long, É taking two of them. The min keeps the subtraction from
  // wrapping below zero when the text is shorter.
  EXPECT_EQ(text.substr(text.size() - std::min<std::size_t>(text.size(), 46)),
            "\nDACJOSÉ\nDBB07041985\nDBA07042030\nDAQD1234562\r")
      << text;
}

TEST(HostileInputs, LaterFilesAreStillReadAfterTheWorstOnes) {
  const TempDir dir;
  const auto inputs = pellaro::support::make_hostile_inputs(dir.path(), PELLARO_SOURCE_DIR);
  std::vector<std::string> args{PROGRAM, "--image"};
  for (const auto& input : inputs) {
    // Those that end the run (a FIFO, a folder) are errors of reading by design.
    if (input.message.find("no es un archivo normal") == std::string::npos) args.push_back(input.path);
  }
  // Being last, the specimen can be read only if the run got through every file before it.
  args.push_back(SPECIMEN);
  const ProcessRun r = run_process(args);
  // A good last file does not clear the status that the unreadable ones left behind.
  EXPECT_EQ(r.status, 1) << r.err;
  const auto docs = documents(r.out);
  ASSERT_FALSE(docs.empty());
  EXPECT_EQ(docs.back().value("surname", ""), "ERIKSSON") << docs.back().dump(2);
}

TEST(HostileInputs, AUsageErrorNamesTheWholeArgument) {
  const ProcessRun r = run_process({PROGRAM, "--image", "a.jpg", "-x.jpg"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.out.empty());
  // The line feed right after the argument shows that it is named to its end, not as "-x" alone.
  EXPECT_NE(r.err.find("pellaro: error: argumentos no reconocidos: -x.jpg\n"), std::string::npos) << r.err;
}

// The runner every test above relies on: a run past its limit is ended with all it started, so
// that nothing of it lives on after the test.
TEST(ProcessRunner, ARunPastItsLimitLeavesNoProcessOfItsGroup) {
  ProcessOptions options;
  options.timeout = std::chrono::seconds(1);
  const ProcessRun r = run_process({"/bin/sh", "-c", "sleep 300 & echo $$ $!; wait"}, options);
  EXPECT_TRUE(r.timed_out);
  std::istringstream pids(r.out);
  pid_t shell = 0, child = 0;
  ASSERT_TRUE(pids >> shell >> child) << r.out;
  // Neither running nor waiting to be reaped: a negative pid asks for the whole group.
  const auto gone = [](pid_t p) { return ::kill(p, 0) == -1 && errno == ESRCH; };
  EXPECT_TRUE(gone(child));
  EXPECT_TRUE(gone(-shell));
  if (!gone(child)) ::kill(child, SIGKILL);
}

TEST(WritesNothing, TheTraceCountsOnlyChangesThatSucceeded) {
  struct Case {
    const char* name;
    const char* log;
    std::size_t writes;
  };
  // Each log line holds a process number, a call and its result. A result of -1 counts as nothing,
  // nor does opening a device or shared memory under /dev, but a mode change counts even on
  // /dev/null. In the split call the flags stand in the first part and the result in the resumed
  // one, so the two must be joined by process number, past the other thread's line between them.
  const Case cases[] = {
      {"a file made in home",
       R"log(41 openat(AT_FDCWD</w>, "/h/.config/a.conf", O_RDWR|O_CREAT|O_EXCL, 0600) = 3</h/.config/a.conf>)log", 1},
      {"a file opened to read", R"log(41 openat(AT_FDCWD</w>, "/h/a.conf", O_RDONLY|O_CLOEXEC) = 3</h/a.conf>)log", 0},
      {"a write that failed",
       R"log(41 openat(AT_FDCWD</w>, "/dev/null/p/a.tmp", O_RDWR|O_CREAT|O_EXCL, 0600) = -1 ENOTDIR (Not a directory))log",
       0},
      {"a device opened to write", R"log(41 openat(AT_FDCWD</w>, "/dev/null", O_WRONLY) = 3</dev/null>)log", 0},
      {"shared memory made", R"log(41 openat(AT_FDCWD</w>, "/dev/shm/m", O_RDWR|O_CREAT, 0600) = 3</dev/shm/m>)log", 0},
      {"a relative file opened to write",
       R"log(41 openat(AT_FDCWD</w>, "out.txt", O_WRONLY|O_CREAT|O_TRUNC, 0666) = 3</w/out.txt>)log", 1},
      {"a file truncated", R"log(41 creat("/h/x", 0600) = 3</h/x>)log", 1},
      {"a folder made", R"log(41 mkdir("/h/.cache", 0777) = 0)log", 1},
      {"a folder made in the current folder", R"log(41 mkdir("d1", 0777) = 0)log", 1},
      {"a folder that could not be made", R"log(41 mkdir("/dev/null/p", 0777) = -1 ENOTDIR (Not a directory))log", 0},
      {"a rename between folders", R"log(41 renameat2(AT_FDCWD</w>, "a", 3</h/d>, "a", RENAME_NOREPLACE) = 0)log", 1},
      {"a mode changed", R"log(41 fchmodat(AT_FDCWD</w>, "/h/.cache", 0700) = 0)log", 1},
      {"a mode changed through a descriptor", R"log(41 fchmod(5</h/a.conf>, 0644) = 0)log", 1},
      {"the mode of /dev/null", R"log(41 chmod("/dev/null", 0700) = 0)log", 1},
      {"a file removed", R"log(41 unlinkat(4</h/d>, "a", 0) = 0)log", 1},
      {"a call split by another thread",
       "41 openat(AT_FDCWD</w>, \"/h/b\", O_WRONLY|O_CREAT <unfinished ...>\n"
       "42 openat(AT_FDCWD</w>, \"/usr/lib/x.so\", O_RDONLY|O_CLOEXEC) = 4</usr/lib/x.so>\n"
       "41 <... openat resumed>, 0644) = 3</h/b>",
       1},
      {"a signal", "41 --- SIGCHLD {si_signo=SIGCHLD, si_code=CLD_EXITED, si_pid=43} ---", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream log(c.log);
    EXPECT_EQ(pellaro::support::writes_in_trace(log).size(), c.writes);
  }
}

TEST(WritesNothing, ImageModeOnTheExample) {
  ProcessRun r;
  const auto writes = writes_of({PROGRAM, "--image", SPECIMEN}, r);
  // An empty list of writes proves something only if the program did its work, so the status is
  // checked as well.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(writes.empty()) << joined(writes);
}

TEST(WritesNothing, SelfTest) {
  ProcessRun r;
  const auto writes = writes_of({PROGRAM, "--selftest"}, r);
  // The verdict shows that the engine and models were loaded and used in the traced run.
  EXPECT_EQ(r.out, "SELFTEST OK\n") << r.err;
  EXPECT_TRUE(writes.empty()) << joined(writes);
}

TEST(WritesNothing, FormatsOpenCvDecodesOnlyFromAFile) {
  // OpenCV copies such bytes into a temporary file to decode them; the program must not.
  const TempDir dir;
  for (const char* ext : {".hdr", ".exr", ".pfm", ".ras"}) {
    SCOPED_TRACE(ext);
    const fs::path picture = dir.path() / (std::string("grey") + ext);
    // The .ras picture is stored with 8-bit samples and the others with floating-point ones, so
    // the matrix type and the grey value differ.
    const bool floating = std::string(ext) != ".ras";
    ASSERT_TRUE(cv::imwrite(picture.string(), floating ? cv::Mat(300, 400, CV_32FC3, cv::Scalar::all(0.5))
                                                       : cv::Mat(300, 400, CV_8UC3, cv::Scalar::all(128))));
    ProcessRun r;
    const auto writes = writes_of({PROGRAM, "--image", picture.string()}, r);
    // Status 2 with one document means that the picture was decoded and held no text. An
    // undecodable file would give 1, so this also rules out avoiding the temporary file by
    // refusing the format.
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(documents(r.out).size(), 1u) << r.out;
    EXPECT_TRUE(writes.empty()) << joined(writes);
  }
}

TEST(WritesNothing, ConsoleCameraModeOnAnAbsentDevice) {
  // No camera opens, so OpenCV tries every back-end it has, GStreamer among them.
  ProcessRun r;
  const auto writes = writes_of({PROGRAM, "--cli", "--camera", "4"}, r);
  EXPECT_EQ(r.status, 1) << r.err;
  // The message shows that the run got as far as trying the camera, so the empty list covers those
  // attempts.
  EXPECT_NE(r.err.find("No se pudo abrir la cámara 4"), std::string::npos) << r.err;
  EXPECT_TRUE(writes.empty()) << joined(writes);
}
