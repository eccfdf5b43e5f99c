// The catalogue build over real files: thumbnails, items, progress and the status texts.
#include "catalogue_fixture.h"

#include "catalogue/listfiles.h"
#include "catalogue/thumbnail_cache.h"
#include "imaging/decode_ahead.h"
#include "imaging/imaging_fixtures.h"
#include "imaging/load_thumbnail.h"
#include "platform/application.h"
#include "platform/files.h"
#include "support/mainwindow_fixture.h"

#include <QDir>
#include <QFile>
#include <memory>
#include <vector>
#include <gtest/gtest.h>

using testing_support::MainWindowFixture;
using testing_support::bmp24;
using testing_support::solid;
using testing_support::writeFile;

namespace {

// On an even side this takes the pixel right of or below the middle, so a 40 by 40 thumbnail is
// read at (20, 20).
QRgb centre(const QImage& image)
{
    return image.pixel(image.width() / 2, image.height() / 2);
}

} // namespace

TEST(CatalogueBuild, EveryItemKeepsItsOwnThumbnailThroughBadAndVanishedFiles)
{
    CatalogueFixture f;
    writeFile(f.start.file(QStringLiteral("red.bmp")), bmp24(solid(8, 6, Qt::red)));
    writeFile(f.start.file(QStringLiteral("Blue.BMP")), bmp24(solid(3, 9, Qt::blue)));
    // Thirty bytes cover the 14-byte file header and only 16 bytes of the info header, so the file
    // is found and opened but no pixel can come from it.
    QByteArray damaged = bmp24(solid(50, 50, Qt::green));
    damaged.truncate(30);
    writeFile(f.start.file(QStringLiteral("damaged.bmp")), damaged);
    // QFile::link takes the target first: gone.bmp becomes a link to a name that does not exist.
    // The directory scan still lists it, but opening it fails, like a file deleted between the
    // scan and the decode.
    QFile::link(f.start.file(QStringLiteral("nowhere")), f.start.file(QStringLiteral("gone.bmp")));
    writeFile(f.start.file(QStringLiteral("yellow.bmp")), bmp24(solid(400, 100, Qt::yellow)));
    writeFile(f.start.file(QStringLiteral("notes.txt")), "not a picture");

    // The answer is queued first because the box comes up inside build(). One is enough: two files
    // fail here, but only one box is expected.
    f.modal->answer(platform::mrOk);
    f.build();

    ASSERT_EQ(f.modal->boxes().size(), 1u);
    EXPECT_EQ(f.modal->boxes()[0].type, platform::MsgDlgType::mtInformation);
    EXPECT_EQ(f.modal->boxes()[0].title, QStringLiteral("Information"));
    EXPECT_EQ(f.modal->boxes()[0].text, QStringLiteral("Reading bmp file failed"));

    // Five of the six entries end in .bmp in some case; notes.txt is left out. The failing files
    // keep their places.
    ASSERT_EQ(f.list.itemCount(), 5);
    // One image for each item, failures included. If a failed file added no image, the items after
    // it would show their neighbours' thumbnails.
    ASSERT_EQ(f.images.count(), 5);
    // Sorted by caption, case ignored.
    EXPECT_EQ(f.captions(), (QStringList{QStringLiteral("Blue.BMP"), QStringLiteral("damaged.bmp"), QStringLiteral("gone.bmp"),
                                     QStringLiteral("red.bmp"), QStringLiteral("yellow.bmp")}));

    // thumbnailOf() goes from the caption through the item's image index, so these colours check
    // the pairing after the sort, not just the images themselves.
    EXPECT_EQ(centre(f.thumbnailOf(QStringLiteral("red.bmp"))), qRgb(255, 0, 0));
    EXPECT_EQ(centre(f.thumbnailOf(QStringLiteral("Blue.BMP"))), qRgb(0, 0, 255));
    // The source is 400 by 100. Had the 4:1 shape been kept, the picture would cover only 40 by
    // 10, and one of the two corners read below would not be yellow.
    const QImage yellow = f.thumbnailOf(QStringLiteral("yellow.bmp"));
    EXPECT_EQ(yellow.size(), QSize(40, 40));  // squeezed into the whole box
    EXPECT_EQ(yellow.pixel(0, 0), qRgb(255, 255, 0));
    EXPECT_EQ(yellow.pixel(39, 39), qRgb(255, 255, 0));
    // Blank thumbnails are white, which the mask makes transparent.
    for (const char* blank : {"damaged.bmp", "gone.bmp"}) {
        const QImage t = f.thumbnailOf(QString::fromUtf8(blank));
        EXPECT_EQ(qAlpha(t.pixel(0, 0)), 0) << blank;
        EXPECT_EQ(qAlpha(centre(t)), 0) << blank;
    }

    // From here on the checks are that the build put back what it changed: bar hidden, window
    // enabled, default cursor, and the list of found files emptied.
    EXPECT_EQ(f.count.text(), QStringLiteral("5 Files"));
    EXPECT_EQ(f.status.panelText(0), QStringLiteral("Finished"));
    EXPECT_TRUE(f.progress.isHidden());
    EXPECT_TRUE(f.window.isEnabled());
    EXPECT_EQ(platform::app().screenCursor(), platform::crDefault);
    EXPECT_TRUE(f.catalogue.FoundFiles.isEmpty());
}

