// The command-line tool, run as its own process.
#include "imaging/codecs/codec.h"

#include "imaging/codecs/file_io.h"
#include "imaging_fixtures.h"
#include "support/fixtures.h"
#include "support/scripted_modal.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

using namespace imaging;
using namespace imaging_fixtures;
using codecs::Format;
using testing_support::readFile;
using testing_support::ScratchDir;
using testing_support::writeFile;

namespace {

// An exit code of -1 stands for a run that never ended normally, so it matches neither the 0 nor
// the 1 that the tests expect.
struct ToolRun {
    int exitCode = -1;
    QString out, err;
};

// Starts the tool and waits up to a minute (60000 ms) for it. QProcess gathers both output streams
// during the wait, so they can be read after the tool has ended.
ToolRun runTool(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral(PICTAVO_IMAGE_TOOL), args);
    ToolRun run;
    // A tool that could not be started also makes the wait return false, and a crash shows only in
    // the exit status. Both leave the texts empty and the code at -1.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// The value of a tag in the first directory of a little-endian TIFF file, or -1.
long tiffTag(const QByteArray& file, unsigned tag)
{
    // Bytes go through uint8_t because char may be signed, and 0xFF would otherwise widen to a
    // negative number. Reading past the end gives 0, so a truncated file yields no entries instead
    // of an access out of range.
    auto u16 = [&](qsizetype at) { return at + 2 <= file.size() ? unsigned(std::uint8_t(file[at])) | unsigned(std::uint8_t(file[at + 1])) << 8 : 0u; };
    auto u32 = [&](qsizetype at) { return qsizetype(u16(at)) | qsizetype(u16(at + 2)) << 16; };
    if (!file.startsWith("II*"))
        return -1;
    // The four bytes after the byte-order mark and version number hold the offset of the first
    // directory.
    const qsizetype ifd = u32(4);
    for (unsigned i = 0; i < u16(ifd); ++i) {
        // A directory is a two-byte count followed by 12-byte entries: tag at 0, type at 2, value
        // at 8. With the directory at 8, entry 2 starts at 8 + 2 + 24 = 34.
        const qsizetype entry = ifd + 2 + 12 * qsizetype(i);
        // Type 3 is a 16-bit value, held in the first two bytes of the value field; other types
        // are read as 32 bits, which is the value itself only for a single 32-bit number.
        if (u16(entry) == tag)
            return u16(entry + 2) == 3 ? long(u16(entry + 8)) : long(u32(entry + 8));
    }
    return -1;
}

// GoogleTest builds a new fixture for each test, so every test starts from its own set of source
// files and may write beside them.
class Tool : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::ensureApplication();
        writeFile(dir.file("a.png"), encoded(Format::Png, pattern(7, 5)));
        writeFile(dir.file("b.bmp"), testing_support::bmp24(pattern(9, 4)));
        writeFile(dir.file("c.gif"), encoded(Format::Gif, pattern(16, 16)));  // 256 colours: a full table
        // 1440 by 720 units at 1440 to the inch make 1 by 0.5 inch, which at 96 dots per inch is
        // the 96x48 that info and decode must give.
        writeFile(dir.file("d.wmf"), wmfFile(1440, 720, 1440, qRgb(255, 0, 0)));
        writeFile(dir.file("e.ico"), icoFile(iconPicture(16)));
        writeFile(dir.file("f.jpg"), encoded(Format::Jpeg, pattern(8, 8)));
        // The signature is valid, but text stands where the picture's size and colour tables
        // belong.
        writeFile(dir.file("damaged.gif"), "GIF89a and then nothing of use");
    }
    ScratchDir dir;
};

} // namespace

