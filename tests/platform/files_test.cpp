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
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

using namespace platform;
using namespace testing_support;
using Call = FaultyFileCalls::Call;

namespace {

// Each test gets a temporary folder of its own, so a test may compare the whole content of the
// folder with an exact list. The folder and what is in it go when dir_ is destroyed.
class Files : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString path(const QString& name) const { return dir_.filePath(name); }
    QStringList entries() const
    {
        // Hidden brings in staged files, whose names begin with a dot, and System brings in FIFOs
        // and links that lead nowhere. The list comes sorted by name, so the expected lists are
        // written in that order.
        return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    static mode_t modeOf(const QString& p)
    {
        // lstat reports a link itself and not what it points to, which the S_ISLNK checks depend
        // on. The structure starts zeroed, so a failed call gives mode 0 besides the failed
        // expectation.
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
    // Only EInOutError is turned into a number. Any other exception passes through and fails the
    // test instead of being taken for a code.
    try {
        f();
    } catch (const EInOutError& e) {
        return e.errorCode();
    }
    return 0;
}

QByteArray pattern(int size)
{
    // The bytes start uninitialized because the loop sets every one. The i / 251 term keeps the
    // content from repeating every 256 bytes: byte 0 is 0, but byte 256 is (1792 + 1) & 0xff = 1.
    // A block that is lost, doubled or put in the wrong place therefore shows in a comparison.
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
        // Counted from 1 among the calls of that kind, so Write with 3 lets two blocks through
        // before the fault.
        int nth;
        int err;
        int code;  // the run-time I/O code reported
        // For a fault that lasts: a folder that is read-only refuses a second attempt to open a
        // file as it did the first.
        bool sticky = false;
    };
    // The last number is what the caller sees. ENOSPC is expected as 101, and EACCES, EROFS and
    // EPERM as 5, while EIO and EDQUOT come through as they are.
    const Case cases[] = {
        {"disk full at the third block", Call::Write, 3, ENOSPC, 101},
        {"write error at the first block", Call::Write, 1, EIO, EIO},
        {"fsync fails", Call::Fsync, 1, EIO, EIO},
        {"close reports a late error", Call::Close, 1, EDQUOT, EDQUOT},
        {"rename refused", Call::Rename, 1, EACCES, 5},
        {"a read-only folder", Call::Open, 1, EROFS, 5, true},
        {"permission bits cannot be set", Call::Fchmod, 1, EPERM, 5},
        {"the unnamed file cannot be given a name", Call::LinkUnnamed, 1, ENOSPC, 101},
    };
    const QString target = path(QStringLiteral("keep.bmp"));
    const QByteArray old = "the old content";
    for (bool named : {false, true}) {
        for (const Case& c : cases) {
            // A file that has its name from the start is not linked into place, so this fault
            // would never strike and the write would succeed.
            if (named && c.call == Call::LinkUnnamed)
                continue;
            SCOPED_TRACE(std::string(c.what) + (named ? ", named from the start" : ", unnamed"));
            // Written anew for each case, so that a case that went wrong does not spoil the ones
            // after it.
            writeFile(target, old);
            FaultyFileCalls calls;
            calls.blocks(4096).fail(c.call, c.nth, c.err, c.sticky);
            if (named)
                calls.refuseUnnamedFiles();
            // Declared after calls, and so destroyed before it: the override never outlives the
            // object it refers to. The other tests keep the same order.
            FileCallsOverride installed(calls);
            // Five blocks of 4096 bytes take five writes, so a fault at the third one leaves a
            // staged file that is partly written.
            EXPECT_EQ(codeOf([&] { writeFileReplacing(target, pattern(5 * 4096)); }), c.code);
            EXPECT_EQ(readFile(target), old);
            EXPECT_EQ(entries(), QStringList{QStringLiteral("keep.bmp")});
        }
    }
}

namespace {

// Looks at the staged file at each write: its permission bits, and what the folder holds.
class WatchedCalls : public FaultyFileCalls {
public:
    explicit WatchedCalls(QString folder) : folder_(std::move(folder)) {}
    int open(const char* path, int flags, mode_t mode) override
    {
        // The mode argument has a meaning only when the call may create a file, so other opens are
        // not recorded.
        if (flags & O_CREAT)
            createdWith.push_back(mode);
        return FaultyFileCalls::open(path, flags, mode);
    }
    int openUnnamed(const char* folder, int flags, mode_t mode) override
    {
        // Recorded before the base class has a chance to refuse, so a refused attempt counts too.
        createdWith.push_back(mode);
        return FaultyFileCalls::openUnnamed(folder, flags, mode);
    }
    ssize_t write(int fd, const void* buffer, std::size_t count) override
    {
        // Asked through the descriptor, since the file may have no name to look it up by.
        struct stat st {};
        ::fstat(fd, &st);
        modesAtWrite.push_back(st.st_mode & 07777);
        // Replaced at each write, so after the run it holds what the folder showed just before the
        // last one.
        namesAtWrite = QDir(folder_).entryList(QDir::Files | QDir::Hidden);
        return FaultyFileCalls::write(fd, buffer, count);
    }