TEST(CatalogueBuild, CountsOneFileAndNoFiles)
{
    CatalogueFixture f;
    f.build();
    EXPECT_EQ(f.count.text(), QStringLiteral("0 Files"));
    EXPECT_EQ(f.list.itemCount(), 0);
    // With no files there is no share to work out, and the bar must still stand at 0.
    EXPECT_EQ(f.progress.value(), 0);

    writeFile(f.start.file(QStringLiteral("only.bmp")), bmp24(solid(2, 2, Qt::black)));
    // A second build on the same fixture, so the count text must be replaced and not kept from the
    // empty run.
    f.build();
    EXPECT_EQ(f.count.text(), QStringLiteral("1 File"));
    // The share before the last of one file is 0 of 1, so the bar does not move.
    EXPECT_EQ(f.progress.value(), 0);
}

TEST(CatalogueBuild, TheProgressBarEndsAtTheShareBeforeTheLastFile)
{
    CatalogueFixture f;
    for (int i = 0; i < 8; ++i)
        writeFile(f.start.file(QStringLiteral("f%1.bmp").arg(i)), bmp24(solid(2, 2, Qt::gray)));
    f.build();
    // Seven of eight files are done before the last one: 87.5 percent, rounded up to 88. Cutting
    // off the fraction would give 87.
    EXPECT_EQ(f.progress.value(), 88);
}

TEST(CatalogueBuild, AFileOfAnotherKindUnderItsOwnExtensionIsADecoderFailure)
{
    // A PNG's bytes under a .bmp name are not a bitmap.
    CatalogueFixture f;
    // The 14 bytes are the eight of the PNG signature, the five of " rest" and the literal's
    // closing zero. fromRawData does not copy, which is fine for a literal because it lives as
    // long as the program.
    writeFile(f.start.file(QStringLiteral("fake.bmp")), QByteArray::fromRawData("\x89PNG\r\n\x1a\n rest", 14));
    f.modal->answer(platform::mrOk);
    f.build();
    ASSERT_EQ(f.modal->boxes().size(), 1u);
    EXPECT_EQ(f.modal->boxes()[0].text, QStringLiteral("Reading bmp file failed"));
    // The file that failed is still listed.
    EXPECT_EQ(f.list.itemCount(), 1);
}

// The size the settings give reaches the build through the main window.
TEST(CatalogueBuild, TheThumbnailSizeFollowsTheSettings)
{
    // Width and height differ, so a swap of the two settings would show in the size checked at the
    // end.
    MainWindowFixture f("[Main]\nThumbSizew=100\nThumbSizeh=60\n");
    writeFile(f.start().file(QStringLiteral("a.bmp")), bmp24(solid(5, 5, Qt::red)));
    f.create();
    f.form().UpdateListbox();
    ASSERT_EQ(f.form().ImageList1->count(), 1);
    EXPECT_EQ(f.form().ImageList1->image(0).size(), QSize(100, 60));
}

