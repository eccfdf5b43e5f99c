// The file functions: the one write routine, the reads and renames of the file commands, and
// file names that are not UTF-8.
#include "platform/errors.h"
#include "platform/files.h"
#include "support/faulty_files.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using namespace testing_support;
using Call = FaultyFileCalls::Call;

namespace {

// Each test gets its own temporary folder, which QTemporaryDir removes when the fixture goes. The
// assertion in SetUp is fatal, so a test body does not run without a usable folder.
class Files : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString path(const QString& name) const { return dir_.filePath(name); }
    // Hidden and System are asked for so that a leftover temporary file with a dot name, or a
    // fifo, shows up in the list. The names come sorted, so tests can compare with a fixed list.
    QStringList entries() const
    {
        return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    // lstat does not follow a symbolic link, so a link is reported as a link and not as the file
    // behind it. If it fails, the test is marked failed and the zeroed struct gives mode 0.
    static mode_t modeOf(const QString& p)
    {
        struct stat st {};
        EXPECT_EQ(::lstat(encodeFileName(p).constData(), &st), 0);
        return st.st_mode;
    }

    QTemporaryDir dir_;
};

// The error code a failing call gives, or 0 when the call returned.
template <class F>
int codeOf(F&& f)
{
    try {
        f();
    } catch (const EInOutError& e) {
        // Other exception types pass through and fail the test, so a 0 from here means that the
        // call returned normally.
        return e.errorCode();
    }
    return 0;
}

// i * 7 alone repeats every 256 bytes, so blocks of 4096 would all look alike. Adding i / 251 sets
// them apart: byte 0 is 0, while byte 4096 is 28672 + 16, cut to 16. A block that is lost, doubled
// or swapped therefore changes the content.
QByteArray pattern(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7 + i / 251) & 0xff);
    return data;
}

} // namespace

TEST_F(Files, AFailureAnywhereKeepsTheOldFileAndLeavesNoTemporaryFile)
{
    struct Case {
        const char* what;
        Call call;
        int nth;
        int err;
        int code;  // the run-time I/O code reported
    };
    // Some errno values come back translated: ENOSPC as 101, EACCES and EROFS both as 5. EIO and
    // EDQUOT come back unchanged.
    const Case cases[] = {
        {"disk full at the third block", Call::Write, 3, ENOSPC, 101},
        {"write error at the first block", Call::Write, 1, EIO, EIO},
        {"fsync fails", Call::Fsync, 1, EIO, EIO},
        {"close reports a late error", Call::Close, 1, EDQUOT, EDQUOT},
        {"rename refused", Call::Rename, 1, EACCES, 5},
        {"temporary file cannot be created", Call::Open, 1, EROFS, 5},
    };
    const QString target = path(QStringLiteral("keep.bmp"));
    const QByteArray old = "the old content";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The old content is written again for every case, so damage done by one case does not
        // carry over into the next.
        writeFile(target, old);
        FaultyFileCalls calls;
        calls.blocks(4096).fail(c.call, c.nth, c.err);
        // Declared after calls, so it is destroyed before the fake calls it was given.
        FileCallsOverride installed(calls);
        // Five blocks of 4096 bytes need at least five writes, so a failure at the third one
        // leaves a partly written temporary file to clean up.
        EXPECT_EQ(codeOf([&] { writeFileReplacing(target, pattern(5 * 4096)); }), c.code);
        EXPECT_EQ(readFile(target), old);
        EXPECT_EQ(entries(), QStringList{QStringLiteral("keep.bmp")});
    }
}

TEST_F(Files, ShortWritesAreCarriedOnAndTheContentLandsWhole)
{
    const QString target = path(QStringLiteral("new.png"));
    FaultyFileCalls calls;
    calls.blocks(1000);
    FileCallsOverride installed(calls);
    const QByteArray data = pattern(10'500);
    writeFileReplacing(target, data);
    EXPECT_EQ(readFile(target), data);
    // 10500 bytes at no more than 1000 a write make ten full writes and one of 500.
    EXPECT_EQ(calls.count(Call::Write), 11);
    EXPECT_GE(calls.count(Call::Fsync), 2);  // the file, then its folder
    EXPECT_EQ(entries(), QStringList{QStringLiteral("new.png")});
}

TEST_F(Files, ANameHeldByAnythingButAFileIsRefusedAndLeftAlone)
{
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("held.bmp")));
    // The file inside makes the folder non-empty, and reading it back afterwards shows that the
    // folder was not emptied or replaced.
    writeFile(path(QStringLiteral("held.bmp/inside")), "x");
    EXPECT_EQ(codeOf([&] { writeFileReplacing(path(QStringLiteral("held.bmp")), "data"); }), EISDIR);
    EXPECT_EQ(readFile(path(QStringLiteral("held.bmp/inside"))), QByteArray("x"));

    // A rename would silently put a regular file in the place of the fifo, so the mode is checked
    // after the refusal as well as the code.
    ASSERT_EQ(::mkfifo(encodeFileName(path(QStringLiteral("pipe.bmp"))).constData(), 0644), 0);
    EXPECT_EQ(codeOf([&] { writeFileReplacing(path(QStringLiteral("pipe.bmp")), "data"); }), EINVAL);
    EXPECT_TRUE(S_ISFIFO(modeOf(path(QStringLiteral("pipe.bmp")))));

    // The missing folders are not created on the way: the code is 2, the value of ENOENT, and the
    // listing below shows just the two names made by this test.
    EXPECT_EQ(codeOf([&] { writeFileReplacing(path(QStringLiteral("no/such/folder.bmp")), "data"); }), 2);
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("held.bmp"), QStringLiteral("pipe.bmp")}));
}

