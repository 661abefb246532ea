// The built program against careless and hostile inputs, and the promise that a run writes
// nothing: no file opened for writing, no folder made, nothing left in home or temp.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "support/hostile_inputs.h"
#include "support/process.h"
#include "support/time_scale.h"

namespace fs = std::filesystem;
using pellaro::support::ProcessOptions;
using pellaro::support::ProcessRun;
using pellaro::support::run_process;

namespace {

const std::string PROGRAM = PELLARO_BINARY_DIR "/pellaro";
const std::string SPECIMEN = PELLARO_SOURCE_DIR "/examples/specimen-td3.jpg";

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "pellaro-inputs-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The JSON documents of stdout (each closed by "}" alone on a line); a failure when one does not parse.
std::vector<nlohmann::ordered_json> documents(const std::string& out) {
  std::vector<nlohmann::ordered_json> docs;
  std::size_t start = 0;
  for (std::size_t end; (end = out.find("\n}\n", start)) != std::string::npos; start = end + 3) {
    docs.push_back(nlohmann::ordered_json::parse(out.substr(start, end + 2 - start)));
  }
  EXPECT_EQ(start, out.size()) << "trailing output: " << out.substr(start);
  return docs;
}

// Control characters on stderr other than the line feeds that end its lines.
bool raw_controls(const std::string& err) {
  return std::any_of(err.begin(), err.end(), [](char c) {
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
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, input.status) << r.err;
    std::vector<nlohmann::ordered_json> docs;
    ASSERT_NO_THROW(docs = documents(r.out)) << r.out;
    EXPECT_EQ(docs.size(), static_cast<std::size_t>(input.documents)) << r.out;
    for (const auto& doc : docs) EXPECT_TRUE(doc.is_object() && doc.contains("missing")) << doc.dump();
    if (!input.message.empty()) {
      EXPECT_NE(r.err.find(input.message), std::string::npos) << r.err;
    }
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
  ASSERT_NE(licence, inputs.end());
  const ProcessRun r = run_process({PROGRAM, "--image", licence->path});
  const auto docs = documents(r.out);
  ASSERT_EQ(docs.size(), 1u) << r.err;
  const auto& doc = docs[0];
  EXPECT_EQ(r.status, 0) << r.err;
  // The bad byte is one replacement character; the elements after it all arrive.
  EXPECT_EQ(doc.value("surname", ""), "PÉR\uFFFDEZ") << doc.dump(2);
  EXPECT_EQ(doc.value("given_names", ""), "JOSÉ") << doc.dump(2);
  EXPECT_EQ(doc.value("birth_date", ""), "1985-07-04") << doc.dump(2);
  EXPECT_EQ(doc.value("expired", true), false) << doc.dump(2);  // from the expiry date, 2030-07-04
  ASSERT_TRUE(doc.contains("barcodes") && doc["barcodes"].size() == 1) << doc.dump(2);
  const std::string text = doc["barcodes"][0].value("text", "");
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
  args.push_back(SPECIMEN);
  const ProcessRun r = run_process(args);
  EXPECT_EQ(r.status, 1) << r.err;
  const auto docs = documents(r.out);
  ASSERT_FALSE(docs.empty());
  EXPECT_EQ(docs.back().value("surname", ""), "ERIKSSON") << docs.back().dump(2);
}

TEST(HostileInputs, AUsageErrorNamesTheWholeArgument) {
  const ProcessRun r = run_process({PROGRAM, "--image", "a.jpg", "-x.jpg"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.out.empty());
  EXPECT_NE(r.err.find("pellaro: error: argumentos no reconocidos: -x.jpg\n"), std::string::npos) << r.err;
}

namespace {

// Runs the program with home and temporary folders of its own, empty, and without the runtime's
// telemetry switch in its environment (the program must set it itself); under strace when the
// machine has it. Returns what was written or made, one line each.
std::vector<std::string> writes_of(const std::vector<std::string>& args, ProcessRun& run) {
  const TempDir dir;
  const fs::path home = dir.path() / "home", tmp = dir.path() / "tmp", log = dir.path() / "trace";
  fs::create_directory(home);
  fs::create_directory(tmp);
  ProcessOptions options;
  options.env = {{"HOME", home.string()},
                 {"TMPDIR", tmp.string()},
                 {"XDG_CACHE_HOME", std::nullopt},
                 {"XDG_DATA_HOME", std::nullopt},
                 {"ORT_DISABLE_TELEMETRY", std::nullopt}};
  std::vector<std::string> argv;
  const bool traced = fs::exists("/usr/bin/strace");
  if (traced) {
    // Every call that opens, makes, moves or removes a file.
    const std::string calls =
        "open,openat,openat2,creat,mkdir,mkdirat,rename,renameat,renameat2,link,linkat,"
        "symlink,symlinkat,unlink,unlinkat,truncate,mknod,mknodat";
    argv = {"/usr/bin/strace", "-f", "-qq", "-o", log.string(), "-e", "trace=" + calls, "--"};
  }
  argv.push_back(PROGRAM);
  argv.insert(argv.end(), args.begin(), args.end());
  run = run_process(argv, options);

  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    if (entry.path() != log && entry.path() != home && entry.path() != tmp)
      found.push_back("left " + entry.path().string());
  }
  if (traced) {
    std::ifstream trace(log);
    for (std::string line; std::getline(trace, line);) {
      if (line.find("open") != std::string::npos) {
        for (const char* flag : {"O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC"}) {
          if (line.find(flag) != std::string::npos) {
            found.push_back(line);
            break;
          }
        }
        continue;
      }
      // "pid  name(args) = result": every other traced call makes, moves or removes a file.
      std::size_t at = line.find_first_not_of("0123456789 ");
      const std::size_t paren = line.find('(', at);
      const std::string name = at == std::string::npos || paren == std::string::npos ? "" : line.substr(at, paren - at);
      if (!name.empty() && std::all_of(name.begin(), name.end(),
                                       [](char c) { return std::islower(c) || std::isdigit(c) || c == '_'; })) {
        found.push_back(line);
      }
    }
  } else {
    ADD_FAILURE() << "strace is missing (scripts/setup installs it): only home and temp were checked";
  }
  return found;
}

std::string joined(const std::vector<std::string>& lines) {
  std::ostringstream s;
  for (const auto& l : lines) s << l << '\n';
  return s.str();
}

}  // namespace

TEST(WritesNothing, ImageModeOnTheExample) {
  ProcessRun r;
  const auto writes = writes_of({"--image", SPECIMEN}, r);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(writes.empty()) << joined(writes);
}

TEST(WritesNothing, SelfTest) {
  ProcessRun r;
  const auto writes = writes_of({"--selftest"}, r);
  EXPECT_EQ(r.out, "SELFTEST OK\n") << r.err;
  EXPECT_TRUE(writes.empty()) << joined(writes);
}

TEST(WritesNothing, FormatsOpenCvDecodesOnlyFromAFile) {
  // OpenCV copies such bytes into a temporary file to decode them; the program must not.
  const TempDir dir;
  for (const char* ext : {".hdr", ".exr", ".pfm", ".ras"}) {
    SCOPED_TRACE(ext);
    const fs::path picture = dir.path() / (std::string("grey") + ext);
    const bool floating = std::string(ext) != ".ras";
    ASSERT_TRUE(cv::imwrite(picture.string(), floating ? cv::Mat(300, 400, CV_32FC3, cv::Scalar::all(0.5))
                                                       : cv::Mat(300, 400, CV_8UC3, cv::Scalar::all(128))));
    ProcessRun r;
    const auto writes = writes_of({"--image", picture.string()}, r);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(documents(r.out).size(), 1u) << r.out;
    EXPECT_TRUE(writes.empty()) << joined(writes);
  }
}