namespace {

// Notes how many items the catalogue held when each box came, and whether the window was
// busy then: disabled, with the build's status text.
class CountingModal : public testing_support::ScriptedModal {
public:
    // Keeps a reference, so the fixture must outlive this modal.
    explicit CountingModal(const CatalogueFixture& f) : f_(f) {}
    std::vector<int> itemsAtBox;
    bool busyAtEveryBox = true;
    // Records the state first and then lets the scripted base class answer, so the numbers
    // describe the moment the box appeared.
    int messageBox(const platform::MessageBox& box) override
    {
        itemsAtBox.push_back(f_.list.itemCount());
        // Once false it stays false, so a single box shown outside the busy state is enough to
        // fail the test.
        busyAtEveryBox = busyAtEveryBox && !f_.window.isEnabled()
            && f_.status.panelText(0) == QStringLiteral("Creating Thumb Nails");
        return ScriptedModal::messageBox(box);
    }

private:
    const CatalogueFixture& f_;
};

} // namespace

TEST(CatalogueBuild, BoxesComeInFileOrderBeforeTheNextItemWhileDecodingAhead)
{
    CatalogueFixture f;
    // Many files, so that the workers run well ahead of the user-interface thread.
    for (int i = 0; i < 60; ++i) {
        // Two digits, zero-filled, so that mid(1, 2) can read the number back from any name:
        // f03.bmp gives 3.
        const QString name = QStringLiteral("f%1.bmp").arg(i, 2, 10, QLatin1Char('0'));
        // Hues run from 0 to 354 in steps of 6, so each file has its own colour and a mixed-up
        // thumbnail can be told by it.
        QByteArray bytes = bmp24(solid(64, 48, QColor::fromHsv(i * 6, 255, 255)));
        // Damages files 3, 10, 17 and so on to 59, nine in all. Twenty bytes end six bytes into
        // the info header.
        if (i % 7 == 3)
            bytes.truncate(20);
        writeFile(f.start.file(name), bytes);
    }
    QStringList scan;
    // The directory's order need not be the order of the names, so the expected positions are
    // taken from a scan of the same directory and not from the file numbers.
    ListFiles(f.start.path(), QStringLiteral("bmp"), scan);
    std::vector<int> damagedAt;
    for (int i = 0; i < scan.size(); ++i)
        if (scan[i].mid(1, 2).toInt() % 7 == 3)
            damagedAt.push_back(i);

    auto counting = std::make_unique<CountingModal>(f);
    // Ownership moves into setModal() below, so a plain pointer is kept for reading the records
    // afterwards.
    CountingModal* modal = counting.get();
    // One answer for each damaged file, as each brings a box of its own.
    for (std::size_t i = 0; i < damagedAt.size(); ++i)
        modal->answer(platform::mrOk);
    auto previous = platform::setModal(std::move(counting));
    f.build();
    // Puts the fixture's modal back and takes the counting one out. Holding it in used keeps modal
    // valid for the checks below.
    auto used = platform::setModal(std::move(previous));

    // The box of the file at scan position p comes while the catalogue holds p items.
    EXPECT_EQ(modal->itemsAtBox, damagedAt);
    EXPECT_TRUE(modal->busyAtEveryBox);
    EXPECT_TRUE(f.window.isEnabled());
    EXPECT_EQ(f.status.panelText(0), QStringLiteral("Finished"));
    ASSERT_EQ(f.list.itemCount(), 60);
    for (int i = 0; i < 60; ++i) {
        const QString caption = f.list.caption(i);
        // Rows are in caption order, so the file number comes from the caption and decides which
        // colour, or which blank, the row must show.
        const int n = caption.mid(1, 2).toInt();
        const QImage thumb = f.images.image(f.list.imageIndex(i));
        if (n % 7 == 3)
            EXPECT_EQ(qAlpha(thumb.pixel(20, 20)), 0) << caption.toStdString();
        else
            EXPECT_EQ(thumb.pixel(20, 20), QColor::fromHsv(n * 6, 255, 255).rgb()) << caption.toStdString();
    }

    // Every decode gives back the memory it held, the damaged ones too.
    imaging::DecodeAhead<imaging::LoadOutcome> again(
        int(scan.size()), [&scan](int index, imaging::codecs::DecodeBudget* budget) {
            return imaging::loadThumbnail(scan[index], QSize(40, 40), 24, true, budget);
        });
    // Takes the results in index order, as many as there are files, so that none is still
    // outstanding when the budget is read.
    for (int i = 0; i < int(scan.size()); ++i)
        again.take(i);
    // A decode that failed without returning its reservation would leave a remainder here.
    EXPECT_EQ(again.budgetInUse(), 0);
}

