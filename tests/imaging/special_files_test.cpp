// Names of the right extension that are not regular files: a FIFO must neither block the
// loader nor be read forever, and a link to a device is not a picture.
#include "imaging/loading.h"
#include "support/fixtures.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

using imaging::LoadOutcome;

TEST(SpecialFiles, AreFailedReadsNotHangsOrEndlessReads)
{
    testing_support::ScratchDir dir;
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.file(QStringLiteral("pipe.bmp"))).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.file(QStringLiteral("pipe.wmf"))).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), dir.file(QStringLiteral("zero.png"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), dir.file(QStringLiteral("zero.ico"))));

    for (const char* raster : {"pipe.bmp", "zero.png"}) {
        const LoadOutcome o = imaging::loadImageFile(QString::fromUtf8(raster), 24, true);
        EXPECT_EQ(o.kind, LoadOutcome::Kind::Raster) << raster;
        EXPECT_FALSE(o.decoded.ok) << raster;
    }
    for (const char* graphic : {"pipe.wmf", "zero.ico"}) {
        const LoadOutcome o = imaging::loadImageFile(QString::fromUtf8(graphic), 24, true);
        EXPECT_EQ(o.kind, LoadOutcome::Kind::GraphicFailed) << graphic;
    }
}
