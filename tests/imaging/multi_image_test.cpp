// The component's sizing and painting, its save operations and their encoder options.
#include "imaging/multi_image.h"

#include "imaging/codecs/file_io.h"
#include "imaging/codecs/pixels.h"
#include "imaging_fixtures.h"
#include "platform/screen.h"
#include "support/faulty_files.h"
#include "support/fixtures.h"
#include "support/scripted_modal.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace imaging;
using namespace imaging_fixtures;
using codecs::Format;
using testing_support::readFile;
using testing_support::ScratchDir;
using testing_support::ScriptedModalScope;
using testing_support::writeFile;

namespace {

// Fixture for the component tests. The 24-bit screen makes the automatic write depth 24, so a
// picture saved in a lossless format decodes back to the same pixels; tests that need another
// depth set it themselves, and the teardown puts 0 in its place.
class Component : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::ensureApplication();
        platform::setScreenColorDepth(24);
    }
    void TearDown() override { platform::setScreenColorDepth(0); }
};

// Renders the widget without showing it. The conversion to RGB32 makes each pixel opaque, so it
// can be compared directly with QColor::rgb(), which also has full alpha.
QImage grabbed(TPMultiImage& component)
{
    return component.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Ties a format to the save method under test. The extension serves twice, for the file name and
// for the text of the expected write box.
struct Saver {
    Format format;
    const char* ext;
    bool (TPMultiImage::*save)(const QString&);
};

const Saver kSavers[] = {
    {Format::Bmp, "bmp", &TPMultiImage::SaveAsBMP}, {Format::Gif, "gif", &TPMultiImage::SaveAsGIF},
    {Format::Jpeg, "jpg", &TPMultiImage::SaveAsJPG}, {Format::Pcx, "pcx", &TPMultiImage::SaveAsPCX},
    {Format::Png, "png", &TPMultiImage::SaveAsPNG}, {Format::Tiff, "tif", &TPMultiImage::SaveAsTIF},
};

} // namespace

// Without stretching, centring gives half the spare space on each side: a 41 x 21 picture in 100 x
// 100 starts at 59 / 2 = 29 and 79 / 2 = 39. A picture wider than the component gets a negative
// left edge and is not shrunk. Stretching fills the component and makes the centre setting
// irrelevant.
TEST_F(Component, PaintRectFollowsStretchAndCenter)
{
    struct Case {
        QSize component, picture;
        bool stretch, center;
        QRect expected;
    } cases[] = {
        {{100, 100}, {40, 20}, false, true, {30, 40, 40, 20}},
        {{100, 100}, {41, 21}, false, true, {29, 39, 41, 21}},
        {{100, 100}, {121, 20}, false, true, {-10, 40, 121, 20}},  // halved toward zero, not down
        {{100, 100}, {40, 20}, false, false, {0, 0, 40, 20}},
        {{100, 100}, {40, 20}, true, true, {0, 0, 100, 100}},
        {{100, 100}, {400, 300}, true, false, {0, 0, 100, 100}},
    };
    for (const Case& c : cases) {
        TPMultiImage component;
        component.resize(c.component);
        component.setStretch(c.stretch);
        component.setCenter(c.center);
        component.picture().setGraphic(std::make_unique<Bitmap>(c.picture.width(), c.picture.height()));
        // The graphic was put straight into the picture, not loaded by name, so the test itself
        // reports the change.
        component.pictureChanged();
        EXPECT_EQ(component.paintRect(), c.expected) << c.picture.width() << " stretch " << c.stretch;
        // With automatic sizing off, even the 400 x 300 picture must leave the component at its
        // own size.
        EXPECT_EQ(component.size(), c.component);
    }
}

TEST_F(Component, AutoSizeTakesThePictureSizeOfEachLoad)
{
    ScratchDir dir;
    writeFile(dir.file("a.png"), encoded(Format::Png, pattern(40, 20)));
    // At 96 units per inch the 300 x 150 units are also the size in pixels.
    writeFile(dir.file("b.wmf"), wmfFile(300, 150, 96));

    TPMultiImage component;
    component.resize(100, 100);
    component.setAutoSize(true);
    component.setCenter(true);
    component.setImageName("a.png");
    EXPECT_EQ(component.size(), QSize(40, 20));
    // Centring is on, but the component now has the picture's size, so the spare space and with it
    // the offset are zero.
    EXPECT_EQ(component.paintRect(), QRect(0, 0, 40, 20));

    component.setImageName("b.wmf");
    EXPECT_EQ(component.size(), QSize(300, 150));

    component.setImageName("missing.png");  // an empty picture leaves the size alone
    EXPECT_EQ(component.size(), QSize(300, 150));

    // The counterpart: a component whose automatic sizing was not switched on keeps its 100 x 100
    // through a load.
    TPMultiImage fixed;
    fixed.resize(100, 100);
    fixed.setImageName("a.png");
    EXPECT_EQ(fixed.size(), QSize(100, 100));
}

