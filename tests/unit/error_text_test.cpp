// Error texts: the words strerror gives, for every number; error_text writes them into a
// buffer of its caller, so threads never share one.
#include "log/error_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<int> numbers() {
    std::vector<int> n = {INT_MIN, -1, 9999, INT_MAX};
    for (int e = 0; e <= 140; ++e) n.push_back(e);
    return n;
}

TEST(ErrorText, IsWhatStrerrorSaysForKnownAndUnknownNumbers) {
    EXPECT_EQ(error_text(ENOSPC), "No space left on device");
    EXPECT_EQ(error_text(9999), "Unknown error 9999");
    for (const int e : numbers()) EXPECT_EQ(error_text(e), std::strerror(e)) << e;
}

}  // namespace