TEST(CatalogueBuild, DecodingAheadGivesTheSameThumbnailsAsDecodingInTurn)
{
    CatalogueFixture f;
    // Red reaches 192 and green 240 without overflow, while blue wraps at 256. Neighbouring pixels
    // differ, so a difference in scaling shows up in the comparison.
    QImage picture(97, 61, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 2, y * 4, (x * y) & 255));
    writeFile(f.start.file(QStringLiteral("a.bmp")), bmp24(picture));
    // The mirrored copy differs from the first picture, so two exchanged thumbnails would not pass
    // as equal.
    writeFile(f.start.file(QStringLiteral("b.bmp")), bmp24(picture.mirrored(true, false)));
    f.catalogue.thumbnailCache.reset();  // the two decodes are compared, not a kept thumbnail
    // Here -1 makes the build decode in turn; the 0 set below makes it decode ahead.
    f.catalogue.decodeThreads = -1;
    f.build();
    // Both serial thumbnails are kept before the second build fills the image list anew.
    const QImage serialA = f.images.image(0);
    const QImage serialB = f.images.image(1);
    f.catalogue.decodeThreads = 0;
    f.build();
    // QImage compares size and pixels, so the two ways must agree exactly.
    EXPECT_EQ(f.images.image(0), serialA);
    EXPECT_EQ(f.images.image(1), serialB);
}

namespace {

// Whether the top-left corner holds something other than white: the word "Error".
bool marked(const QImage& thumb)
{
    // Looks at no more than 24 by 12 pixels, and less in a smaller thumbnail, so pixel() stays
    // inside the image. Transparent pixels do not count, as that is what the mask makes of white.
    for (int y = 0; y < std::min(thumb.height(), 12); ++y)
        for (int x = 0; x < std::min(thumb.width(), 24); ++x)
            if (qAlpha(thumb.pixel(x, y)) != 0 && (thumb.pixel(x, y) & 0xffffff) != 0xffffff)
                return true;
    return false;
}

} // namespace

TEST(CatalogueBuild, ADamagedMetafileGetsTheErrorBoxAndAnErrorThumbnail)
{
    CatalogueFixture f;
    writeFile(f.start.file(QStringLiteral("good.wmf")), imaging_fixtures::wmfFile(200, 100, 1440));
    // Dropping 22 bytes removes the placeable header, leaving a metafile without its bounds and
    // scale. The catalogue reports such a file as an error.
    writeFile(f.start.file(QStringLiteral("plain.wmf")), imaging_fixtures::wmfFile(200, 100, 1440).mid(22));
    f.modal->answer(platform::mrOk);
    f.build(ImageKind::Wmf);
    ASSERT_EQ(f.modal->boxes().size(), 1u);
    EXPECT_EQ(f.modal->boxes()[0].type, platform::MsgDlgType::mtError);
    EXPECT_EQ(f.modal->boxes()[0].text, QStringLiteral("Error Creating Thumb Nail For plain.wmf"));
    const QImage good = f.thumbnailOf(QStringLiteral("good.wmf"));
    EXPECT_EQ(good.pixel(35, 20), qRgb(255, 0, 0));   // the rectangle fills the right half
    EXPECT_EQ(qAlpha(good.pixel(5, 20)), 0);           // the white left half shows through
    EXPECT_TRUE(marked(f.thumbnailOf(QStringLiteral("plain.wmf"))));
}

TEST(CatalogueBuild, AMetafileOverItsWorkBudgetGetsAnErrorThumbnailAndTheBuildGoesOn)
{
    CatalogueFixture f;
    writeFile(f.start.file(QStringLiteral("a.wmf")), imaging_fixtures::wmfOverBudget());
    // A good file beside the costly one: its red pixel below proves that it was still drawn.
    writeFile(f.start.file(QStringLiteral("b.wmf")), imaging_fixtures::wmfFile(200, 100, 1440));
    f.modal->answer(platform::mrOk);
    f.build(ImageKind::Wmf);
    ASSERT_EQ(f.modal->boxes().size(), 1u);
    EXPECT_EQ(f.modal->boxes()[0].text, QStringLiteral("Error Creating Thumb Nail For a.wmf"));
    EXPECT_TRUE(marked(f.thumbnailOf(QStringLiteral("a.wmf"))));
    EXPECT_EQ(f.thumbnailOf(QStringLiteral("b.wmf")).pixel(35, 20), qRgb(255, 0, 0));
}

