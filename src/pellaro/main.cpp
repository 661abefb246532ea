// The process entry: parse the command line, run one mode, end with its status.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core/utils/logger.hpp>

#include "pellaro/program.h"

namespace {

int run_window(int /*camera_index*/) {
  throw std::runtime_error("la ventana no está disponible en esta versión de pellaro; use --image, --cli o --selftest");
}

// Ends without running static destructors: worker and runtime threads may still be alive, and
// nothing of ours needs an orderly teardown once the streams are flushed.
[[noreturn]] void finish(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  ::_exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  pellaro::program::install_interrupt_handler();
  // OpenCV's own warnings (a camera index that does not open, …) are not ours to print.
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto parsed = pellaro::program::parse_args(args);
  if (!parsed.args) {
    std::cout << parsed.out;
    std::cerr << parsed.err;
    finish(parsed.status);
  }
  try {
    finish(pellaro::program::run(*parsed.args, {std::cout, std::cerr}, run_window));
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "pellaro: error: " << e.what() << '\n';
  } catch (...) {
    std::cout.flush();
    std::cerr << "pellaro: error: error desconocido\n";
  }
  finish(1);
}
