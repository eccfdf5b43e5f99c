// The loading contract: what assigning a file name does to the component's picture, which
// boxes it shows and when it raises.
#include "imaging/multi_image.h"

#include "imaging/codecs/file_io.h"
#include "imaging/codecs/pixels.h"
#include "imaging_fixtures.h"
#include "platform/errors.h"
#include "platform/screen.h"
#include "support/fixtures.h"
#include "support/scripted_modal.h"

#include <QDir>
#include <QSet>
#include <gtest/gtest.h>

using namespace imaging;
using namespace imaging_fixtures;
using codecs::Format;
using testing_support::ScratchDir;
using testing_support::ScriptedModalScope;
using testing_support::writeFile;

namespace {

// Fixture for the load tests. Each test starts with an application object and a 24-bit screen, so
// an automatic read depth means 24 bits and lossless files can be compared pixel for pixel. A test
// may change the depth as it goes; the teardown replaces whatever it left with 0, so nothing
// carries over to the next test.
class Loading : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::ensureApplication();
        platform::setScreenColorDepth(24);
    }
    void TearDown() override { platform::setScreenColorDepth(0); }
};

// The outcome expectLoad checks. The size counts only for Bitmap, Icon and Metafile; Empty and
// Raises both demand that no graphic is left. An empty box text means that no box may appear at
// all.
struct Expect {
    enum Kind { Empty, Bitmap, Icon, Metafile, Raises } kind;
    QSize size;
    QString box;  // the information box, if any
};

// The spelling matters beyond the file name: the damaged-file test puts it into the expected
// message, so Jpeg must give "jpg" and Tiff "tif".
const char* extensionOf(Format f)
{
    switch (f) {
    case Format::Bmp: return "bmp";
    case Format::Gif: return "gif";
    case Format::Jpeg: return "jpg";
    case Format::Pcx: return "pcx";
    case Format::Png: return "png";
    case Format::Tiff: return "tif";
    }
    return "";
}

const Format kRaster[] = {Format::Bmp, Format::Gif, Format::Jpeg, Format::Pcx, Format::Png, Format::Tiff};

// Loads name into a component that held another picture, and checks the outcome.
void expectLoad(const QString& name, const Expect& expect, const QImage& exactPixels = {})
{
    SCOPED_TRACE(name.toStdString());
    TPMultiImage component;
    // The old picture is what makes Empty and Raises meaningful: a null graphic afterwards shows
    // that the load removed it, not that there never was one.
    component.picture().setGraphic(std::make_unique<imaging::Bitmap>(pattern(3, 3)));

    ScriptedModalScope modal;
    // An answer is queued only when a box is expected, so the script holds exactly what the load
    // should use up.
    if (!expect.box.isEmpty())
        modal->answer(platform::mrOk);

    if (expect.kind == Expect::Raises) {
        EXPECT_THROW(component.setImageName(name), platform::EInvalidGraphic);
    } else {
        EXPECT_NO_THROW(component.setImageName(name));
    }

    if (expect.box.isEmpty()) {
        EXPECT_TRUE(modal->boxes().empty());
    } else {
        // Must stop here on a mismatch, since the next line indexes the list. An ASSERT leaves
        // only this helper, so a calling loop goes on to its next file.
        ASSERT_EQ(modal->boxes().size(), 1u);
        const auto& box = modal->boxes()[0];
        EXPECT_EQ(box.type, platform::MsgDlgType::mtInformation);
        EXPECT_EQ(box.text, expect.box);
        EXPECT_EQ(box.buttons, std::vector<platform::MsgDlgBtn>{platform::mbOK});
    }

    Graphic* graphic = component.picture().graphic();
    switch (expect.kind) {
    case Expect::Empty:
    // A load that raises leaves the component without a picture too; the earlier one is not kept.
    case Expect::Raises:
        EXPECT_EQ(graphic, nullptr);
        break;
    case Expect::Bitmap:
        ASSERT_NE(component.picture().bitmap(), nullptr);
        EXPECT_EQ(QSize(graphic->width(), graphic->height()), expect.size);
        // A null image skips the pixel check. Callers use that for JPEG, and it also covers a
        // decoder that left no image, where the size check alone remains.
        if (!exactPixels.isNull()) {
            EXPECT_TRUE(samePixels(component.picture().bitmap()->image(), exactPixels));
        }
        break;
    case Expect::Icon:
        ASSERT_NE(dynamic_cast<imaging::Icon*>(graphic), nullptr);
        EXPECT_EQ(QSize(graphic->width(), graphic->height()), expect.size);
        break;
    case Expect::Metafile:
        ASSERT_NE(dynamic_cast<imaging::Metafile*>(graphic), nullptr);
        EXPECT_EQ(QSize(graphic->width(), graphic->height()), expect.size);
        break;
    }
}

} // namespace

