#pragma once
// Hand-made readings of a fictitious document, for tests.
#include "pellaro/mrz/result.h"

namespace pellaro::support {

// A TD3 passport of the fictitious state UTO; `passes` decides the birth-date check.
mrz::MRZResult specimen_passport(bool passes = true);

}  // namespace pellaro::support