    std::vector<mode_t> createdWith;
    std::vector<mode_t> modesAtWrite;
    QStringList namesAtWrite;

private:
    QString folder_;
};

} // namespace

// The staged file is created with 0600 and given its final bits before any content goes in, so the
// content is never open to more users than the finished file is.
TEST_F(Files, AStagedFileHasNoNameAndItsFinalBitsBeforeItsFirstByte)
{
    const mode_t mask = fileCreationMask();
    {
        // umask can be read only by setting it, and it belongs to the whole process, so the old
        // value goes back at once. The check in between shows that fileCreationMask follows a
        // change and does not keep an earlier answer.
        const mode_t set = ::umask(027);
        EXPECT_EQ(fileCreationMask(), 027u);
        ::umask(set);
    }
    EXPECT_EQ(fileCreationMask(), mask);

    struct Case {
        const char* what;
        std::optional<mode_t> given;
        mode_t existing;  // 0: no file to replace
        mode_t final;
    };
    // Given bits win over those of the file replaced. Without them the old file's bits are kept,
    // and with no old file it is 0666 less the mask, for example 0644 under a mask of 022. The odd
    // 0604 is unlikely to come out of a mask by chance.
    const Case cases[] = {
        {"a private copy", 0600, 0, 0600},
        {"given bits over a file of others", 0640, 0666, 0640},
        {"the replaced file's bits", std::nullopt, 0604, 0604},
        {"a new file's usual bits", std::nullopt, 0, 0666 & ~mask},
    };
    for (bool named : {false, true}) {
        if (!named && !unnamedFilesSupported(dir_.path()))
            continue;  // this file system names every staged file
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (named ? ", named from the start" : ", unnamed"));
            const QString target = path(QStringLiteral("picture.bmp"));
            // The case before left a file here, and a case with no existing file must not find it.
            QFile::remove(target);
            if (c.existing) {
                writeFile(target, "old");
                // Set by chmod, because the mask cuts down the bits asked for at creation: under
                // 022 a file asked for with 0666 gets 0644.
                ASSERT_EQ(::chmod(encodeFileName(target).constData(), c.existing), 0);
            }
            WatchedCalls calls(dir_.path());
            calls.blocks(1000);
            if (named)
                calls.refuseUnnamedFiles();
            FileCallsOverride installed(calls);
            writeFileReplacing(target, pattern(3000), c.given);

            // With unnamed files refused there are two attempts, the refused one and then the open
            // with a name. Both must ask for 0600.
            EXPECT_EQ(calls.createdWith, std::vector<mode_t>(named ? 2 : 1, 0600));
            // 3000 bytes in blocks of 1000 make three writes, and the bits are checked at every
            // one of them, the first included.
            ASSERT_EQ(calls.modesAtWrite.size(), 3u);
            for (mode_t m : calls.modesAtWrite)
                EXPECT_EQ(m, c.final);
            EXPECT_EQ(modeOf(target) & 07777, c.final);
            QStringList staged = calls.namesAtWrite;
            // The file being replaced is still in the folder while the new one is written. With
            // its name taken out, what remains is staged files.
            staged.removeAll(QStringLiteral("picture.bmp"));
            if (named) {
                // Named after this process and its start, so that a later run can tell it.
                ASSERT_EQ(staged.size(), 1);
                EXPECT_TRUE(staged[0].startsWith(QStringLiteral(".pictavo-%1-").arg(::getpid()))) << staged[0].toStdString();
                EXPECT_TRUE(staged[0].endsWith(QStringLiteral(".tmp")));
            } else {
                EXPECT_TRUE(staged.isEmpty()) << staged.join(u' ').toStdString();
            }
            EXPECT_EQ(entries(), QStringList{QStringLiteral("picture.bmp")});
        }
    }
}