TEST_F(Loading, GoodRasterFilesGiveABitmapOfTheirSize)
{
    ScratchDir dir;
    const QImage picture = pattern(7, 5);
    for (Format f : kRaster) {
        const QString name = QStringLiteral("good.") + QLatin1String(extensionOf(f));
        // Written under the scratch folder's path but loaded by bare name, which works only while
        // the scratch folder is the current directory.
        writeFile(dir.file(name), encoded(f, picture));
        // JPEG is lossy; every other format must give back the very pixels.
        expectLoad(name, {Expect::Bitmap, QSize(7, 5), {}}, f == Format::Jpeg ? QImage() : picture);
    }
    // The reader goes by the first four characters of the extension, in any case.
    writeFile(dir.file("UPPER.PNG"), encoded(Format::Png, picture));
    expectLoad("UPPER.PNG", {Expect::Bitmap, QSize(7, 5), {}}, picture);
    writeFile(dir.file("long.tiff"), encoded(Format::Tiff, picture));
    expectLoad("long.tiff", {Expect::Bitmap, QSize(7, 5), {}}, picture);
    writeFile(dir.file("mixed.Bmp"), encoded(Format::Bmp, picture));
    // Loaded by its full path, unlike the others, so the extension has to be found behind the
    // folder names as well.
    expectLoad(dir.file("mixed.Bmp"), {Expect::Bitmap, QSize(7, 5), {}}, picture);
}

TEST_F(Loading, DamagedRasterFilesShowTheReadBoxAndKeepWhatTheDecoderLeft)
{
    ScratchDir dir;
    const QImage picture = pattern(40, 30);
    for (Format f : kRaster) {
        const QString ext = QLatin1String(extensionOf(f));
        const QString text = QStringLiteral("Reading %1 file failed").arg(ext);

        const QString garbage = QStringLiteral("garbage.") + ext;
        writeFile(dir.file(garbage), QByteArray("this is not a picture file of any kind").repeated(4));
        // The codec is asked directly and its answer becomes the expectation. The test thus fixes
        // what the component does with a decoder's result, not how much a given decoder can
        // rescue.
        const auto garbageDecoded = codecs::decodeFile(garbage);
        ASSERT_FALSE(garbageDecoded.ok);
        // The kind is Bitmap even for a failed decode: the component then holds a bitmap of
        // whatever size came back, 0 x 0 for a null image, where a missing file leaves no graphic.
        expectLoad(garbage, {Expect::Bitmap, garbageDecoded.image.size(), text},
                   garbageDecoded.image);

        // A file cut short: whatever the decoder made of it is what the picture holds.
        const QString cut = QStringLiteral("cut.") + ext;
        const QByteArray full = encoded(f, picture);
        writeFile(dir.file(cut), full.left(full.size() / 2));
        const auto cutDecoded = codecs::decodeFile(cut);
        const QSize cutSize = cutDecoded.image.isNull() ? QSize(0, 0) : cutDecoded.image.size();
        // A decoder may accept half a file as good. The box is therefore expected only when the
        // direct decode reported failure.
        expectLoad(cut, {Expect::Bitmap, cutSize, cutDecoded.ok ? QString() : text}, cutDecoded.image);
    }
}

TEST_F(Loading, MissingFilesEmptyThePictureSilently)
{
    ScratchDir dir;
    // The extension makes no difference for a missing file: "gone.xyz" empties the picture
    // quietly, while an existing file with an extension no reader takes raises.
    for (const char* name : {"gone.gif", "gone.wmf", "gone.ico", "gone.xyz", "gone"})
        expectLoad(QLatin1String(name), {Expect::Empty, {}, {}});
}