// The output is one line of kind, size and depth. Kind and size come from the files made in SetUp,
// so a change there needs a change here.
TEST_F(Tool, InfoTellsKindSizeAndDepth)
{
    const std::pair<const char*, const char*> cases[] = {
        {"b.bmp", "bmp 9x4 24-bit"}, {"c.gif", "gif 16x16 8-bit"},   {"f.jpg", "jpg 8x8 24-bit"},
        {"e.ico", "ico 16x16 32-bit"}, {"d.wmf", "wmf 96x48 24-bit"},
    };
    for (auto [file, expected] : cases) {
        const ToolRun run = runTool({"info", dir.file(file)});
        EXPECT_EQ(run.exitCode, 0) << file << run.err.toStdString();
        EXPECT_EQ(run.out.trimmed(), QLatin1String(expected));
    }
    // Only the start of the line is compared, which leaves the depth of the PNG open.
    const ToolRun png = runTool({"info", dir.file("a.png")});
    EXPECT_EQ(png.exitCode, 0);
    EXPECT_TRUE(png.out.startsWith("png 7x5 ")) << png.out.toStdString();

    // Only damaged.gif exists; SetUp writes neither of the other two names. Unreadable and absent
    // files must look alike to a caller: exit code 1, nothing on standard output and the file's
    // name on standard error.
    for (const char* bad : {"damaged.gif", "missing.png", "a.jpeg"}) {
        const ToolRun run = runTool({"info", dir.file(bad)});
        EXPECT_EQ(run.exitCode, 1) << bad;
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.contains(QLatin1String(bad))) << run.err.toStdString();
    }
    EXPECT_TRUE(runTool({"info", dir.file("damaged.gif")}).err.contains("Reading gif file failed"));
}

// Decoding keeps a picture's own size: the icon stays 16x16 and the metafile 96x48, unlike in the
// convert test below. The results are written as PNG, which loses nothing, so pixels can be
// compared exactly.
TEST_F(Tool, DecodeWritesWhatTheReaderMade)
{
    ASSERT_EQ(runTool({"decode", dir.file("b.bmp"), dir.file("b.png")}).exitCode, 0);
    EXPECT_TRUE(samePixels(codecs::decodeFile(dir.file("b.png")).image, pattern(9, 4)));

    ASSERT_EQ(runTool({"decode", dir.file("e.ico"), dir.file("e.png")}).exitCode, 0);
    const QImage icon = codecs::decodeFile(dir.file("e.png")).image;
    ASSERT_EQ(icon.size(), QSize(16, 16));
    EXPECT_EQ(icon.pixel(9, 4), iconPicture(16).pixel(9, 4));

    ASSERT_EQ(runTool({"decode", dir.file("d.wmf"), dir.file("d.png")}).exitCode, 0);
    const QImage wmf = codecs::decodeFile(dir.file("d.png")).image;
    ASSERT_EQ(wmf.size(), QSize(96, 48));
    // The metafile is white on its left and red on its right; x = 20 and x = 70 lie on either side
    // of the middle, 48.
    EXPECT_EQ(wmf.pixel(20, 20), qRgb(255, 255, 255));
    EXPECT_EQ(wmf.pixel(70, 20), qRgb(255, 0, 0));

    const ToolRun bad = runTool({"decode", dir.file("damaged.gif"), dir.file("x.png")});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_FALSE(bad.err.isEmpty());
    // A failed decode must not leave an output file that could be taken for a result.
    EXPECT_FALSE(QFileInfo::exists(dir.file("x.png")));
}

