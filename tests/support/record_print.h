#pragma once
// Readable field records in test failure messages.
#include <ostream>

#include <gtest/gtest.h>

#include "pellaro/base/record.h"

namespace pellaro {

inline void PrintTo(const FieldRecord& record, std::ostream* os) { *os << ::testing::PrintToString(record.items()); }

}  // namespace pellaro
