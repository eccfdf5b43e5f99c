// The EXIF orientation reader on good and damaged blocks, and a JPEG whose block is damaged.
#include "imaging/codecs/orientation.h"
#include "imaging/codecs/registry.h"
#include "test_images.h"

#include <gtest/gtest.h>

using namespace imaging::codecs;
using namespace codec_fixtures;

namespace {

// An EXIF block with the given directory entries (tag, type, count, value) in either byte order.
struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
};

// Lays out the six signature bytes, then a TIFF header, one directory and its entries. The
// directory bytes always start at TIFF offset 8, so another `ifd` only changes the stored offset
// and makes it point away from them.
QByteArray exif(std::initializer_list<Entry> entries, bool big = true, std::uint32_t ifd = 8)
{
    QByteArray b(big ? "MM" : "II");
    auto u16 = [&](unsigned v) {
        // The `char` cast keeps the low byte. With `v` = 0x0112, big-endian order gives 01 12 and
        // little-endian order gives 12 01.
        b.append(char(big ? v >> 8 : v & 0xff));
        b.append(char(big ? v & 0xff : v >> 8));
    };
    auto u32 = [&](std::uint32_t v) {
        u16(big ? v >> 16 : v & 0xffff);
        u16(big ? v & 0xffff : v >> 16);
    };
    u16(42);
    u32(ifd);
    u16(unsigned(entries.size()));
    for (const Entry& e : entries) {
        u16(e.tag);
        u16(e.type);
        u32(e.count);
        if (e.type == 3) {
            // Written with `u32`, a big-endian 6 would become 00 00 00 06, and a SHORT read from
            // the first two bytes would be 0. This way the field holds 00 06 00 00.
            u16(e.value);  // a SHORT sits at the start of the value field
            u16(0);
        } else {
            u32(e.value);
        }
    }
    // A next-directory offset of zero ends the chain of directories.
    u32(0);
    // The explicit length keeps both NUL bytes; without it the array would stop after the four
    // letters.
    return QByteArray("Exif\0\0", 6) + b;
}

int orientationOf(const QByteArray& block)
{
    return exifOrientation(bytesOf(block));
}

TEST(ExifOrientation, ReadsTheTagInEitherByteOrderAmongOthers)
{
    for (bool big : {true, false})
        for (std::uint32_t value = 1; value <= 8; ++value) {
            // The last entry's value, 100, would be an offset past the end of this 50-byte TIFF
            // part, so the orientation has to come out without that data being there.
            const QByteArray block = exif({{0x010f, 2, 4, 0}, {0x0112, 3, 1, value}, {0x011a, 5, 1, 100}}, big);
            EXPECT_EQ(orientationOf(block), int(value)) << big << " " << value;
        }
    EXPECT_EQ(orientationOf(exif({{0x0112, 4, 1, 6}})), 6);  // stored as a LONG by a few writers
}