TEST_F(Files, ASymbolicLinkIsWrittenThroughAndStaysALink)
{
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("real")));
    writeFile(path(QStringLiteral("real/picture.bmp")), "old");
    // A relative link, resolved against its own folder, through a second link.
    ASSERT_EQ(::symlink("real/picture.bmp", encodeFileName(path(QStringLiteral("hop.bmp"))).constData()), 0);
    // The chain is link.bmp to hop.bmp to real/picture.bmp. A rename onto link.bmp or hop.bmp
    // would turn that link into a plain file, so both are checked to be links still.
    ASSERT_EQ(::symlink("hop.bmp", encodeFileName(path(QStringLiteral("link.bmp"))).constData()), 0);

    writeFileReplacing(path(QStringLiteral("link.bmp")), "new");
    EXPECT_TRUE(S_ISLNK(modeOf(path(QStringLiteral("link.bmp")))));
    EXPECT_TRUE(S_ISLNK(modeOf(path(QStringLiteral("hop.bmp")))));
    EXPECT_EQ(readFile(path(QStringLiteral("real/picture.bmp"))), QByteArray("new"));
    // The folder of the real file is listed too, since a temporary file could be left there
    // instead of beside the link.
    EXPECT_EQ(QDir(path(QStringLiteral("real"))).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("picture.bmp")});
}

TEST_F(Files, PermissionBitsOfTheReplacedFileOrTheGivenOnesAreKept)
{
    const QString existing = path(QStringLiteral("private.ini"));
    writeFile(existing, "old");
    // 0640 is set explicitly because the mode of a newly made file depends on the umask. It also
    // differs from 0644, the usual mode of a new file, so kept bits can be told from fresh ones.
    ASSERT_EQ(::chmod(encodeFileName(existing).constData(), 0640), 0);
    writeFileReplacing(existing, "new");
    EXPECT_EQ(modeOf(existing) & 07777, 0640u);

    const QString given = path(QStringLiteral("given.bmp"));
    writeFileReplacing(given, "new", 0600);
    EXPECT_EQ(modeOf(given) & 07777, 0600u);

    // The umask can be read only by setting it, so the old value is put back at once. With a mask
    // of 022 the fresh file below must come out as 0666 & ~022, which is 0644.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    const QString fresh = path(QStringLiteral("fresh.bmp"));
    writeFileReplacing(fresh, "new");
    EXPECT_EQ(modeOf(fresh) & 07777, 0666u & ~mask);
}

TEST_F(Files, CopyingGoesOnByBufferWhereTheKernelRefusesAndStopsCleanlyOnAReadError)
{
    const QString source = path(QStringLiteral("source.bmp"));
    // 12388 bytes: once the kernel has copied one block, 8292 are left, which take two full reads
    // and one of 100 bytes. Hence at least three reads are expected below.
    const QByteArray data = pattern(3 * 4096 + 100);
    writeFile(source, data);

    for (int refused : {ENOSYS, EXDEV}) {
        SCOPED_TRACE(refused);
        FaultyFileCalls calls;
        // The kernel copies one block, then says no: the buffer goes on from there.
        calls.blocks(4096).fail(Call::CopyRange, 2, refused, true);
        FileCallsOverride installed(calls);
        InputFile in = openInputFile(source);
        FileReplacement out(path(QStringLiteral("copy.bmp")));
        out.copyFrom(in.fd.get());
        out.commit();
        EXPECT_EQ(readFile(path(QStringLiteral("copy.bmp"))), data);
        EXPECT_GE(calls.count(Call::Read), 3);
    }

    FaultyFileCalls calls;
    // Here the kernel refuses from the start, so the buffer copies everything. The first read
    // succeeds and the second fails, which leaves a replacement that has been started but not
    // committed.
    calls.blocks(4096).fail(Call::CopyRange, 1, ENOSYS, true).fail(Call::Read, 2, EIO);
    FileCallsOverride installed(calls);
    writeFile(path(QStringLiteral("copy.bmp")), "old copy");
    EXPECT_EQ(codeOf([&] {
                  // Both objects live inside the lambda, so the exception from copyFrom destroys
                  // them before the folder is listed. As commit is not reached, the old copy must
                  // still be there and no temporary file beside it.
                  InputFile in = openInputFile(source);
                  FileReplacement out(path(QStringLiteral("copy.bmp")));
                  out.copyFrom(in.fd.get());
                  out.commit();
              }),
              EIO);
    EXPECT_EQ(readFile(path(QStringLiteral("copy.bmp"))), QByteArray("old copy"));
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("copy.bmp"), QStringLiteral("source.bmp")}));
}