TEST_F(Loading, ADecoderThatRaisedEmptiesThePictureSilently)
{
    // No file makes a decoder raise on purpose; the outcome a worker records for one is applied.
    TPMultiImage component;
    component.picture().setGraphic(std::make_unique<imaging::Bitmap>(pattern(3, 3)));
    ScriptedModalScope modal;
    LoadOutcome raised;
    raised.kind = LoadOutcome::Kind::DecoderRaised;
    raised.decoded.image = pattern(4, 4);  // anything left behind is not shown
    EXPECT_NO_THROW(component.applyLoad(std::move(raised)));
    EXPECT_TRUE(component.picture().empty());
    EXPECT_TRUE(modal->boxes().empty());
}

TEST_F(Loading, MetafilesAndIconsLoadOrRaise)
{
    ScratchDir dir;
    // The expected size is units times 96 divided by units per inch: 1440 * 96 / 1440 = 96 wide
    // and 720 * 96 / 1440 = 48 high. The second file has 96 units per inch, so its 96 x 192 units
    // are its pixels.
    writeFile(dir.file("good.wmf"), wmfFile(1440, 720, 1440));
    writeFile(dir.file("GOOD2.WMF"), wmfFile(96, 192, 96));
    writeFile(dir.file("checksum.wmf"), wmfFile(1440, 720, 1440, qRgb(0, 0, 0), false));
    writeFile(dir.file("plain.wmf"), wmfFile(1440, 720, 1440).mid(22));  // no placeable header
    writeFile(dir.file("good.ico"), icoFile(iconPicture(16)));
    // The length is given because the data starts with a zero byte and would otherwise count as
    // empty. The first six bytes are a proper icon header announcing one image; the seven after it
    // are too few for the 16-byte directory entry that must follow.
    writeFile(dir.file("bad.ico"), QByteArray("\0\0\1\0\1\0garbage", 13));
    // ".wmfx" goes to the metafile loading by its first four characters, which refuses it.
    writeFile(dir.file("x.wmfx"), wmfFile(1440, 720, 1440));

    expectLoad("good.wmf", {Expect::Metafile, QSize(96, 48), {}});
    expectLoad("GOOD2.WMF", {Expect::Metafile, QSize(96, 192), {}});
    expectLoad("checksum.wmf", {Expect::Raises, {}, {}});
    expectLoad("plain.wmf", {Expect::Raises, {}, {}});
    expectLoad("good.ico", {Expect::Icon, QSize(16, 16), {}});
    expectLoad("bad.ico", {Expect::Raises, {}, {}});
    expectLoad("x.wmfx", {Expect::Raises, {}, {}});
}

TEST_F(Loading, ExtensionsNoReaderTakesRaise)
{
    ScratchDir dir;
    // The content is a good JPEG in each file, so only the name can be the reason for the refusal.
    const QByteArray jpeg = encoded(Format::Jpeg, pattern(7, 5));
    // ".jpeg" is ".JPE" in its first four characters: no reader.
    QDir().mkpath(dir.file("dir.jpg"));
    // In "dir.jpg/inside" the dot belongs to the folder. Taking the last dot of the whole path
    // would find ".jpg" and load the file.
    for (const char* name : {"photo.jpeg", "notes.txt", "noextension", "dir.jpg/inside"}) {
        writeFile(dir.file(QLatin1String(name)), jpeg);
        expectLoad(QLatin1String(name), {Expect::Raises, {}, {}});
    }
}

