/*
 * Checks how I/O errors turn into codes and texts, how integers are parsed, and how the directory
 * functions report failure. A system errno becomes an error code and a message inside EInOutError,
 * and the directory functions throw that same exception, so the tables at the top explain the
 * codes expected at the end. Parsing has a throwing and a defaulting form that must accept exactly
 * the same inputs.
 */
#include "platform/dirs.h"
#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <tuple>

using namespace platform;

TEST(IoErrors, TextsByCode)
{
    // Codes without a text of their own, including 0 and negative ones, fall back to "I/O error"
    // and the number.
    const std::pair<int, const char*> cases[] = {
        {2, "File not found"},          {3, "Invalid filename"},
        {4, "Too many open files"},     {5, "File access denied"},
        {100, "Read beyond end of file"}, {101, "Disk full"},
        {106, "Invalid numeric input"}, {13, "I/O error 13"},
        {0, "I/O error 0"},             {-1, "I/O error -1"},
    };
    for (const auto& [code, text] : cases) {
        EXPECT_EQ(ioErrorText(code).toStdString(), text) << code;
        const EInOutError e(code);
        EXPECT_EQ(e.errorCode(), code);
        EXPECT_STREQ(e.what(), text);
    }
}

TEST(IoErrors, CodesAndTextsFromErrno)
{
    // EIO, EINTR and ENETDOWN have the numbers of codes with texts of their own (5, 4, 100),
    // but are not those errors.
    const std::tuple<int, int, const char*> cases[] = {
        {ENOENT, 2, "File not found"},   {ENOTDIR, 3, "Invalid filename"},  {ENAMETOOLONG, 3, "Invalid filename"},
        {EMFILE, 4, "Too many open files"}, {ENFILE, 4, "Too many open files"}, {EACCES, 5, "File access denied"},
        {EPERM, 5, "File access denied"}, {EROFS, 5, "File access denied"}, {ENOSPC, 101, "Disk full"},
        {EIO, EIO, "I/O error 5"},       {EINTR, EINTR, "I/O error 4"},     {ENETDOWN, ENETDOWN, "I/O error 100"},
        {EBUSY, EBUSY, "I/O error 16"},
    };
    for (const auto& [err, code, text] : cases) {
        // An errno outside the mapped groups keeps its number but gets the general text. EIO is 5
        // and reads "I/O error 5", while EInOutError(5) reads "File access denied", so the text
        // cannot be rebuilt from the code alone.
        const EInOutError e = EInOutError::fromErrno(err);
        EXPECT_EQ(e.errorCode(), code) << err;
        EXPECT_STREQ(e.what(), text) << err;
    }
}

TEST(StrToInt, AcceptsDecimalAndHex)
{
    // Blanks around the number are allowed, and a sign goes before the hex prefix: "-$10" is
    // -(16). The lowest int is written as -2147483647 - 1 because 2147483648 does not fit in an
    // int before the minus is applied.
    const std::pair<const char*, int> cases[] = {
        {"12", 12},          {" -7 ", -7},      {"+3", 3},           {"0x1F", 31},
        {"0X1f", 31},        {"$ff", 255},      {"-$10", -16},       {"007", 7},
        {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1}, {"0x7FFFFFFF", 2147483647},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(StrToInt(text), value) << text;
        // No case has the value -99, so getting the default back would show that the text was
        // refused.
        EXPECT_EQ(StrToIntDef(text, -99), value) << text;
    }
}

TEST(StrToInt, RejectsWithTheTextInQuotes)
{
    // Includes the first values beyond each limit. "0x80000000" is refused and does not wrap round
    // to a negative number, and a blank inside the digits is refused although blanks around them
    // are fine.
    const char* cases[] = {"", "abc", "12a", "0x", "$", "1 2", "--1", "2147483648", "-2147483649",
                           "0x80000000", "1.5", " "};
    for (const char* text : cases) {
        try {
            StrToInt(text);
            // Reached only if nothing was thrown. ADD_FAILURE records the error and lets the loop
            // go on with the remaining texts.
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("'%1' is not a valid integer value").arg(text));
        }
        EXPECT_EQ(StrToIntDef(text, -99), -99) << text;
    }
}

TEST(Dirs, ChDirFailuresCarryTheMappedCode)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QFile file(tmp.filePath("plain"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString before = GetCurrentDir();

    // A missing name gives 2. A plain file used as a directory, whether as the last part or in the
    // middle of the path, gives 3. An empty name counts as not found.
    const std::pair<QString, int> cases[] = {
        {tmp.filePath("missing"), 2},
        {tmp.filePath("plain"), 3},
        {tmp.filePath("plain/below"), 3},
        {QString(), 2},
    };
    for (const auto& [dir, code] : cases) {
        try {
            ChDir(dir);
            ADD_FAILURE() << "entered " << dir.toStdString();
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.errorCode(), code) << dir.toStdString();
        }
        // A failed change must leave the process where it was.
        EXPECT_EQ(GetCurrentDir(), before);
    }

    ChDir(tmp.path());
    EXPECT_EQ(GetCurrentDir(), QDir(tmp.path()).canonicalPath());
    // Steps out before the temporary directory is deleted, so later tests do not start in a folder
    // that is gone.
    ChDir(before);
}

TEST(Dirs, ForceDirectoriesMakesEveryParent)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString deep = tmp.filePath("a/b/c");
    ForceDirectories(deep);
    EXPECT_TRUE(DirectoryExists(deep));
    ForceDirectories(deep);  // already there: nothing to do

    QFile file(tmp.filePath("plain"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The two checks exclude each other: a plain file is not a directory, and FileExists is false
    // for a directory even though the path exists.
    EXPECT_FALSE(DirectoryExists(file.fileName()));
    EXPECT_TRUE(FileExists(file.fileName()));
    EXPECT_FALSE(FileExists(tmp.path()));
    try {
        // The first missing part, x, would have to be made below a plain file. That is "not a
        // directory", mapped to code 3 as in the errno table.
        ForceDirectories(tmp.filePath("plain/x/y"));
        ADD_FAILURE() << "created a directory below a file";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.errorCode(), 3);
    }
}