TEST_F(Files, OnlyRegularFilesOpenForReadingAndAFifoNeverBlocks)
{
    // Nobody writes to this fifo, so a plain blocking open for reading would hang the test instead
    // of failing it.
    ASSERT_EQ(::mkfifo(encodeFileName(path(QStringLiteral("pipe.bmp"))).constData(), 0644), 0);
    EXPECT_EQ(codeOf([&] { openInputFile(path(QStringLiteral("pipe.bmp"))); }), EINVAL);
    // A character device would deliver bytes without end, so it is refused like the fifo, while a
    // folder has its own code, EISDIR.
    EXPECT_EQ(codeOf([&] { openInputFile(QStringLiteral("/dev/zero")); }), EINVAL);
    EXPECT_EQ(codeOf([&] { openInputFile(dir_.path()); }), EISDIR);
    EXPECT_EQ(codeOf([&] { openInputFile(path(QStringLiteral("missing.bmp"))); }), 2);
    writeFile(path(QStringLiteral("a.bmp")), "abc");
    const InputFile in = openInputFile(path(QStringLiteral("a.bmp")));
    EXPECT_EQ(in.status.st_size, 3);
}

TEST_F(Files, RenamingNeverReplacesWhatHoldsTheNewName)
{
    const QString a = path(QStringLiteral("a.bmp"));
    const QString b = path(QStringLiteral("b.bmp"));
    for (bool flagMissing : {false, true}) {
        SCOPED_TRACE(flagMissing ? "by link and unlink" : "by renameat2");
        // Both rounds start with a present and b absent, since the round before has renamed a to
        // b.
        writeFile(a, "a");
        ::unlink(encodeFileName(b).constData());
        FaultyFileCalls calls;
        // EINVAL is what renameat2 gives on a file system that does not support its flag. The
        // fallback is as strict: link fails with EEXIST when the name is taken, so nothing is
        // overwritten.
        if (flagMissing)
            calls.fail(Call::Rename, 1, EINVAL, true);
        // Another program takes the name between the caller's look and the rename.
        calls.beforeRename = [&] {
            if (!QFile::exists(b))
                writeFile(b, "theirs");
        };
        FileCallsOverride installed(calls);
        EXPECT_EQ(codeOf([&] { renameFileNoReplace(a, b); }), EEXIST);
        EXPECT_EQ(readFile(a), QByteArray("a"));
        EXPECT_EQ(readFile(b), QByteArray("theirs"));

        // Without the hook the name b stays free, so the same call must now succeed. Left in
        // place, it would create b again just before the rename.
        calls.beforeRename = {};
        ::unlink(encodeFileName(b).constData());
        renameFileNoReplace(a, b);
        EXPECT_FALSE(QFile::exists(a));
        EXPECT_EQ(readFile(b), QByteArray("a"));
    }
}

TEST(FileNames, EveryNameOnDiskSurvivesTheTripThroughText)
{
    // The odd ones break UTF-8 in different ways: c0 af spells a slash in two bytes where one will
    // do, e2 82 lacks its third byte, and f4 90 80 80 would be U+110000, one past the last code
    // point.
    const QByteArray names[] = {
        "plain.bmp",
        "caf\xc3\xa9 \xf0\x9f\x93\xb7.bmp",  // valid UTF-8, with a character beyond the BMP
        "latin1 \xe9t\xe9.bmp",              // not UTF-8
        "\xff\xfe",
        "cut \xe2\x82",                      // a sequence cut short
        "overlong \xc0\xaf",
        "surrogate \xed\xb2\x80",            // UTF-8 of U+DC80 is not UTF-8
        "beyond \xf4\x90\x80\x80",
    };
    for (const QByteArray& name : names) {
        SCOPED_TRACE(name.toHex().toStdString());
        const QString text = decodeFileName(name);
        EXPECT_EQ(encodeFileName(text), name);
    }
    EXPECT_EQ(decodeFileName("caf\xc3\xa9"), QStringLiteral("caf\u00e9"));
    // Two names that differ only where they are not UTF-8 stay two texts.
    EXPECT_NE(decodeFileName("a\xe9.bmp"), decodeFileName("a\xe8.bmp"));
    // ef bf bd is valid UTF-8 for U+FFFD, the replacement character. A decoder that put U+FFFD for
    // a bad byte would give both names the same text, and one file could no longer be reached.
    EXPECT_NE(decodeFileName("a\xe9.bmp"), decodeFileName("a\xef\xbf\xbd.bmp"));
}