namespace {

// The start time that /proc gives a process (the 22nd field of its stat file).
QString startTimeOf(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    // The second field is the command name in parentheses, which may itself hold spaces and
    // parentheses, so the split starts after the last ')' and the space behind it. The list then
    // begins at field 3, which puts field 22 at index 19.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 19 ? QString::fromLatin1(fields[19]) : QString();
}

} // namespace

TEST_F(Files, TheFirstWriteIntoAFolderRemovesTheStagedFilesOfDeadProcessesOnly)
{
    // A process that has ended, with the start time it had.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit leaves without running the exit handlers or flushing the output buffers that the child
    // inherited from the test program.
    if (child == 0)
        ::_exit(0);
    ::usleep(20000);
    const QString childStart = startTimeOf(child);  // a zombie until it is waited for
    int status = 0;
    // Waiting for the child takes away its /proc entry, which is why its start time was read
    // first. From here on no process has that id and start time together.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_FALSE(childStart.isEmpty());
    const QString ownStart = startTimeOf(::getpid());
    // The parent stands for a live process other than this one, whose staged files must stay.
    const QString parentStart = startTimeOf(::getppid());
    ASSERT_FALSE(ownStart.isEmpty());

    // A file may go only if its whole name fits the pattern of process id, start time and suffix,
    // and no live process has both that id and that start. This process's own id with its start
    // plus one belongs to nobody alive, so that file goes. An empty or upper-case suffix, or text
    // before or after the pattern, makes it someone else's file, which stays.
    const struct {
        QString name;
        bool removed;
    } planted[] = {
        {QStringLiteral(".pictavo-%1-%2-k3j9.tmp").arg(child).arg(childStart), true},
        {QStringLiteral(".pictavo-%1-%2-0.tmp").arg(::getpid()).arg(ownStart.toULongLong() + 1), true},  // an earlier holder of this id
        {QStringLiteral(".pictavo-%1-%2-a1.tmp").arg(::getpid()).arg(ownStart), false},
        {QStringLiteral(".pictavo-%1-%2-zz.tmp").arg(::getppid()).arg(parentStart), false},
        {QStringLiteral(".pictavo-%1-0-b2.tmp").arg(::getpid()), false},  // a writer whose start was unknown
        {QStringLiteral(".pictavo-3f9k2a.tmp"), false},                     // no writer to tell
        {QStringLiteral(".pictavo-%1-%2-.tmp").arg(child).arg(childStart), false},
        {QStringLiteral(".pictavo-%1-%2-UPPER.tmp").arg(child).arg(childStart), false},
        {QStringLiteral("holiday.pictavo-%1-%2-a.tmp").arg(child).arg(childStart), false},
        {QStringLiteral(".pictavo-%1-%2-a.tmp.bmp").arg(child).arg(childStart), false},
    };
    QStringList kept{QStringLiteral("new.bmp")};
    for (const auto& p : planted) {
        writeFile(path(p.name), "left behind");
        if (!p.removed)
            kept << p.name;
    }
    // The write itself sets off the cleaning, so the new file is expected among those kept.
    writeFileReplacing(path(QStringLiteral("new.bmp")), "new");
    QStringList left = entries();
    left.sort();
    kept.sort();
    EXPECT_EQ(left.join(u' ').toStdString(), kept.join(u' ').toStdString());

    // A staged file of the cache's kind cleans a folder as its first writer too.
    const QString cache = path(QStringLiteral("cache"));
    // A folder of its own is needed, since the write above has already used up the one cleaning of
    // the test's main folder.
    ASSERT_TRUE(QDir().mkdir(cache));
    writeFile(cache + u'/' + planted[0].name, "left behind");
    writeFile(cache + u'/' + planted[2].name, "a live writer's");
    StagedFile file;
    ASSERT_EQ(file.create(cache), 0);
    ASSERT_EQ(file.put(QStringLiteral("t.png")), 0);
    // The dead process's file is gone, while the live one's stays beside the file just put in
    // place.
    EXPECT_EQ(QDir(cache).entryList(QDir::Files | QDir::Hidden), (QStringList{planted[2].name, QStringLiteral("t.png")}));
    QDir(cache).removeRecursively();

    // Once a run: a file planted after the first write is left to the next run.
    writeFile(path(planted[0].name), "left behind");
    writeFileReplacing(path(QStringLiteral("new.bmp")), "newer");
    EXPECT_TRUE(QFile::exists(path(planted[0].name)));
}

