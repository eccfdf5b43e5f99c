// The files the tool writes open in a second program: sources of all eight kinds, each converted
// into all six formats, then read back by ImageMagick.
#include "imaging/codecs/codec.h"

#include "imaging_fixtures.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

using imaging::codecs::Format;

namespace {

// Blocks until the program ends and returns its standard output followed by its standard error, so
// a failed check can show what the program complained about. exitCode is written on every path:
// the program's own code after a normal exit, otherwise -1 with an empty string.
QString run(const QString& program, const QStringList& args, int* exitCode)
{
    QProcess process;
    process.start(program, args);
    // A program that cannot start and one still running after two minutes both make
    // waitForFinished() return false; a crash shows only in exitStatus(). On a timeout the
    // QProcess destructor kills the child.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        *exitCode = -1;
        return {};
    }
    *exitCode = process.exitCode();
    return QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
}

} // namespace

TEST(Interop, EveryKindConvertsToEveryFormatThatImageMagickOpens)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/identify")))
        GTEST_SKIP() << "ImageMagick is not installed";
    testing_support::ScratchDir dir;
    const QImage picture = imaging_fixtures::pattern(37, 23);
    QDir().mkpath(dir.file(QStringLiteral("in")));
    // The output name keeps only the base name, so base names must stay distinct or one result
    // would overwrite another. size is what identify must report after conversion. For the
    // metafile it is a square 300 by 300 although its box is twice as wide as high, so it cannot
    // be worked out from the box.
    const struct {
        const char* name;
        QByteArray bytes;
        QSize size;
    } sources[] = {
        {"a.bmp", imaging_fixtures::encoded(Format::Bmp, picture), picture.size()},
        {"b.gif", imaging_fixtures::encoded(Format::Gif, picture), picture.size()},
        {"c.jpg", imaging_fixtures::encoded(Format::Jpeg, picture), picture.size()},
        {"d.pcx", imaging_fixtures::encoded(Format::Pcx, picture), picture.size()},
        {"e.png", imaging_fixtures::encoded(Format::Png, picture), picture.size()},
        {"f.tif", imaging_fixtures::encoded(Format::Tiff, picture), picture.size()},
        {"g.ico", imaging_fixtures::icoFile(imaging_fixtures::iconPicture(32)), QSize(32, 32)},
        {"h.wmf", imaging_fixtures::wmfFile(1440, 720, 1440), QSize(300, 300)},
    };
    for (const auto& s : sources)
        testing_support::writeFile(dir.file(QStringLiteral("in/") + QString::fromUtf8(s.name)), s.bytes);

    const struct {
        const char* to;
        const char* ext;
        const char* magick;
    } targets[] = {{"bmp", "bmp", "BMP"}, {"gif", "gif", "GIF"}, {"jpeg", "jpg", "JPEG"},
                   {"pcx", "pcx", "PCX"}, {"png", "png", "PNG"}, {"tiff", "tif", "TIFF"}};
    // The tool runs once per target with all the sources on one command line, so one source that
    // fails the run ends the test for the remaining targets too.
    for (const auto& t : targets) {
        const QString out = dir.file(QStringLiteral("out-") + QString::fromUtf8(t.ext));
        QDir().mkpath(out);
        QStringList args{QStringLiteral("convert"), QStringLiteral("--to"), QString::fromUtf8(t.to),
                         QStringLiteral("--dir"), out};
        for (const auto& s : sources)
            args << dir.file(QStringLiteral("in/") + QString::fromUtf8(s.name));
        int code = 0;
        const QString said = run(QStringLiteral(PICTAVO_IMAGE_TOOL), args, &code);
        ASSERT_EQ(code, 0) << t.to << ": " << said.toStdString();
        for (const auto& s : sources) {
            // For example, a.bmp converted to gif is looked for as out-gif/a.gif.
            const QString written = out + QLatin1Char('/') + QFileInfo(QString::fromUtf8(s.name)).completeBaseName()
                                    + QLatin1Char('.') + QString::fromUtf8(t.ext);
            const QString seen = run(QStringLiteral("/usr/bin/identify"),
                                     {QStringLiteral("-format"), QStringLiteral("%m %w %h"), written}, &code);
            EXPECT_EQ(code, 0) << written.toStdString() << ": " << seen.toStdString();
            const QStringList fields = seen.trimmed().split(QLatin1Char(' '));
            // The indexing below needs exactly three fields. Since run() appends standard error, a
            // warning from identify also changes the count and fails here.
            ASSERT_EQ(fields.size(), 3) << seen.toStdString();
            // ImageMagick names the BMP variant ("BMP3" for the 40-byte header).
            EXPECT_TRUE(fields[0].startsWith(QString::fromUtf8(t.magick))) << seen.toStdString();
            EXPECT_EQ(QSize(fields[1].toInt(), fields[2].toInt()), s.size) << written.toStdString();
        }
    }
}
