// Pictures with a colour profile on the component's own paths: thumbnails in sRGB, the
// component holding its file's numbers and painting them converted (to sRGB, or to a display's
// profile), its saves and the command-line tool carrying the profile or writing sRGB. Held to
// Little CMS's own conversion of the same numbers.
#include "imaging/codecs/colour_transform.h"
#include "imaging/codecs/file_io.h"
#include "imaging/codecs/pixels.h"
#include "imaging/load_thumbnail.h"
#include "imaging/multi_image.h"
#include "platform/screen.h"
#include "support/colour_photos.h"
#include "support/fixtures.h"
#include "support/scripted_modal.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace imaging;
using namespace colour_photos;
using codecs::ColourSpace;
using testing_support::readFile;
using testing_support::ScratchDir;
using testing_support::writeFile;

namespace {

std::span<const std::uint8_t> span(const QByteArray& b)
{
    return {reinterpret_cast<const std::uint8_t*>(b.constData()), std::size_t(b.size())};
}

// A PNG with a gAMA chunk put in after its header, as writers that state only a gamma do.
QByteArray pngWithGamma(const QImage& picture, std::uint32_t gamma)
{
    QByteArray png = photoFile(Format::Png, picture, QByteArray());
    QByteArray chunk("gAMA");
    for (int i = 3; i >= 0; --i)
        chunk.append(char((gamma >> (8 * i)) & 0xFF));
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char c : chunk) {
        crc ^= std::uint8_t(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    QByteArray whole("\0\0\0\4", 4);
    whole += chunk;
    for (int i = 3; i >= 0; --i)
        whole.append(char((crc >> (8 * i)) & 0xFF));
    return png.insert(8 + 25, whole);  // signature, IHDR
}

QByteArray srgbGamma18()
{
    return ref::rgbProfile({0.3127, 0.3290, 1}, {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}}, 1.8);
}

struct ThumbnailCase {
    const char* name;
    Format format;
    QByteArray (*profile)();  // what the numbers are in
    bool gammaChunk;          // stated by a PNG's gAMA of 1/1.8 instead of a profile
};

void PrintTo(const ThumbnailCase& c, std::ostream* os)
{
    *os << c.name;
}

class ThumbnailColours : public testing::TestWithParam<ThumbnailCase> {};

// Each kind that holds a profile; the thumbnail at the picture's own size, so that what is
// compared is the conversion alone.
TEST_P(ThumbnailColours, AreTheEnginesConversionOfTheFilesNumbers)
{
    const ThumbnailCase& c = GetParam();
    ScratchDir dir;
    const QByteArray profile = c.profile();
    const QByteArray file = c.gammaChunk ? pngWithGamma(blocks(), 55556) : photoFile(c.format, blocks(), profile);
    const QString name = dir.file(QStringLiteral("photo.")) + QLatin1String(codecs::codecFor(c.format).name());
    writeFile(name, file);

    LoadOutcome thumb = loadThumbnail(name, blocks().size(), 24, true);
    ASSERT_EQ(thumb.kind, LoadOutcome::Kind::Raster);
    ASSERT_TRUE(thumb.decoded.ok);
    EXPECT_LE(maxDifference(thumb.decoded.image, engineShows(file, c.format, profile)), 1);
    // Said to be sRGB now, so that the component never converts it again.
    EXPECT_EQ(thumb.decoded.colourSpace.kind, ColourSpace::Kind::Srgb);
    // Reduced for a smaller box, it is the same conversion of the pixels the stretch keeps.
    const LoadOutcome small = loadThumbnail(name, QSize(8, 4), 24, true);
    EXPECT_LE(maxDifference(small.decoded.image, codecs::stretchNearest(thumb.decoded.image, QSize(8, 4))), 2);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ThumbnailColours,
                         testing::Values(ThumbnailCase{"jpeg_adobe", Format::Jpeg, ref::adobeRgb, false},
                                         ThumbnailCase{"png_prophoto", Format::Png, ref::proPhoto, false},
                                         ThumbnailCase{"tiff_swapped", Format::Tiff, ref::swappedRedGreen, false},
                                         ThumbnailCase{"bmp_swapped", Format::Bmp, ref::swappedRedGreen, false},
                                         ThumbnailCase{"png_gamma", Format::Png, srgbGamma18, true}),
                         [](const auto& info) { return std::string(info.param.name); });

class ComponentColours : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::ensureApplication();
        platform::setScreenColorDepth(24);
        file = photoFile(Format::Png, blocks(), swapped);
        writeFile(dir.file(QStringLiteral("swapped.png")), file);
        made = std::make_unique<TPMultiImage>();
        made->setAutoSize(true);
        made->setImageName(dir.file(QStringLiteral("swapped.png")));
    }
    void TearDown() override { platform::setScreenColorDepth(0); }

    QImage painted() { return made->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    ScratchDir dir;
    testing_support::ScriptedModalScope modal;
    const QByteArray swapped = ref::swappedRedGreen();  // made once: its bytes hold the time it was made
    QByteArray file;
    std::unique_ptr<TPMultiImage> made;
};