// StagedFile returns plain errno values where writeFileReplacing throws run-time codes: a full
// disk is ENOSPC here and 101 there. Whatever the fault, the folder ends up with the same two
// names in it.
TEST_F(Files, AStagedFileReplacesWhateverHoldsTheNameOnlyWholeAndPrivate)
{
    const QString elsewhere = path(QStringLiteral("elsewhere.png"));
    const QString name = QStringLiteral("0123abcd.png");
    struct Case {
        const char* what;
        Call call;  // Call::Count: no fault
        int err;
    };
    const Case cases[] = {
        {"written whole", Call::Count, 0},
        {"disk full", Call::Write, ENOSPC},
        {"no name for the unnamed file", Call::LinkUnnamed, ENOSPC},
        {"close fails", Call::Close, EIO},
        {"rename refused", Call::Rename, EACCES},
    };
    for (bool named : {false, true}) {
        if (!named && !unnamedFilesSupported(dir_.path()))
            continue;
        for (const Case& c : cases) {
            if (named && c.call == Call::LinkUnnamed)
                continue;
            SCOPED_TRACE(std::string(c.what) + (named ? ", named from the start" : ", unnamed"));
            // Someone's link at the name: replaced itself, never followed.
            writeFile(elsewhere, "someone else's");
            QFile::remove(path(name));
            ASSERT_TRUE(QFile::link(elsewhere, path(name)));
            FaultyFileCalls calls;
            calls.blocks(1000);
            if (named)
                calls.refuseUnnamedFiles();
            // Count names no call, so that case runs without a fault.
            if (c.call != Call::Count)
                calls.fail(c.call, 1, c.err);
            FileCallsOverride installed(calls);
            const QByteArray data = pattern(2500);
            // The lambda ends the life of the StagedFile before the checks below, so a file that
            // was not put in place must be gone by then. The first error stops the sequence and is
            // the one returned.
            const int code = [&] {
                StagedFile file;
                int err = file.create(dir_.path());
                if (!err)
                    err = file.write(data);
                return err ? err : file.put(name);
            }();
            EXPECT_EQ(readFile(elsewhere), QByteArray("someone else's"));
            EXPECT_EQ(entries(), (QStringList{QStringLiteral("0123abcd.png"), QStringLiteral("elsewhere.png")}));
            if (c.call == Call::Count) {
                EXPECT_EQ(code, 0);
                // The type bits are compared too: a regular file now stands where the link was.
                EXPECT_EQ(modeOf(path(name)), mode_t(S_IFREG | 0600));
                EXPECT_EQ(readFile(path(name)), data);
                EXPECT_EQ(calls.count(Call::Fsync), 0);  // a cache file is not made durable
            } else {
                EXPECT_EQ(code, c.err);
                // After a failure the name still holds the link, so it was not removed ahead of
                // the rename.
                EXPECT_TRUE(S_ISLNK(modeOf(path(name))));
            }
        }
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
    // Ten writes of 1000 bytes and one of 500.
    EXPECT_EQ(calls.count(Call::Write), 11);
    EXPECT_GE(calls.count(Call::Fsync), 2);  // the file, then its folder
    EXPECT_EQ(entries(), QStringList{QStringLiteral("new.png")});
}

// Replacing by rename could put a file where a FIFO was, so the kind of what holds the name has to
// be looked at before anything is written.
TEST_F(Files, ANameHeldByAnythingButAFileIsRefusedAndLeftAlone)
{
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("held.bmp")));
    writeFile(path(QStringLiteral("held.bmp/inside")), "x");
    EXPECT_EQ(codeOf([&] { writeFileReplacing(path(QStringLiteral("held.bmp")), "data"); }), EISDIR);
    EXPECT_EQ(readFile(path(QStringLiteral("held.bmp/inside"))), QByteArray("x"));

    ASSERT_EQ(::mkfifo(encodeFileName(path(QStringLiteral("pipe.bmp"))).constData(), 0644), 0);
    EXPECT_EQ(codeOf([&] { writeFileReplacing(path(QStringLiteral("pipe.bmp")), "data"); }), EINVAL);
    EXPECT_TRUE(S_ISFIFO(modeOf(path(QStringLiteral("pipe.bmp")))));

    // 2 is the code for a path that does not exist. The folders missing on the way are not created
    // either, as the listing below shows.
    EXPECT_EQ(codeOf([&] { writeFileReplacing(path(QStringLiteral("no/such/folder.bmp")), "data"); }), 2);
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("held.bmp"), QStringLiteral("pipe.bmp")}));
}

