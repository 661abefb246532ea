#pragma once
// Helpers of the reading session, reachable by its tests.
#include <string>
#include <string_view>

#include "pellaro/base/record.h"
#include "pellaro/scan/result.h"
#include "pellaro/scan/session.h"

namespace pellaro::session::detail {

// Whether a reading shows enough to be taken into the session.
bool relevant(const scanner::ScanResult& res);
// The winner of a non-empty tally: most counts, then the longer value, then the first counted.
const FieldValue& voted(const Tally& tally);
// A name reduced for comparison: case, accents, punctuation, spaces and "/" do not count.
std::string plain(std::string_view s);

}  // namespace pellaro::session::detail
