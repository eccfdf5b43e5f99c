/*
 * Checks how an image list turns bitmaps into stored pictures: pixels of the mask colour become
 * transparent, other sizes are cut or padded to the list's own, and a real change of size empties
 * it. Each test builds its own list, adds bitmaps and reads the results back by index, in the
 * order they were added.
 */
#include "platform/image_list.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(ImageList, MaskTakesExactlyTheMaskColour)
{
    ImageList list(3, 1);
    QImage bitmap(3, 1, QImage::Format_RGB32);
    bitmap.setPixel(0, 0, qRgb(255, 255, 255));
    // One step away from white in red alone. It has to stay opaque, so the mask comparison can
    // have no tolerance.
    bitmap.setPixel(1, 0, qRgb(254, 255, 255));
    bitmap.setPixel(2, 0, qRgb(200, 10, 20));
    EXPECT_EQ(list.AddMasked(bitmap, Qt::white), 0);

    const QImage& image = list.image(0);
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    // 0u is a fully transparent pixel. qRgb values carry alpha 255, so the two checks below prove
    // opacity as well as colour.
    EXPECT_EQ(image.pixel(0, 0), 0u);
    EXPECT_EQ(image.pixel(1, 0), qRgb(254, 255, 255));
    EXPECT_EQ(image.pixel(2, 0), qRgb(200, 10, 20));
    EXPECT_FALSE(list.icon(0).isNull());
    // Index 1 is one past the only image and yields a null icon.
    EXPECT_TRUE(list.icon(1).isNull());
}

TEST(ImageList, AnOpaqueBitmapIsStoredAsTheMaskedWayWouldStoreIt)
{
    // Without a pixel of the mask colour an RGB32 bitmap of the list's size goes straight in;
    // the same pixels in another format take the masking path: both must come out alike.
    ImageList list(2, 2);
    QImage bitmap(2, 2, QImage::Format_RGB32);
    bitmap.setPixel(0, 0, qRgb(254, 255, 255));
    bitmap.setPixel(1, 0, qRgb(0, 0, 0));
    bitmap.setPixel(0, 1, qRgb(10, 200, 30));
    bitmap.setPixel(1, 1, qRgb(255, 255, 254));
    list.AddMasked(bitmap, Qt::white);
    list.AddMasked(bitmap.convertToFormat(QImage::Format_ARGB32), Qt::white);
    EXPECT_EQ(list.image(0), list.image(1));
    EXPECT_EQ(list.image(0).format(), list.image(1).format());
    EXPECT_EQ(list.image(0).pixel(1, 1), qRgb(255, 255, 254));
}

TEST(ImageList, OtherSizesAreCutOrPaddedAtTheOrigin)
{
    ImageList list(3, 3);
    QImage small(2, 2, QImage::Format_RGB32);
    small.fill(qRgb(0, 0, 255));
    QImage large(5, 4, QImage::Format_RGB32);
    large.fill(qRgb(0, 128, 0));

    list.AddMasked(small, Qt::white);
    list.AddMasked(large, Qt::white);
    list.AddMasked(QImage(), Qt::white);  // an unreadable file still takes its place
    ASSERT_EQ(list.count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list.image(i).size(), QSize(3, 3));

    // The 2x2 picture covers columns and rows 0 to 1, so column 2 and row 2 are transparent
    // padding.
    EXPECT_EQ(list.image(0).pixel(1, 1), qRgb(0, 0, 255));
    EXPECT_EQ(list.image(0).pixel(2, 0), 0u);
    EXPECT_EQ(list.image(0).pixel(0, 2), 0u);
    EXPECT_EQ(list.image(1).pixel(2, 2), qRgb(0, 128, 0));
    EXPECT_EQ(list.image(2).pixel(1, 1), 0u);
}

TEST(ImageList, NewSizeEmptiesTheList)
{
    ImageList list(32, 32);
    int emitted = 0;
    QObject::connect(&list, &ImageList::sizeChanged, [&] { ++emitted; });
    list.AddIcon(QImage(16, 16, QImage::Format_ARGB32));
    // Setting the size it already has must neither emit the signal nor drop the image.
    list.setHeight(32);
    list.setWidth(32);
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(emitted, 0);

    list.setHeight(40);
    EXPECT_EQ(list.count(), 0);
    list.AddIcon(QImage(16, 16, QImage::Format_ARGB32));
    list.setWidth(50);
    EXPECT_EQ(list.count(), 0);
    // One signal for the height going from 32 to 40 and one for the width going from 32 to 50.
    EXPECT_EQ(emitted, 2);
    list.AddMasked(QImage(1, 1, QImage::Format_RGB32), Qt::white);
    EXPECT_EQ(list.image(0).size(), QSize(50, 40));
}