TEST_F(Files, ASymbolicLinkIsWrittenThroughAndStaysALink)
{
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("real")));
    writeFile(path(QStringLiteral("real/picture.bmp")), "old");
    // A relative link, resolved against its own folder, through a second link.
    ASSERT_EQ(::symlink("real/picture.bmp", encodeFileName(path(QStringLiteral("hop.bmp"))).constData()), 0);
    // The chain is link.bmp to hop.bmp to real/picture.bmp. Both links must survive, and the new
    // content must land at the end of the chain.
    ASSERT_EQ(::symlink("hop.bmp", encodeFileName(path(QStringLiteral("link.bmp"))).constData()), 0);

    writeFileReplacing(path(QStringLiteral("link.bmp")), "new");
    EXPECT_TRUE(S_ISLNK(modeOf(path(QStringLiteral("link.bmp")))));
    EXPECT_TRUE(S_ISLNK(modeOf(path(QStringLiteral("hop.bmp")))));
    EXPECT_EQ(readFile(path(QStringLiteral("real/picture.bmp"))), QByteArray("new"));
    // The real file's folder is looked at as well, because a staged file could be left there
    // without showing in the test's main folder.
    EXPECT_EQ(QDir(path(QStringLiteral("real"))).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("picture.bmp")});
}

TEST_F(Files, CopyingGoesOnByBufferWhereTheKernelRefusesAndStopsCleanlyOnAReadError)
{
    const QString source = path(QStringLiteral("source.bmp"));
    // Three full blocks and a tail of 100 bytes, 12388 in all, so the copy does not end on a block
    // boundary.
    const QByteArray data = pattern(3 * 4096 + 100);
    writeFile(source, data);

    // ENOSYS means that the kernel lacks the call, EXDEV that it will not copy between these two
    // file systems.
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
        // Going on by buffer must start at byte 4096, where the kernel stopped. Starting over
        // would put the first block into the copy twice.
        EXPECT_EQ(readFile(path(QStringLiteral("copy.bmp"))), data);
        // After the kernel's block 8292 bytes are left, which are 4096, 4096 and 100: three reads,
        // and perhaps one more that finds the end.
        EXPECT_GE(calls.count(Call::Read), 3);
    }

    FaultyFileCalls calls;
    // The kernel refuses at once, the first read succeeds and the second fails, so the staged copy
    // already holds a block when the error comes.
    calls.blocks(4096).fail(Call::CopyRange, 1, ENOSYS, true).fail(Call::Read, 2, EIO);
    FileCallsOverride installed(calls);
    writeFile(path(QStringLiteral("copy.bmp")), "old copy");
    // The exception leaves before commit, and destroying the uncommitted replacement must drop the
    // staged file and leave the old copy as it was.
    EXPECT_EQ(codeOf([&] {
                  InputFile in = openInputFile(source);
                  FileReplacement out(path(QStringLiteral("copy.bmp")));
                  out.copyFrom(in.fd.get());
                  out.commit();
              }),
              EIO);
    EXPECT_EQ(readFile(path(QStringLiteral("copy.bmp"))), QByteArray("old copy"));
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("copy.bmp"), QStringLiteral("source.bmp")}));
}

// Some file systems (network ones, FUSE) answer an in-kernel copy from elsewhere with 0, the
// answer at the end of a file, before copying anything: the buffer has the last word, or a
// move would remove its source for an empty copy.
TEST_F(Files, AKernelCopyThatEndsBeforeItsFirstByteIsNotTakenForAnEmptyFile)
{
    struct NothingCopied : FaultyFileCalls {
        ssize_t copyFileRange(int, int, std::size_t) override { return 0; }
    } calls;
    FileCallsOverride installed(calls);
    // The kernel answers 0 for both, and only a read can tell the full file from the empty one,
    // whose copy must still be made.
    for (const QByteArray& data : {pattern(5000), QByteArray()}) {
        SCOPED_TRACE(data.size());
        writeFile(path(QStringLiteral("source.bmp")), data);
        InputFile in = openInputFile(path(QStringLiteral("source.bmp")));
        FileReplacement out(path(QStringLiteral("copy.bmp")));
        out.copyFrom(in.fd.get());
        out.commit();
        EXPECT_EQ(readFile(path(QStringLiteral("copy.bmp"))), data);
    }
}