TEST_F(Component, PaintsBackgroundAndPictureWhereThePaintRectSays)
{
    const QColor background(0x12, 0x34, 0x56);
    const QImage picture = pattern(40, 20);

    TPMultiImage centred;
    centred.Color = background;
    centred.resize(100, 100);
    centred.setCenter(true);
    centred.picture().setGraphic(std::make_unique<Bitmap>(picture));
    centred.pictureChanged();
    QImage shot = grabbed(centred);
    EXPECT_TRUE(samePixels(shot.copy(30, 40, 40, 20), picture));
    // The picture covers columns 30 to 69 and rows 40 to 59. Column 29 is the last one before it
    // and row 60 the first one below, so a rectangle off by one pixel fails here.
    EXPECT_EQ(shot.pixel(29, 45), background.rgb());
    EXPECT_EQ(shot.pixel(35, 60), background.rgb());
    EXPECT_EQ(shot.pixel(0, 0), background.rgb());

    TPMultiImage stretched;
    stretched.resize(100, 70);
    stretched.setStretch(true);
    stretched.picture().setGraphic(std::make_unique<Bitmap>(picture));
    stretched.pictureChanged();
    // The painted result must equal nearest-neighbour scaling exactly, so smooth scaling, which
    // blends neighbouring pixels, would fail.
    EXPECT_TRUE(samePixels(grabbed(stretched), codecs::stretchNearest(picture, QSize(100, 70))));

    // An icon keeps its own size even when stretching, and its transparent pixel shows the colour.
    ScratchDir dir;
    writeFile(dir.file("a.ico"), icoFile(iconPicture(16)));
    TPMultiImage icon;
    icon.Color = background;
    icon.resize(50, 50);
    icon.setStretch(true);
    icon.setImageName("a.ico");
    shot = grabbed(icon);
    EXPECT_EQ(shot.pixel(0, 0), background.rgb());
    // Pixel (15, 15) is the last of the 16 x 16 icon and (16, 16) the first beyond it. Together
    // they show that the icon starts at the top left and was not enlarged to 50 x 50.
    EXPECT_EQ(shot.pixel(15, 15), iconPicture(16).pixel(15, 15));
    EXPECT_EQ(shot.pixel(16, 16), background.rgb());
}

TEST_F(Component, GoodSavesWriteFilesThatDecodeBack)
{
    ScratchDir dir;
    const QImage picture = pattern(7, 5);
    for (const Saver& s : kSavers) {
        SCOPED_TRACE(s.ext);
        TPMultiImage component;
        component.picture().setGraphic(std::make_unique<Bitmap>(picture));
        const QString name = QStringLiteral("out.") + QLatin1String(s.ext);
        ScriptedModalScope modal;
        // Saved under a bare name and read back through the scratch folder's path, so this also
        // relies on that folder being the current one.
        EXPECT_TRUE((component.*s.save)(name));
        EXPECT_TRUE(modal->boxes().empty());
        EXPECT_EQ(component.DefSaveFilename, name);

        const codecs::DecodeResult back = codecs::decodeFile(dir.file(name));
        ASSERT_TRUE(back.ok) << back.error.toStdString();
        EXPECT_EQ(back.image.size(), QSize(7, 5));
        if (s.format != Format::Jpeg) {
            EXPECT_TRUE(samePixels(back.image, picture));
        }
    }
}

