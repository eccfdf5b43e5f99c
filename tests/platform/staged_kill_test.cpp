// Conversions, copies and the thumbnail cache's writes killed at every file call: each target
// is the old file or the whole new one, and no staged file outlives the next run into the folder.
#include "platform/files.h"
#include "support/faulty_files.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

using namespace testing_support;

namespace {

struct WriterRun {
    bool killed = false;  // by SIGKILL
    int exitCode = -1;
    pid_t pid = 0;
};

// Runs the helper with standard output into outFile; any other end than SIGKILL or exit is
// a failure of the test.
WriterRun runWriter(const char* mode, long killAt, bool named, const QString& target, const QStringList& sources,
              const QString& outFile)
{
    std::vector<QByteArray> args{PICTAVO_STAGED_WRITER, mode, QByteArray::number(qlonglong(killAt)),
                                 named ? "named" : "unnamed", platform::encodeFileName(target)};
    for (const QString& s : sources)
        args.push_back(platform::encodeFileName(s));
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const QByteArray out = platform::encodeFileName(outFile);

    WriterRun run;
    run.pid = ::fork();
    if (run.pid == 0) {
        const int fd = ::open(out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0)
            ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(run.pid, &status, 0), run.pid);
    run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    EXPECT_TRUE(run.killed || WIFEXITED(status)) << "status " << status;
    return run;
}

QImage noise(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    quint32 x = seed;
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < width; ++i) {
            x = x * 1664525u + 1013904223u;
            image.setPixel(i, y, x | 0xff000000u);
        }
    return image;
}

struct Scenario {
    const char* mode;
    QStringList targets;  // by the names the helper gives them
};

} // namespace

TEST(StagedFilesKilled, EveryTargetIsOldOrWholeAndNothingStagedOutlivesTheNextRun)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    // Sources of a few pieces each (the helper moves 64 KiB a call); one of them private.
    const QString sources = scratch.filePath(QStringLiteral("sources"));
    QDir().mkpath(sources);
    QStringList names{QStringLiteral("a.bmp"), QStringLiteral("b.bmp"), QStringLiteral("c.bmp")};
    QStringList paths;
    for (int i = 0; i < names.size(); ++i) {
        paths << QDir(sources).filePath(names[i]);
        writeFile(paths.last(), bmp24(noise(160 + 40 * i, 120, quint32(i + 1))));
    }
    ::chmod(platform::encodeFileName(paths[1]).constData(), 0600);

    const Scenario scenarios[] = {
        {"copy", names},
        {"convert", {QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("c.png")}},
        {"thumbnail", {QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("c.png")}},
    };
    // Stands where the first two targets are; the third is new.
    const QByteArray old = "the old file";
    const QRegularExpression stagedName(QStringLiteral("^\\.pictavo-(\\d+)-\\d+-[0-9a-z]+\\.tmp$"));

    for (bool named : {false, true}) {
        if (!named && !unnamedFilesSupported(scratch.path()))
            continue;  // this file system names every staged file
        for (const Scenario& s : scenarios) {
            SCOPED_TRACE(std::string(s.mode) + (named ? ", named from the start" : ", unnamed"));
            // A run to the end: the new files, and the file calls a kill can come before.
            const QString reference = scratch.filePath(QStringLiteral("reference"));
            QDir(reference).removeRecursively();
            QDir().mkpath(reference);
            const QString trace = scratch.filePath(QStringLiteral("trace"));
            ASSERT_EQ(runWriter(s.mode, 0, named, reference, paths, trace).exitCode, 0);
            std::map<QString, QByteArray> whole;
            for (const QString& t : s.targets) {
                whole[t] = readFile(QDir(reference).filePath(t));
                ASSERT_FALSE(whole[t].isEmpty()) << t.toStdString();
            }
            const QList<QByteArray> calls = readFile(trace).split('\n');
            const long points = long(calls.size()) - 1;  // after the last newline
            // At least: the staged file made, its bits, its bytes, its close and its rename.
            ASSERT_GE(points, 5 * s.targets.size());

            int leftBehind = 0;
            for (long n = 1; n <= points; ++n) {
                SCOPED_TRACE("killed before file call " + std::to_string(n) + ", " + calls[n - 1].toStdString());
                const QString target = scratch.filePath(QStringLiteral("target"));
                QDir(target).removeRecursively();
                QDir().mkpath(target);
                writeFile(QDir(target).filePath(s.targets[0]), old);
                writeFile(QDir(target).filePath(s.targets[1]), old);
                const WriterRun killed = runWriter(s.mode, n, named, target, paths, scratch.filePath(QStringLiteral("out")));
                ASSERT_TRUE(killed.killed);

                const auto look = [&](bool afterNextRun) {
                    QStringList staged;
                    for (const QString& name : QDir(target).entryList(QDir::Files | QDir::Hidden)) {
                        if (s.targets.contains(name)) {
                            const QByteArray now = readFile(QDir(target).filePath(name));
                            EXPECT_TRUE(now == whole[name] || (now == old && !afterNextRun && name != s.targets[2]))
                                << name.toStdString() << " is neither old nor whole";
                            continue;
                        }
                        staged << name;
                        const QRegularExpressionMatch m = stagedName.match(name);
                        EXPECT_TRUE(m.hasMatch() && m.captured(1).toInt() == killed.pid) << name.toStdString();
                    }
                    return staged;
                };
                const QStringList staged = look(false);
                if (!staged.isEmpty())
                    ++leftBehind;
                // Unnamed, a staged file has a name only between its link and its rename.
                if (!named && !calls.mid(0, n - 1).contains("linkUnnamed")) {
                    EXPECT_TRUE(staged.isEmpty()) << staged.join(u' ').toStdString();
                }

                // The next run into the folder: what the dead process left goes.
                ASSERT_EQ(runWriter(s.mode, 0, named, target, paths, scratch.filePath(QStringLiteral("out"))).exitCode, 0);
                EXPECT_TRUE(look(true).isEmpty());
                EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden).size(), s.targets.size());
                if (HasFailure())
                    return;
            }
            // The kill points do reach the staged files: some of them leave one behind.
            EXPECT_GT(leftBehind, 0);
        }
    }
}