TEST_F(ComponentColours, HoldsTheFilesNumbersAndPaintsThemInTheShownProfile)
{
    const Bitmap* bitmap = made->picture().bitmap();
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->image(), blocks());
    EXPECT_EQ(bitmap->colourSpace().icc, swapped);

    const QImage srgb = painted();
    EXPECT_LE(maxDifference(srgb, engineShows(file, Format::Png, swapped)), 1);
    EXPECT_GT(qGreen(srgb.pixel(2, 2)), 200);  // the red block shows green
    EXPECT_LT(qRed(srgb.pixel(2, 2)), 60);

    // A screen that publishes a wide-gamut profile gets its own numbers.
    const QByteArray display = codecs::displayProfile(span(ref::proPhoto()));
    ASSERT_FALSE(display.isEmpty());
    made->setShownProfile(display);
    EXPECT_LE(maxDifference(painted(), engineShows(file, Format::Png, swapped, display)), 1);
    // The picture itself is untouched, and a picture without a profile is shown as sRGB there.
    EXPECT_EQ(made->picture().bitmap()->image(), blocks());
    writeFile(dir.file(QStringLiteral("plain.png")), photoFile(Format::Png, blocks(), QByteArray()));
    made->setImageName(dir.file(QStringLiteral("plain.png")));
    EXPECT_LE(maxDifference(painted(), ref::toSrgb(blocks(), ref::srgb(), display)), 1);
    made->setShownProfile({});
    EXPECT_EQ(painted(), blocks());
}

TEST_F(ComponentColours, SavesCarryTheProfileOrWriteSrgb)
{
    struct Case {
        Format format;
        bool carries;
    };
    for (const Case c : {Case{Format::Png, true}, Case{Format::Tiff, true}, Case{Format::Bmp, false},
                         Case{Format::Pcx, false}, Case{Format::Gif, false}}) {
        const QString name = dir.file(QStringLiteral("saved.")) + QLatin1String(codecs::codecFor(c.format).name());
        ASSERT_TRUE(made->save(c.format, name));
        const codecs::DecodeResult back = codecs::decodeFile(name);
        ASSERT_TRUE(back.ok) << name.toStdString();
        if (c.carries) {
            EXPECT_EQ(back.colourSpace.icc, swapped) << name.toStdString();
            EXPECT_EQ(back.image.convertToFormat(QImage::Format_RGB32), blocks()) << name.toStdString();
        } else {
            EXPECT_EQ(back.colourSpace.kind, ColourSpace::Kind::Unstated) << name.toStdString();
            EXPECT_LE(maxDifference(back.image, engineShows(file, Format::Png, swapped)), 1)
                << name.toStdString();
        }
    }
}

} // namespace

// The command-line tool's convert and decode keep a profile as the Convert command does.
TEST(ToolColours, ConvertAndDecodeKeepTheProfileOrWriteSrgb)
{
    testing_support::ensureApplication();
    ScratchDir dir;
    const QByteArray swapped = ref::swappedRedGreen();
    const QByteArray file = photoFile(Format::Jpeg, blocks(), imaging::codecs::CarriedMetadata{swapped, cameraExif(1), {}});
    writeFile(dir.file(QStringLiteral("photo.jpg")), file);
    const QImage numbers = codecs::decodeFile(dir.file(QStringLiteral("photo.jpg"))).image;
    const auto tool = [&](const QStringList& args) {
        QProcess process;
        process.start(QStringLiteral(PICTAVO_IMAGE_TOOL), args);
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };
    for (const char* kind : {"tiff", "bmp"})
        ASSERT_EQ(tool({QStringLiteral("convert"), QStringLiteral("--to"), QLatin1String(kind), dir.file(QStringLiteral("photo.jpg"))}), 0);
    ASSERT_EQ(tool({QStringLiteral("decode"), dir.file(QStringLiteral("photo.jpg")), dir.file(QStringLiteral("decoded.png"))}), 0);

    for (const char* name : {"photo.tif", "decoded.png"}) {
        const codecs::DecodeResult back = codecs::decodeFile(dir.file(QLatin1String(name)));
        EXPECT_EQ(back.colourSpace.icc, swapped) << name;
        EXPECT_EQ(back.image.convertToFormat(QImage::Format_RGB32), numbers) << name;
    }
    EXPECT_EQ(readBack(readFile(dir.file(QStringLiteral("photo.tif")))).value("Exif.Image.Model"), "Pictavo Test Camera");
    const codecs::DecodeResult bmp = codecs::decodeFile(dir.file(QStringLiteral("photo.bmp")));
    EXPECT_EQ(bmp.colourSpace.kind, ColourSpace::Kind::Unstated);
    EXPECT_LE(maxDifference(bmp.image, ref::toSrgb(numbers, swapped)), 1);
}