TEST_F(Files, OnlyRegularFilesOpenForReadingAndAFifoNeverBlocks)
{
    ASSERT_EQ(::mkfifo(encodeFileName(path(QStringLiteral("pipe.bmp"))).constData(), 0644), 0);
    // A plain open of a FIFO for reading waits until someone opens it for writing, and nobody does
    // here, so a blocking open would hang the test.
    EXPECT_EQ(codeOf([&] { openInputFile(path(QStringLiteral("pipe.bmp"))); }), EINVAL);
    // A device is refused as well; reading this one to its end would never finish.
    EXPECT_EQ(codeOf([&] { openInputFile(QStringLiteral("/dev/zero")); }), EINVAL);
    EXPECT_EQ(codeOf([&] { openInputFile(dir_.path()); }), EISDIR);
    EXPECT_EQ(codeOf([&] { openInputFile(path(QStringLiteral("missing.bmp"))); }), 2);
    writeFile(path(QStringLiteral("a.bmp")), "abc");
    const InputFile in = openInputFile(path(QStringLiteral("a.bmp")));
    // The status comes along with the open file, so a caller has the size without asking again by
    // name.
    EXPECT_EQ(in.status.st_size, 3);
}

TEST_F(Files, RenamingNeverReplacesWhatHoldsTheNewName)
{
    const QString a = path(QStringLiteral("a.bmp"));
    const QString b = path(QStringLiteral("b.bmp"));
    // The second round has every rename call refused with EINVAL, as by a file system that does
    // not know the flag, which leaves link and unlink. Both ways must report a taken name as
    // EEXIST.
    for (bool flagMissing : {false, true}) {
        SCOPED_TRACE(flagMissing ? "by link and unlink" : "by renameat2");
        writeFile(a, "a");
        ::unlink(encodeFileName(b).constData());
        FaultyFileCalls calls;
        if (flagMissing)
            calls.fail(Call::Rename, 1, EINVAL, true);
        // Another program takes the name between the caller's look and the rename.
        calls.beforeRename = [&] {
            // The hook may run more than once for one rename, and the other program's file is
            // written just the first time.
            if (!QFile::exists(b))
                writeFile(b, "theirs");
        };
        FileCallsOverride installed(calls);
        EXPECT_EQ(codeOf([&] { renameFileNoReplace(a, b); }), EEXIST);
        EXPECT_EQ(readFile(a), QByteArray("a"));
        EXPECT_EQ(readFile(b), QByteArray("theirs"));

        // With the hook cleared and the name free again, the same call must now succeed, which
        // shows that the refusal came from the taken name.
        calls.beforeRename = {};
        ::unlink(encodeFileName(b).constData());
        renameFileNoReplace(a, b);
        EXPECT_FALSE(QFile::exists(a));
        EXPECT_EQ(readFile(b), QByteArray("a"));
    }
}

// The system reports a write error to the first sync of the file system after it, not to the
// next: once a sync has failed, a later one cannot vouch for the files written before.
TEST_F(Files, AFileSystemSyncThatFailedOnceNeverVouchesForTheFilesAgain)
{
    FileSystemSync fileSystem(dir_.path());
    // A first run without faults finds out whether this file system can be synced as a whole;
    // where it cannot, there is nothing to test.
    if (!fileSystem.run())
        GTEST_SKIP() << "no file system sync to be trusted here";
    writeFile(path(QStringLiteral("a.bmp")), "a");
    FaultyFileCalls calls;
    // Just the first syncfs fails. The second run would succeed if it went by the system's answer,
    // so its false shows that the object remembers the failure.
    calls.fail(Call::Syncfs, 1, EIO);
    FileCallsOverride installed(calls);
    EXPECT_FALSE(fileSystem.run());
    EXPECT_FALSE(fileSystem.run());
}

TEST(FileNames, EveryNameOnDiskSurvivesTheTripThroughText)
{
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
    // Decoding and encoding must give back the very same bytes, or a file with such a name could
    // be listed but not opened.
    for (const QByteArray& name : names) {
        SCOPED_TRACE(name.toHex().toStdString());
        const QString text = decodeFileName(name);
        EXPECT_EQ(encodeFileName(text), name);
    }
    EXPECT_EQ(decodeFileName("caf\xc3\xa9"), QStringLiteral("caf\u00e9"));
    // Two names that differ only where they are not UTF-8 stay two texts.
    EXPECT_NE(decodeFileName("a\xe9.bmp"), decodeFileName("a\xe8.bmp"));
    // The bytes ef bf bd are valid UTF-8 for U+FFFD, the character that decoders commonly put in
    // place of a bad byte. Doing so here would turn these two names into one text.
    EXPECT_NE(decodeFileName("a\xe9.bmp"), decodeFileName("a\xef\xbf\xbd.bmp"));
}
