#include "app/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace tressio::test {
namespace {

// The system's description and the code, also for a code the system has no name for and
// for the codes whose text the C library keeps apart from the caller's buffer.
TEST(OsError, DescriptionAndCode) {
    struct Case {
        int code;
        std::string text;
    };
    const Case cases[] = {
        {ENOENT, "No such file or directory (os error 2)"},
        {EFBIG, "File too large (os error 27)"},
        {0, "Success (os error 0)"},
        {4242, "Unknown error 4242 (os error 4242)"},
        {-1, "Unknown error -1 (os error -1)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::os_error_text(c.code), c.text) << c.code;
}

}  // namespace
}  // namespace tressio::test
