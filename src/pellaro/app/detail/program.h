#pragma once
// The console modes' own steps, declared for the tests.
#include <ostream>

#include "pellaro/app/program.h"
#include "pellaro/scan/result.h"

namespace pellaro::program::detail {

// One reading printed as the image mode prints it.
void print_result(const scanner::ScanResult& res, std::ostream& out);

// The self-test on a generated specimen: "SELFTEST OK" and 0, or the failure line and 1.
int selftest(std::ostream& out);

}  // namespace pellaro::program::detail
