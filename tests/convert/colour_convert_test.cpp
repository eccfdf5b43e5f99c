// What a conversion keeps of a photo: its profile with its numbers unchanged, its EXIF upright
// and without the thumbnail, its XMP, in JPEG, PNG and TIFF; sRGB pixels and nothing else in
// BMP, GIF and PCX. Read back with Exiv2 and held to Little CMS's conversion.
#include "convert/convert_dialog.h"
#include "imaging/codecs/file_io.h"
#include "platform/list_view.h"
#include "support/colour_photos.h"
#include "support/mainwindow_fixture.h"

#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <gtest/gtest.h>

using namespace colour_photos;
using imaging::codecs::ColourSpace;
using testing_support::MainWindowFixture;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

const char kXmp[] =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" tiff:Orientation=\"6\">"
    "<dc:creator><rdf:Seq><rdf:li>Ann Example</rdf:li></rdf:Seq></dc:creator>"
    "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";

struct Target {
    QRadioButton* TForm6::*radio;
    const char* ext;
    bool carries;
    int tolerance;  // of the written numbers; -1: lossy (JPEG at the viewer's quality of 25), at block centres
};

// The largest difference at the centres of the blocks, where lossy coding leaves flat colour.
int centresDiffer(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int by = 0; by < 2; ++by)
        for (int bx = 0; bx < 4; ++bx) {
            const QPoint p(a.width() * (2 * bx + 1) / 8, a.height() * (2 * by + 1) / 4);
            worst = std::max(worst, maxDifference(a.copy(QRect(p, QSize(1, 1))), b.copy(QRect(p, QSize(1, 1)))));
        }
    return worst;
}

} // namespace

TEST(ConvertColours, CarriedWhereTheTargetHoldsThemElseMadeSrgb)
{
    MainWindowFixture f;
    // Turned a quarter by its EXIF, so the picture is written 32 x 64 and upright.
    const QImage stored = blocks(64, 32);
    const QByteArray profile = ref::swappedRedGreen();  // made once: its bytes hold the time it was made
    imaging::codecs::CarriedMetadata metadata{profile, cameraExif(6), QByteArray(kXmp)};
    const QByteArray jpeg = photoFile(Format::Jpeg, stored, metadata);
    metadata.exif = cameraExif(1);
    const QByteArray png = photoFile(Format::Png, stored, metadata);
    writeFile(f.start().file(QStringLiteral("photo.jpg")), jpeg);
    writeFile(f.start().file(QStringLiteral("photo.png")), png);
    const QString out = f.start().file(QStringLiteral("out"));
    QDir().mkdir(out);
    f.create();

    const struct {
        void (TForm1::*kind)();
        QByteArray source;
        Format format;
        std::vector<Target> targets;
    } runs[] = {
        {&TForm1::Jpeg1Click, jpeg, Format::Jpeg,
         {{&TForm6::PngButton, ".png", true, 0}, {&TForm6::TiffButton, ".tif", true, 0},
          {&TForm6::BmpButton, ".bmp", false, 1}, {&TForm6::GifButton, ".gif", false, 1},
          {&TForm6::PcxButton, ".pcx", false, 1}}},
        {&TForm1::Png1Click, png, Format::Png, {{&TForm6::JpegButton, ".jpg", true, -1}}},
    };
    for (const auto& run : runs) {
        const imaging::codecs::DecodeResult numbers = imaging::codecs::codecFor(run.format).decode(
            {reinterpret_cast<const std::uint8_t*>(run.source.constData()), std::size_t(run.source.size())}, {});
        ASSERT_TRUE(numbers.ok);
        const QImage srgb = ref::toSrgb(numbers.image, profile);
        (f.form().*run.kind)();
        for (const Target& t : run.targets) {
            f.form().ListView1->selectAll();
            f.modal().form([&](platform::ModalForm& form) {
                auto& dialog = static_cast<TForm6&>(form);
                (dialog.*t.radio)->setChecked(true);
                dialog.Edit1->setText(out);
                dialog.BitBtn2->click();
            });
            f.form().Convert1Click();
            const QString name = QDir(out).filePath(QStringLiteral("photo") + QLatin1String(t.ext));
            SCOPED_TRACE(name.toStdString());
            const QByteArray written = readFile(name);
            const imaging::codecs::DecodeResult back = imaging::codecs::decodeFile(name);
            ASSERT_TRUE(back.ok);
            EXPECT_EQ(back.image.size(), run.format == Format::Jpeg ? QSize(32, 64) : stored.size());
            const ReadBack meta = readBack(written);
            if (t.carries) {
                EXPECT_EQ(back.colourSpace.icc, profile);
                if (t.tolerance < 0)
                    EXPECT_LE(centresDiffer(back.image, numbers.image), 12);
                else
                    EXPECT_LE(maxDifference(back.image, numbers.image), t.tolerance);
                EXPECT_EQ(meta.value("Exif.Image.Orientation"), "1");
                EXPECT_EQ(meta.value("Exif.Image.Model"), "Pictavo Test Camera");
                EXPECT_EQ(meta.value("Exif.Photo.DateTimeOriginal"), "2024:05:01 10:20:30");
                EXPECT_EQ(meta.value("Exif.GPSInfo.GPSLatitudeRef"), "N");
                EXPECT_FALSE(meta.hasThumbnail());
                EXPECT_NE(meta.xmp.find("Ann Example"), std::string::npos);
                EXPECT_EQ(meta.xmp.find("tiff:Orientation=\"6\""), std::string::npos);
            } else {
                EXPECT_EQ(back.colourSpace.kind, ColourSpace::Kind::Unstated);
                EXPECT_LE(maxDifference(back.image, srgb), t.tolerance);
                EXPECT_TRUE(meta.exif.empty());
                EXPECT_TRUE(meta.xmp.empty());
            }
        }
    }
    EXPECT_TRUE(f.modal().boxes().empty());
}
