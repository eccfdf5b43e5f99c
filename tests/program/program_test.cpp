// Starts the real program on the offscreen platform, closes it and reads the settings it wrote;
// and the program as it is installed ends once its window has closed, whatever is still in hand.
#include "app/main_window.h"
#include "app/program.h"
#include "imaging/codecs/codec.h"
#include "platform/screen.h"
#include "support/faulty_files.h"
#include "support/fixtures.h"
#include "support/scripted_modal.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(Program, StartsShowsTheMainWindowAndSavesTheSettingsWhenClosed)
{
    testing_support::CacheHomeScope cache;
    testing_support::ScratchDir start;
    testing_support::ScriptedModalScope modal;  // any box would be a failure
    QTemporaryDir config;
    platform::setSettingsFolder(config.path());
    testing_support::writeFile(start.file(QStringLiteral("one.bmp")),
                               testing_support::bmp24(testing_support::solid(4, 4, Qt::red)));

    bool shown = false;
    QString count;
    char arg0[] = "pictavo";
    char* argv[] = {arg0, nullptr};
    // The first showing builds the catalogue; until it has, the check is put off. (The build
    // processes pending events first, so the check may run before it.)
    int tries = 0;
    std::function<void()> check = [&] {
        if (Form1->Label1->text() == QStringLiteral("Label1") && ++tries < 500) {
            QTimer::singleShot(10, Form1, check);
            return;
        }
        shown = Form1->isVisible();
        count = Form1->Label1->text();
        Form1->close();
    };
    const int rc = RunProgram(1, argv, check);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(shown);
    EXPECT_EQ(count, QStringLiteral("1 File"));

    const QByteArray ini = testing_support::readFile(QDir(config.path()).filePath(QStringLiteral("Pictavo.Ini")));
    for (const char* key : {"ThumbSizew=40\n", "ThumbSizeh=40\n", "ImageType=Bmp\n"})
        EXPECT_TRUE(ini.contains(key)) << key;
    EXPECT_TRUE(ini.contains("Directory=" + start.path().toUtf8() + "\n")) << ini.constData();
}

TEST(Program, EndsWhenItsWindowClosesThoughAThumbnailWriteNeverEnds)
{
    // A TIFF file larger than a thumbnail and long unchanged: its thumbnail goes to the disk.
    QTemporaryDir scratch;
    const QString start = scratch.filePath(QStringLiteral("start"));
    const QString config = scratch.filePath(QStringLiteral("config"));
    const QString cache = scratch.filePath(QStringLiteral("cache"));
    for (const QString& folder : {start, config, cache})
        ASSERT_TRUE(QDir().mkpath(folder));
    imaging::codecs::EncodeOptions options;
    options.tiffCompression = imaging::codecs::TiffCompression::None;
    QByteArray tiff;
    ASSERT_TRUE(imaging::codecs::codecFor(imaging::codecs::Format::Tiff)
                    .encode(testing_support::solid(400, 300, Qt::red), tiff, options)
                    .ok);
    const QString photo = start + QStringLiteral("/photo.tif");
    testing_support::writeFile(photo, tiff);
    const timespec old[2] = {{std::time(nullptr) - 1000, 0}, {std::time(nullptr) - 1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(photo).constData(), old, 0), 0);
    testing_support::writeFile(config + QStringLiteral("/Pictavo.Ini"), "[Main]\nImageType=Tiff\n");

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::chdir(QFile::encodeName(start).constData()) != 0)
            ::_exit(127);
        ::setenv("XDG_CONFIG_HOME", QFile::encodeName(config).constData(), 1);
        ::setenv("XDG_CACHE_HOME", QFile::encodeName(cache).constData(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::execl(PICTAVO_ENDING_PROGRAM, PICTAVO_ENDING_PROGRAM, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Not a measure of speed: a run that waited for the write would never end at all.
    int status = 0;
    pid_t ended = 0;
    for (int waited = 0; waited < 120'000 && ended == 0; waited += 20) {
        ended = ::waitpid(child, &status, WNOHANG);
        if (ended == 0)
            ::usleep(20'000);
    }
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the program did not end";
    }
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const QByteArray ini = testing_support::readFile(config + QStringLiteral("/Pictavo.Ini"));
    EXPECT_TRUE(ini.contains("ImageType=Tiff\n")) << ini.constData();
    EXPECT_TRUE(ini.contains("Directory=" + start.toUtf8() + "\n")) << ini.constData();
    // The write that never ended leaves nothing in the cache (unnamed, it went with the process).
    const QString large = cache + QStringLiteral("/thumbnails/large");
    if (testing_support::unnamedFilesSupported(cache)) {
        EXPECT_TRUE(QDir(large).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}