TEST(CatalogueBuild, ADamagedIconAmongGoodOnesGetsItsOwnErrorThumbnail)
{
    CatalogueFixture f;
    const QImage picture = imaging_fixtures::iconPicture(32);
    writeFile(f.start.file(QStringLiteral("a.ico")), imaging_fixtures::icoFile(picture));
    // Forty bytes hold the 6-byte icon header, one 16-byte directory entry and only 18 bytes after
    // them, so the image itself is cut short.
    writeFile(f.start.file(QStringLiteral("b.ico")), imaging_fixtures::icoFile(picture).left(40));
    writeFile(f.start.file(QStringLiteral("c.ico")), imaging_fixtures::icoFile(picture));
    f.modal->answer(platform::mrOk);
    f.build(ImageKind::Icon);
    ASSERT_EQ(f.modal->boxes().size(), 1u);
    EXPECT_EQ(f.modal->boxes()[0].type, platform::MsgDlgType::mtError);
    EXPECT_EQ(f.modal->boxes()[0].text, QStringLiteral("Unable To Create Thumb For b.ico"));
    for (const char* good : {"a.ico", "c.ico"}) {
        const QImage thumb = f.thumbnailOf(QString::fromUtf8(good));
        // Icons are built at 32 by 32 and not at the 40 by 40 of the other kinds. ASSERT, because
        // the pixels read next depend on the size.
        ASSERT_EQ(thumb.size(), QSize(32, 32));
        EXPECT_EQ(qAlpha(thumb.pixel(0, 0)), 0) << good;  // the icon's own transparent pixel
        // The alpha byte is masked off on both sides, so only the colours are compared.
        EXPECT_EQ(thumb.pixel(20, 10) & 0xffffff, picture.pixel(20, 10) & 0xffffff) << good;
    }
    const QImage bad = f.thumbnailOf(QStringLiteral("b.ico"));
    EXPECT_EQ(bad.size(), QSize(32, 32));
    EXPECT_TRUE(marked(bad));
}

TEST(CatalogueBuild, NamesThatAreNotUtf8ListAndShowTheirOwnFiles)
{
    // Three names that text with replacement characters would make one: Latin-1 bytes, other
    // Latin-1 bytes, and the replacement character itself.
    CatalogueFixture f;
    const struct {
        QByteArray name;
        QColor colour;
    } files[] = {
        {"caf\xe9.bmp", Qt::red},
        {"caf\xe8.bmp", Qt::blue},
        {"caf\xef\xbf\xbd.bmp", Qt::green},
    };
    for (const auto& file : files)
        writeFile(f.start.file(platform::decodeFileName(file.name)), bmp24(solid(4, 4, file.colour)));
    f.build();

    ASSERT_EQ(f.list.itemCount(), 3);
    for (const auto& file : files)
        EXPECT_EQ(centre(f.thumbnailOf(platform::decodeFileName(file.name))), file.colour.rgb())
            << file.name.toHex().toStdString();
}

// The thumbnails go the catalogue's own way (decoded for the size on the workers, stretched
// there) and still stand upright.
TEST(CatalogueBuild, PhotosStandUprightInTheirThumbnails)
{
    CatalogueFixture f;
    // Orientations 6 and 7 both exchange width and height, so a picture that is upright at 64 by
    // 32 is stored as 32 by 64. A build that ignored the tag would show it on its side.
    const QImage upright = imaging_fixtures::uprightPhoto(64, 32);
    writeFile(f.start.file(QStringLiteral("phone.jpg")), imaging_fixtures::orientedJpeg(upright, 6));
    writeFile(f.start.file(QStringLiteral("scan.tif")), imaging_fixtures::orientedTiff(upright, 7));
    f.build(ImageKind::Jpeg);
    EXPECT_TRUE(imaging_fixtures::showsUprightBlocks(f.thumbnailOf(QStringLiteral("phone.jpg"))));
    f.build(ImageKind::Tiff);
    EXPECT_TRUE(imaging_fixtures::showsUprightBlocks(f.thumbnailOf(QStringLiteral("scan.tif"))));
    // Covers both builds, since the boxes add up over the fixture's life.
    EXPECT_TRUE(f.modal->boxes().empty());
}