TEST_F(Loading, ReadDepthFollowsTheScreen)
{
    ScratchDir dir;
    QImage many(32, 16, QImage::Format_RGB32);  // 512 different colours
    // Red takes 32 values across and green 16 down, so each pixel differs from the others whatever
    // its blue is.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            many.setPixel(x, y, qRgb(x * 8, y * 16, (x * y) % 256));
    writeFile(dir.file("many.png"), encoded(Format::Png, many));

    // Sets the screen depth before the load, because the automatic setting depends on it, and
    // counts the distinct colours that survive in the loaded bitmap.
    auto coloursAfterLoad = [&](int screen, TImageReadRes res) {
        platform::setScreenColorDepth(screen);
        TPMultiImage component;
        component.ImageReadRes = res;
        component.setImageName("many.png");
        const QImage image = component.picture().bitmap()->image();
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                colours.insert(image.pixel(x, y));
        return colours.size();
    };
    EXPECT_EQ(coloursAfterLoad(24, lAutoMatic), 512);
    EXPECT_LE(coloursAfterLoad(8, lAutoMatic), 256);
    EXPECT_LE(coloursAfterLoad(4, lAutoMatic), 16);
    // A fixed setting overrides the screen in both directions: 4 bits on a 24-bit screen cuts the
    // 512 colours to 16 at most, and 24 bits on a 4-bit screen keeps them all.
    EXPECT_LE(coloursAfterLoad(24, l4Bit), 16);
    EXPECT_EQ(coloursAfterLoad(4, l24Bit), 512);
}

// A camera's orientation is applied by the load, for the viewer's full picture and for the
// thumbnail's reduced one alike; the reduction is chosen for the upright picture's sides.
TEST_F(Loading, PhotosStandUprightInFullAndForASize)
{
    ScratchDir dir;
    const QImage upright = uprightPhoto(64, 32);
    const QSize thumb(16, 8);
    // Orientations 5 to 8 swap the sides, so the 64 x 32 photo is stored as 32 x 64 and the size
    // check catches a missing turn. Orientations 2 to 4 keep the sides, and only the picture's
    // content shows whether they were applied.
    for (Format f : {Format::Jpeg, Format::Tiff})
        for (int orientation = 1; orientation <= 8; ++orientation) {
            const QString name = QStringLiteral("turned%1.%2").arg(orientation).arg(QLatin1String(extensionOf(f)));
            SCOPED_TRACE(name.toStdString());
            writeFile(dir.file(name), f == Format::Jpeg ? orientedJpeg(upright, orientation)
                                                        : orientedTiff(upright, orientation));

            TPMultiImage component;
            ScriptedModalScope modal;
            component.setImageName(name);
            EXPECT_TRUE(modal->boxes().empty());
            ASSERT_NE(component.picture().bitmap(), nullptr);
            const QImage full = component.picture().bitmap()->image();
            ASSERT_EQ(full.size(), upright.size());
            if (f == Format::Tiff) {
                EXPECT_TRUE(samePixels(full, upright));
            } else {
                EXPECT_TRUE(showsUprightBlocks(full));
            }

            const LoadOutcome small = loadImageFile(name, 24, true, thumb);
            ASSERT_EQ(small.kind, LoadOutcome::Kind::Raster);
            ASSERT_TRUE(small.decoded.ok);
            // The file size is that of the full upright picture, even when the decoded image is a
            // reduced one.
            EXPECT_EQ(small.decoded.fileSize, upright.size());
            // JPEG scales by a quarter, exactly the thumbnail, whichever way the photo was taken.
            if (f == Format::Jpeg) {
                // Upright, 64 x 32 against 16 x 8 gives a factor of 4 on both sides. The stored 32
                // x 64 of a turned photo would give 2 and 8, and so a different reduction.
                EXPECT_TRUE(small.decoded.reduced);
                EXPECT_EQ(small.decoded.image.size(), thumb);
            }
            // A TIFF need not come back reduced, so the result is brought to the thumbnail's size
            // before the blocks are compared.
            EXPECT_TRUE(showsUprightBlocks(codecs::stretchNearest(small.decoded.image, thumb)));
        }
}

TEST(ImagingBits, AutoDepthForScreen)
{
    // The pairs sit on both sides of each step: 4 and 5 for the change from 4 to 8 bits, 15 and 16
    // for the change from 8 to 24. A 15-bit screen still counts as 8.
    const std::pair<int, int> cases[] = {{1, 4}, {4, 4}, {5, 8}, {8, 8}, {15, 8}, {16, 24}, {24, 24}, {32, 24}};
    for (auto [screen, bits] : cases)
        EXPECT_EQ(autoBitsForScreen(screen), bits) << screen;
}