TEST_F(Component, FailedSavesShowTheCodecTextThenTheWriteBoxAndDoNotRaise)
{
    ScratchDir dir;
    for (const Saver& s : kSavers) {
        SCOPED_TRACE(s.ext);
        TPMultiImage component;
        component.picture().setGraphic(std::make_unique<Bitmap>(pattern(7, 5)));
        // The folder does not exist, so the file cannot be created, whatever the format.
        const QString name = QStringLiteral("no/such/folder/out.") + QLatin1String(s.ext);
        ScriptedModalScope modal;
        // Two boxes follow each other in one save, so two answers must be ready before the call.
        modal->answer(platform::mrOk).answer(platform::mrOk);
        // Starts as true, so that the check for false can pass only if the save really returned
        // false.
        bool written = true;
        EXPECT_NO_THROW(written = (component.*s.save)(name));
        EXPECT_FALSE(written);
        // The name is remembered even though nothing was written under it.
        EXPECT_EQ(component.DefSaveFilename, name);
        ASSERT_EQ(modal->boxes().size(), 2u);
        EXPECT_EQ(modal->boxes()[0].type, platform::MsgDlgType::mtError);
        // The codec's message differs with the format and the cause, so only its presence is
        // checked; the second box has a fixed text.
        EXPECT_FALSE(modal->boxes()[0].text.isEmpty());
        EXPECT_EQ(modal->boxes()[0].buttons, std::vector<platform::MsgDlgBtn>{platform::mbOK});
        EXPECT_EQ(modal->boxes()[1].type, platform::MsgDlgType::mtInformation);
        EXPECT_EQ(modal->boxes()[1].text, QStringLiteral("Writing %1 file failed").arg(QLatin1String(s.ext)));
        EXPECT_EQ(modal->boxes()[1].buttons, std::vector<platform::MsgDlgBtn>{platform::mbOK});
    }

    // Nothing loaded (a missing file, or a decoder that left nothing): the same two boxes.
    TPMultiImage empty;
    // This load comes before the script is set up because it shows no box: a missing file just
    // empties the picture.
    empty.setImageName("missing.bmp");
    ScriptedModalScope modal;
    modal->answer(platform::mrOk).answer(platform::mrOk);
    EXPECT_FALSE(empty.SaveAsBMP("out.bmp"));
    EXPECT_EQ(modal->texts(), (std::vector<QString>{"There is no image to save", "Writing bmp file failed"}));
    EXPECT_FALSE(QFileInfo::exists(dir.file("out.bmp")));
}

