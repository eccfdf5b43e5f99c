// Paper shows a photo's colours: a picture whose profile swaps red and green, printed alone and
// on a sheet of thumbnails, reaches the PDF as the engine's sRGB (its red block green).
#include "view_print/print_fixture.h"

#include "support/colour_photos.h"

#include <gtest/gtest.h>

using namespace print_testing;
using namespace testing_support;

TEST(ColourPrinting, AProfiledPictureIsPrintedInSrgbAloneAndOnASheet)
{
    const QByteArray swapped = colour_photos::ref::swappedRedGreen();
    const QImage picture = solid(40, 40, Qt::red);
    const QRgb green = colour_photos::ref::toSrgb(solid(1, 1, Qt::red), swapped).pixel(0, 0);
    ASSERT_GT(qGreen(green), 200);
    const struct {
        const char* name;
        void (TForm1::*command)();
    } cases[] = {{"image", &TForm1::Print2Click}, {"sheet", &TForm1::PrintButtonClick}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrintFixture p;
        p.file(QStringLiteral("swapped.png"), colour_photos::photoFile(colour_photos::Format::Png, picture, swapped));
        p.file(QStringLiteral("plain.png"), colour_photos::photoFile(colour_photos::Format::Png, picture, QByteArray()));
        p.build(ImageKind::Png);
        // The items stand in the order the folder lists the files.
        const int swappedItem = p.form().ListView1->caption(0) == QLatin1String("swapped.png") ? 0 : 1;
        p.select({swappedItem});  // a sheet prints both
        p.print(c.command, QSize(1000, 1000));
        EXPECT_TRUE(p.f.modal().boxes().empty());
        ASSERT_EQ(pdfPageCount(p.pdf), 1);
        const QImage page = pdfPage(p.pdf, 1);
        const bool sheet = c.command == &TForm1::PrintButtonClick;
        // The single print is three device pixels a pixel from the corner; the sheet's cells
        // are 120 pixels at a pitch of 220.
        const QPoint swappedAt = sheet ? QPoint(220 * swappedItem + 60, 60) : QPoint(60, 60);
        EXPECT_TRUE(nearColour(page.pixel(swappedAt), green)) << std::hex << page.pixel(swappedAt);
        const QPoint plainAt(220 * (1 - swappedItem) + 60, 60);
        if (sheet) {
            EXPECT_TRUE(nearColour(page.pixel(plainAt), qRgb(255, 0, 0))) << std::hex << page.pixel(plainAt);
        }
    }
}
