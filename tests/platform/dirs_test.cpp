// Paths and the current directory.
#include "platform/dirs.h"

#include <gtest/gtest.h>

TEST(AddBackslash, AppendsTheSeparatorOnlyWhenMissing)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"/", "/"},
        {"/home", "/home/"},
        {"/home/", "/home/"},
        {"ab", "ab/"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::AddBackslash(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}