// Here the vector and icon sources are drawn on a canvas of fixed size, 300x300 and 32x32, while
// the PNG and the bitmap keep their own sizes.
TEST_F(Tool, ConvertNamesAndRendersAsTheConvertCommand)
{
    // The target folder has to exist first, since the tool refuses a missing one, as the failure
    // test checks.
    QDir().mkpath(dir.file("out"));
    const ToolRun run = runTool({"convert", "--to", "png", "--dir", dir.file("out"), dir.file("a.png"),
                             dir.file("b.bmp"), dir.file("d.wmf"), dir.file("e.ico")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const std::pair<const char*, QSize> outputs[] = {
        {"out/a.png", {7, 5}}, {"out/b.png", {9, 4}}, {"out/d.png", {300, 300}}, {"out/e.png", {32, 32}}};
    for (auto [name, size] : outputs) {
        const codecs::DecodeResult back = codecs::decodeFile(dir.file(name));
        ASSERT_TRUE(back.ok) << name;
        EXPECT_EQ(back.image.size(), size) << name;
    }
    EXPECT_TRUE(samePixels(codecs::decodeFile(dir.file("out/a.png")).image, pattern(7, 5)));
    const QImage icon = codecs::decodeFile(dir.file("out/e.png")).image;
    EXPECT_EQ(icon.pixel(0, 0), qRgb(255, 255, 255)) << "transparent on white";
    EXPECT_EQ(icon.pixel(20, 20), qRgb(255, 255, 255)) << "beyond the icon's own size";
    const QImage wmf = codecs::decodeFile(dir.file("out/d.png")).image;
    // At 300 wide, x = 100 and x = 250 correspond to 32 and 80 in the 96-wide picture, one on each
    // side of its middle. A picture drawn unstretched would end at y = 48, far above the row
    // tested.
    EXPECT_EQ(wmf.pixel(100, 150), qRgb(255, 255, 255));
    EXPECT_EQ(wmf.pixel(250, 150), qRgb(255, 0, 0)) << "stretched over the whole 300 x 300";

    // Without --dir the file goes beside its source; only the last extension is replaced.
    QDir().mkpath(dir.file("src.d"));
    writeFile(dir.file("src.d/x.y.bmp"), testing_support::bmp24(pattern(4, 4)));
    // The format name is not the ending: jpeg gives .jpg here and tiff gives .tif below. The dots
    // in src.d and x.y must survive.
    ASSERT_EQ(runTool({"convert", "--to", "jpeg", dir.file("src.d/x.y.bmp")}).exitCode, 0);
    EXPECT_TRUE(QFileInfo::exists(dir.file("src.d/x.y.jpg")));
    ASSERT_EQ(runTool({"convert", "--to", "tiff", dir.file("src.d/x.y.bmp")}).exitCode, 0);
    ASSERT_EQ(runTool({"convert", "--to", "png", dir.file("src.d/x.y.bmp")}).exitCode, 0);

    // The viewer's save settings: LZW TIFF (code 5), interlaced PNG.
    EXPECT_EQ(tiffTag(readFile(dir.file("src.d/x.y.tif")), 259), 5);
    const QByteArray png = readFile(dir.file("src.d/x.y.png"));
    // The interlace byte follows the 8-byte signature, 8 bytes of chunk length and type, 8 of
    // width and height, and 4 single-byte fields: 8 + 8 + 8 + 4 = 28. The size check keeps the
    // index in range.
    ASSERT_GT(png.size(), 28);
    EXPECT_EQ(png[28], char(1)) << "Adam7";
}

TEST_F(Tool, FailuresExitOneAndTheRestIsStillConverted)
{
    // The good file comes last, so a.bmp can only appear if the tool went on after both failures.
    const ToolRun run = runTool({"convert", "--to", "bmp", "--dir", dir.path(), dir.file("missing.png"),
                             dir.file("damaged.gif"), dir.file("a.png")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("missing.png")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("damaged.gif"));
    EXPECT_TRUE(codecs::decodeFile(dir.file("a.bmp")).ok);

    // A conversion into the source's own kind and folder would replace the source.
    const QByteArray before = readFile(dir.file("b.bmp"));
    // Without --dir the output name would be b.bmp itself. The tool has to refuse, and the bytes
    // are compared to show that the source was not touched.
    const ToolRun same = runTool({"convert", "--to", "bmp", dir.file("b.bmp")});
    EXPECT_EQ(same.exitCode, 1);
    EXPECT_FALSE(same.err.isEmpty());
    EXPECT_EQ(readFile(dir.file("b.bmp")), before);

    const ToolRun noDir = runTool({"convert", "--to", "png", "--dir", dir.file("nowhere"), dir.file("b.bmp")});
    EXPECT_EQ(noDir.exitCode, 1);
    EXPECT_FALSE(noDir.err.isEmpty());

    // In turn: no command at all, a target format the tool does not write, a command without
    // files, and an unknown command.
    for (const QStringList& args : {QStringList{}, QStringList{"convert", "--to", "webp", "a.png"},
                                    QStringList{"info"}, QStringList{"frobnicate", "a.png"}}) {
        const ToolRun usage = runTool(args);
        EXPECT_EQ(usage.exitCode, 1) << args.join(' ').toStdString();
        EXPECT_FALSE(usage.err.isEmpty());
    }
}
