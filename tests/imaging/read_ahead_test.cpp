// The reading stage: each decode takes the file prepared for its path and decodes what is in
// it, failures are left to the decode's own open, and nothing stays open afterwards.
#include "imaging/read_ahead.h"

#include "imaging/codecs/file_io.h"
#include "platform/files.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <dirent.h>
#include <mutex>

namespace {

int openDescriptors()
{
    int n = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir))
            n += entry->d_name[0] != '.';
        ::closedir(dir);
    }
    return n;
}

} // namespace

TEST(ReadAhead, DecodesTakeTheirPreparedFilesAndNothingStaysOpen)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList paths;
    for (int i = 0; i < 40; ++i) {
        const QString path = dir.filePath(QStringLiteral("p%1.bmp").arg(i));
        paths << path;
        // A folder and a missing name among them: the decode meets them as without the stage.
        if (i == 7)
            QDir().mkdir(path);
        else if (i != 13)
            testing_support::writeFile(path, testing_support::bmp24(testing_support::solid(3 + i, 2, QColor(i, 0, 0))));
    }
    const int before = openDescriptors();
    for (const int taken : {40, 25}) {  // every file taken, or the stage ended with files prepared
        SCOPED_TRACE(taken);
        {
            imaging::ReadAhead reading(int(paths.size()), [&](int i) { return i == 30 ? QString() : paths[i]; }, 8, 12,
                                       std::int64_t(1) << 30);
            for (int i = 0; i < taken; ++i) {
                reading.advance(i);
                const imaging::codecs::DecodeResult result = imaging::codecs::decodeFile(paths[i]);
                if (i == 7 || i == 13) {
                    EXPECT_FALSE(result.ok) << i;
                    continue;
                }
                ASSERT_TRUE(result.ok) << i << ' ' << result.error.toStdString();
                EXPECT_EQ(result.image.width(), 3 + i);
                EXPECT_EQ(QColor(result.image.pixel(0, 0)).red(), i);
            }
        }
        EXPECT_EQ(openDescriptors(), before);
        // What was not taken is not handed to a later decode of the same path.
        testing_support::writeFile(paths[35], testing_support::bmp24(testing_support::solid(9, 9, Qt::blue)));
        EXPECT_EQ(imaging::codecs::decodeFile(paths[35]).image.width(), 9);
        testing_support::writeFile(paths[35], testing_support::bmp24(testing_support::solid(38, 2, QColor(35, 0, 0))));
    }
}

// Files the taker passes without a decode taking them (a thumbnail kept from an earlier build)
// are closed as it passes them, not when the stage ends: a long list would hold a descriptor
// for each, and a later decode of a name that was replaced meanwhile would read the old file.
TEST(ReadAhead, FilesPassedOverUntakenAreClosedAsTheTakerGoesOn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList paths;
    for (int i = 0; i < 30; ++i) {
        paths << dir.filePath(QStringLiteral("p%1.bmp").arg(i));
        testing_support::writeFile(paths.back(), testing_support::bmp24(testing_support::solid(3, 2, Qt::red)));
    }
    std::mutex mutex;
    std::condition_variable asked;
    int furthest = -1;  // the furthest item the reader has started on
    const int before = openDescriptors();
    imaging::ReadAhead reading(
        31,
        [&](int i) {
            {
                std::lock_guard lock(mutex);
                furthest = std::max(furthest, i);
            }
            asked.notify_all();
            return i < 30 ? paths[i] : QString();
        },
        1, 1, std::int64_t(1) << 30);
    // One reader and a window of one: it starts on item i once it is done with i - 1.
    for (int i = 0; i <= 30; ++i) {
        if (i > 0)
            reading.advance(i);
        std::unique_lock lock(mutex);
        asked.wait(lock, [&] { return furthest >= i; });
    }
    EXPECT_EQ(openDescriptors(), before);
    platform::writeFileReplacing(paths[0], testing_support::bmp24(testing_support::solid(9, 9, Qt::blue)));
    EXPECT_EQ(imaging::codecs::decodeFile(paths[0]).image.width(), 9);
}

// A file prepared and then replaced, removed or rewritten before its decode: the decode reads
// what the name holds when it opens it, as without the stage (a thumbnail kept under the new
// file's stamp must not be the old file's picture).
TEST(ReadAhead, ADecodeReadsWhatTheNameHoldsWhenItOpensIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList paths;
    for (int i = 0; i < 3; ++i) {
        paths << dir.filePath(QStringLiteral("p%1.bmp").arg(i));
        testing_support::writeFile(paths.back(), testing_support::bmp24(testing_support::solid(3, 2, Qt::red)));
    }
    std::mutex mutex;
    std::condition_variable asked;
    int furthest = -1;
    imaging::ReadAhead reading(
        4,
        [&](int i) {
            {
                std::lock_guard lock(mutex);
                furthest = std::max(furthest, i);
            }
            asked.notify_all();
            return i < 3 ? paths[i] : QString();
        },
        1, 4, std::int64_t(1) << 30);
    {
        // The one reader asks for the last item once the three files are on offer.
        std::unique_lock lock(mutex);
        asked.wait(lock, [&] { return furthest >= 3; });
    }
    const QByteArray larger = testing_support::bmp24(testing_support::solid(7, 7, Qt::blue));
    platform::writeFileReplacing(paths[0], larger);
    ASSERT_TRUE(QFile::remove(paths[1]));
    testing_support::writeFile(paths[2], larger);

    EXPECT_EQ(imaging::codecs::decodeFile(paths[0]).image.width(), 7);
    EXPECT_FALSE(imaging::codecs::decodeFile(paths[1]).ok);
    QByteArray bytes;
    EXPECT_EQ(imaging::codecs::readFileBytes(paths[2], bytes), 0);
    EXPECT_EQ(bytes, larger);
}