TEST(ExifOrientation, AnythingDamagedOrForeignMeansAsStored)
{
    const QByteArray good = exif({{0x0112, 3, 1, 6}});
    // The fallback below is 1, so the undamaged block must first give 6; otherwise a reader that
    // always returned 1 would pass all the cases.
    ASSERT_EQ(orientationOf(good), 6);
    QByteArray wrongMagic = good;
    // Byte 6 starts the TIFF part: two bytes of byte order, then 42 as 00 2A. Index 6 + 3 is its
    // low byte.
    wrongMagic[6 + 3] = 43;
    QByteArray wrongOrder = good;
    wrongOrder[6] = 'X';
    // `good` has 32 bytes: 6 signature, 8 header, 2 count, 12 entry, 4 next offset. Cutting 10
    // leaves 22, which ends six bytes into the entry. The offset 0xfffffff0 is there for bounds
    // sums: adding 16 to it in 32 bits gives 0.
    const struct {
        const char* name;
        QByteArray block;
    } cases[] = {
        {"empty", QByteArray()},
        {"signature only", QByteArray("Exif\0\0", 6)},
        {"XMP, not EXIF", QByteArray("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 42)},
        {"not 42", wrongMagic},
        {"no byte order", wrongOrder},
        {"directory past the end", exif({{0x0112, 3, 1, 6}}, true, 4000)},
        {"directory offset near 4 GiB", exif({{0x0112, 3, 1, 6}}, false, 0xfffffff0u)},
        {"entry cut short", good.left(good.size() - 10)},
        {"more entries claimed than there are", [&] {
             QByteArray b = exif({{0x0110, 2, 1, 0}});
             // Offset 8 of the TIFF part holds the entry count. It now claims 65535 entries where
             // one exists, and that one is not the orientation, so the search runs on to the end
             // of the block.
             b[6 + 8] = char(0xff);
             b[6 + 9] = char(0xff);
             return b;
         }()},
        {"value 0", exif({{0x0112, 3, 1, 0}})},
        {"value 9", exif({{0x0112, 3, 1, 9}})},
        {"value 65535", exif({{0x0112, 3, 1, 65535}})},
        {"no count", exif({{0x0112, 3, 0, 6}})},
        {"a text, not a number", exif({{0x0112, 2, 1, 6}})},
        {"no orientation tag", exif({{0x0110, 2, 4, 0}})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(orientationOf(c.block), 1) << c.name;
}

// A damaged block costs nothing but the orientation; the first EXIF block counts, later ones
// (and XMP in APP1) do not.
TEST(ExifOrientation, JpegWithADamagedBlockStillDecodesAsStored)
{
    // The sides differ, so a quarter turn shows in the size alone.
    const QImage picture = painted(32, 16);
    QByteArray plain;
    EncodeOptions fine;
    fine.jpegQuality = 95;
    ASSERT_TRUE(jpegCodec().encode(picture, plain, fine).ok);
    // Inserts the segment right after the two-byte start marker, so with nested calls the
    // outermost payload comes first in the file.
    auto withApp1 = [](const QByteArray& jpeg, const QByteArray& payload) {
        QByteArray segment("\xff\xe1", 2);
        // The segment length is big-endian and counts its own two bytes: a 20-byte payload is
        // stored as 00 16.
        segment.append(char((payload.size() + 2) >> 8));
        segment.append(char((payload.size() + 2) & 0xff));
        return jpeg.left(2) + segment + payload + jpeg.mid(2);
    };
    const QByteArray damaged = withApp1(plain, exif({{0x0112, 3, 1, 6}}).left(20));
    // The order in the file is XMP, orientation 6, orientation 3. Orientation 3 is a half turn and
    // would keep 32x16, so the size 16x32 expected below shows that 6 was used.
    const QByteArray xmpThenTwo = withApp1(withApp1(withApp1(plain, exif({{0x0112, 3, 1, 3}})), exif({{0x0112, 3, 1, 6}})),
                                           QByteArray("http://ns.adobe.com/xap/1.0/\0", 29));
    const DecodeResult asStored = jpegCodec().decode(bytesOf(damaged), {});
    ASSERT_TRUE(asStored.ok) << asStored.error.toStdString();
    EXPECT_EQ(asStored.image.size(), QSize(32, 16));
    EXPECT_LT(meanError(asStored.image, picture), 6.0);

    const DecodeResult turned = jpegCodec().decode(bytesOf(xmpThenTwo), {});
    ASSERT_TRUE(turned.ok);
    EXPECT_EQ(turned.image.size(), QSize(16, 32));
    EXPECT_LT(meanError(turned.image, picture.transformed(QTransform().rotate(90))), 6.0);
}

// What our writers make needs no turning: JPEG carries no EXIF block, TIFF says top-left.
TEST(ExifOrientation, OurWritersRecordNoTurn)
{
    const QImage picture = painted(9, 5);
    QByteArray jpeg, tiff;
    ASSERT_TRUE(jpegCodec().encode(picture, jpeg, {}).ok);
    ASSERT_TRUE(tiffCodec().encode(picture, tiff, {}).ok);
    EXPECT_FALSE(jpeg.contains(QByteArray("Exif\0\0", 6)));
    // JPEG scan data puts 00 after a coded FF byte, so compressed pixels cannot produce this pair
    // by chance.
    EXPECT_FALSE(jpeg.contains(QByteArray("\xff\xe1", 2)));
    const DecodeResult back = tiffCodec().decode(bytesOf(tiff), {});
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(differingPixels(back.image, picture), 0);
}

} // namespace