TEST_F(Component, IconsAndMetafilesAreSavedAsTheyShowOnWhite)
{
    ScratchDir dir;
    writeFile(dir.file("a.ico"), icoFile(iconPicture(16)));
    // 200 x 100 units at 192 per inch make 200 * 96 / 192 = 100 by 50 pixels, the size expected of
    // the saved bitmap.
    writeFile(dir.file("b.wmf"), wmfFile(200, 100, 96 * 2, qRgb(255, 0, 0)));
    ScriptedModalScope modal;

    TPMultiImage component;
    component.setImageName("a.ico");
    ASSERT_TRUE(component.SaveAsPNG("icon.png"));
    QImage back = codecs::decodeFile("icon.png").image;
    ASSERT_EQ(back.size(), QSize(16, 16));
    // The icon's corner pixel is transparent, so the saved file shows the white beneath it; an
    // opaque pixel such as (9, 4) keeps its colour.
    EXPECT_EQ(back.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(back.pixel(9, 4), iconPicture(16).pixel(9, 4));

    component.setImageName("b.wmf");
    ASSERT_TRUE(component.SaveAsBMP("wmf.bmp"));
    back = codecs::decodeFile("wmf.bmp").image;
    ASSERT_EQ(back.size(), QSize(100, 50));
    // Two samples from the middle row: the drawing leaves the first one uncovered, so it is white,
    // and covers the second in red.
    EXPECT_EQ(back.pixel(20, 25), qRgb(255, 255, 255));
    EXPECT_EQ(back.pixel(75, 25), qRgb(255, 0, 0));
}

TEST_F(Component, EncodeOptionsFollowTheSaveSettings)
{
    // The last three numbers are the expected bits per pixel: the first for BMP, PCX, PNG and
    // TIFF, then GIF and JPEG. GIF stops at 8 because its palette holds at most 256 colours, and
    // JPEG stays at 24 because it has no palette. An automatic setting on a 16-bit screen thus
    // gives 24, 8 and 24, while a fixed one ignores the screen.
    struct DepthCase {
        TImageWriteRes res;
        int screen;
        int bmp, gif, jpeg;
    } depths[] = {
        {sAutoMatic, 32, 24, 8, 24}, {sAutoMatic, 16, 24, 8, 24}, {sAutoMatic, 15, 8, 8, 24},
        {sAutoMatic, 8, 8, 8, 24},   {sAutoMatic, 4, 4, 4, 24},   {s4Bit, 32, 4, 4, 24},
        {s8Bit, 4, 8, 8, 24},        {s24Bit, 4, 24, 8, 24},
    };
    for (const DepthCase& c : depths) {
        platform::setScreenColorDepth(c.screen);
        TPMultiImage component;
        component.ImageWriteRes = c.res;
        SCOPED_TRACE(testing::Message() << "res " << c.res << " screen " << c.screen);
        EXPECT_EQ(component.writeBits(), c.bmp);
        for (Format f : {Format::Bmp, Format::Pcx, Format::Png, Format::Tiff})
            EXPECT_EQ(component.encodeOptions(f).bitsPerPixel, c.bmp);
        EXPECT_EQ(component.encodeOptions(Format::Gif).bitsPerPixel, c.gif);
        EXPECT_EQ(component.encodeOptions(Format::Jpeg).bitsPerPixel, c.jpeg);
    }

    const std::pair<TTifSaveCompress, codecs::TiffCompression> compressions[] = {
        {sNONE, codecs::TiffCompression::None},
        {sLZW, codecs::TiffCompression::Lzw},
        {sPackBits, codecs::TiffCompression::PackBits},
        {sDeflate, codecs::TiffCompression::Deflate},
    };
    for (auto [setting, compression] : compressions) {
        TPMultiImage component;
        component.TifSaveCompress = setting;
        EXPECT_EQ(component.encodeOptions(Format::Tiff).tiffCompression, compression);
    }

    // The viewer's settings, and their opposites, pass through unchanged.
    for (bool on : {true, false}) {
        TPMultiImage component;
        component.JPegSaveQuality = on ? 25 : 90;
        component.JPegSaveSmooth = on ? 0 : 30;
        component.PNGInterLaced = on;
        component.ImageDither = on;
        // The options are asked for JPEG, yet the PNG setting is checked too: the fields are
        // filled in whatever the format, and each codec is left to use its own.
        const codecs::EncodeOptions options = component.encodeOptions(Format::Jpeg);
        EXPECT_EQ(options.jpegQuality, on ? 25 : 90);
        EXPECT_EQ(options.jpegSmoothing, on ? 0 : 30);
        EXPECT_EQ(options.pngInterlaced, on);
        EXPECT_EQ(options.dither, on);
    }
}

// A file encoded straight into its staged file, in pieces for a codec that streams, is the file
// the codec makes in memory; a write refused in a later piece leaves nothing behind.
TEST_F(Component, EncodedStraightIntoTheStagedFileIsTheCodecsFile)
{
    ScratchDir dir;
    struct Case {
        Format format;
        QSize size;  // 400 x 300 at 24 bits is several of the writer's pieces
        int bits;
    };
    // 400 x 300 at 24 bits is 360,000 bytes of pixels. The width of 401 at 4 bits tests an uneven
    // row: 200.5 bytes, rounded up to 201 and padded to 204, because BMP rows end on a multiple of
    // four.
    for (const Case& c : {Case{Format::Bmp, {7, 5}, 24}, Case{Format::Bmp, {400, 300}, 24}, Case{Format::Bmp, {400, 300}, 8},
                          Case{Format::Bmp, {401, 3}, 4}, Case{Format::Png, {400, 300}, 24}}) {
        SCOPED_TRACE(testing::Message() << int(c.format) << " " << c.size.width() << "x" << c.size.height() << " " << c.bits);
        const QImage picture = pattern(c.size.width(), c.size.height());
        codecs::EncodeOptions options;
        options.bitsPerPixel = c.bits;
        QByteArray expected;
        // The reference is the same codec's output in memory, for the same picture and options, so
        // any difference comes from the way through the staged file.
        ASSERT_TRUE(codecs::codecFor(c.format).encode(picture, expected, options).ok);

        const QString path = dir.file(QStringLiteral("out"));
        EncodedFile encoded = encodeAndStage(picture, c.format, options, path);
        ASSERT_TRUE(encoded.result.ok) << encoded.result.error.toStdString();
        ASSERT_TRUE(encoded.staged);
        // The empty byte array shows that the data went to the staged file and is not held in
        // memory as well.
        EXPECT_TRUE(encoded.bytes.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(path));  // beside the name until its turn
        // The sync comes before the replace, which is the step that puts the file under its final
        // name.
        syncStaged(encoded);
        encoded.staged->replace();
        EXPECT_EQ(readFile(path), expected);
        // The next case uses the same path and first checks that nothing is there, so the file has
        // to go.
        QFile::remove(path);
    }

    testing_support::FaultyFileCalls calls;
    // The first write succeeds and the second reports a full disk, so the failure comes when part
    // of the file is already written.
    calls.fail(testing_support::FaultyFileCalls::Call::Write, 2, ENOSPC);
    {
        // The faulty calls are in force only inside this block. The encoded file is declared after
        // them and so is destroyed first, while they still apply.
        platform::FileCallsOverride faulty(calls);
        EncodedFile encoded = encodeAndStage(pattern(400, 300), Format::Bmp, {}, dir.file(QStringLiteral("full")));
        EXPECT_FALSE(encoded.result.ok);
        EXPECT_FALSE(encoded.result.error.isEmpty());
        EXPECT_FALSE(encoded.staged);
    }
    // Exactly two writes: the one that went through and the one that was refused. The encoder must
    // not try another after a failure.
    EXPECT_EQ(calls.count(testing_support::FaultyFileCalls::Call::Write), 2);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

    // A null picture is refused with the same text that a save shows in its first box, and the
    // folder must still be empty afterwards.
    EncodedFile nothing = encodeAndStage(QImage(), Format::Bmp, {}, dir.file(QStringLiteral("none")));
    EXPECT_EQ(nothing.result.error, QStringLiteral("There is no image to save"));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}
