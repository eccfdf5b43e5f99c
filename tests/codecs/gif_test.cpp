// The GIF reader against files written by giflib here (interlaced, transparent, offset frames,
// local maps, 87a, missing maps), damage, and the writer's colour maps and round trips.
#include "imaging/codecs/codec.h"
#include "imaging/codecs/registry.h"
#include "test_images.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include <gif_lib.h>

using namespace imaging::codecs;
using namespace codec_fixtures;

namespace {

// Decodes with default options. Tests that need their own pixel limit call gifCodec() directly
// instead.
DecodeResult decode(const QByteArray& file)
{
    return gifCodec().decode(bytesOf(file), {});
}

const QRgb kGlobal[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0)};
const QRgb kLocal[4] = {qRgb(10, 20, 30), qRgb(40, 50, 60), qRgb(70, 80, 90), qRgb(100, 110, 120)};

// One file for makeGif() to write, filled by position in kReadCases, so a new field belongs at the
// end. The defaults describe a 12 x 10 frame that exactly covers its screen and uses the global
// map.
struct GifLayout {
    const char* name;
    int screenW = 12, screenH = 10;
    int left = 0, top = 0, width = 12, height = 10;
    bool interlaced = false;
    // -1 means no transparent index and writes no extension; 0 is a real index.
    int transparent = -1;   // index, written in a graphic control extension
    bool localMap = false;  // the frame's own map instead of the global one
    bool gif87 = false;
};

// The pattern shared by makeGif() and the expected pictures, so both sides agree without storing
// pixels. It takes only the values 0 to 3, matching the four-entry maps: at (11, 9) it is (11 + 27
// + 99) % 4 = 1.
int indexAt(int x, int y) { return (x + 3 * y + x * y) % 4; }

// A read cursor over bytes it does not own. giflib gets its address as UserData, so both the
// cursor and the bytes must outlive the GifFileType.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
};

// giflib's input callback. At the end of the data it copies only what is left and returns that
// smaller count, which is how giflib learns that the file stops there.
int readFrom(GifFileType* gif, GifByteType* out, int n)
{
    auto* in = static_cast<Input*>(gif->UserData);
    const std::size_t count = std::min(std::size_t(n), in->size - in->pos);
    std::memcpy(out, in->data + in->pos, count);
    in->pos += count;
    return int(count);
}

// giflib's output callback: UserData is the QByteArray given to EGifOpen(). Returning n reports
// the whole write as done.
int appendOut(GifFileType* gif, const GifByteType* data, int n)
{
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), n);
    return n;
}

// GifMakeMapObject() copies the colours, so the local array may go out of scope. It wants a power
// of two as the count, and the caller must free the result with GifFreeMapObject().
ColorMapObject* mapOf(const QRgb (&colours)[4])
{
    GifColorType c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = {GifByteType(qRed(colours[i])), GifByteType(qGreen(colours[i])), GifByteType(qBlue(colours[i]))};
    return GifMakeMapObject(4, c);
}

// Writes the file in the order the format demands: screen descriptor, optional graphic control
// extension, image descriptor, rows. The first failure clears ok and skips the later writes, yet
// the handle and both maps are still released, and the caller gets an empty array.
QByteArray makeGif(const GifLayout& s)
{
    QByteArray out;
    int err = 0;
    GifFileType* gif = EGifOpen(&out, appendOut, &err);
    // The version goes into the signature, the first bytes written, so it has to be chosen before
    // the screen descriptor is put.
    EGifSetGifVersion(gif, !s.gif87);
    ColorMapObject* global = mapOf(kGlobal);
    ColorMapObject* local = mapOf(kLocal);
    bool ok = EGifPutScreenDesc(gif, s.screenW, s.screenH, 2, 0, global) == GIF_OK;
    // A graphic control extension applies to the image that follows it, so it must precede the
    // image descriptor.
    if (ok && s.transparent >= 0) {
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, s.transparent};
        GifByteType ext[4];
        const size_t n = EGifGCBToExtension(&gcb, ext);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), ext) == GIF_OK;
    }
    // A null map makes the frame fall back to the global one.
    ok = ok && EGifPutImageDesc(gif, s.left, s.top, s.width, s.height, s.interlaced, s.localMap ? local : nullptr) == GIF_OK;
    // An interlaced frame is stored in pass order: giflib writes the rows as given.
    std::vector<int> order;
    if (s.interlaced) {
        // The four interlace passes as first row and step. For height 10 the order is 0, 8, then
        // 4, then 2, 6, then 1, 3, 5, 7, 9.
        for (auto [start, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
            for (int y = start; y < s.height; y += step)
                order.push_back(y);
    } else {
        for (int y = 0; y < s.height; ++y)
            order.push_back(y);
    }
    for (int y : order) {
        std::vector<GifPixelType> row(std::size_t(s.width));
        for (int x = 0; x < s.width; ++x)
            row[std::size_t(x)] = GifPixelType(indexAt(x, y));
        ok = ok && EGifPutLine(gif, row.data(), s.width) == GIF_OK;
    }
    // Closing writes the trailer and frees the handle, so the output is complete only from here
    // on. giflib holds its own copies of the maps, which is why ours are freed separately.
    EGifCloseFile(gif, &err);
    GifFreeMapObject(global);
    GifFreeMapObject(local);
    return ok ? out : QByteArray();
}

class GifRead : public testing::TestWithParam<GifLayout> {};

TEST_P(GifRead, PlacesTheFirstFrameOnTheScreen)
{
    const GifLayout& s = GetParam();
    const QByteArray file = makeGif(s);
    ASSERT_FALSE(file.isEmpty());
    ASSERT_EQ(file.left(6), QByteArray(s.gif87 ? "GIF87a" : "GIF89a"));
    const DecodeResult r = decode(file);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    ASSERT_EQ(r.image.size(), QSize(s.screenW, s.screenH));
    // Only a frame that fills the screen and has no transparent index can come back as RGB32;
    // otherwise some pixels may be left unpainted and the image needs alpha.
    const bool covers = s.left == 0 && s.top == 0 && s.width == s.screenW && s.height == s.screenH;
    EXPECT_EQ(r.image.format(), covers && s.transparent < 0 ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    QImage want(s.screenW, s.screenH, QImage::Format_ARGB32);
    want.fill(0);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const int i = indexAt(x, y);
            // With transparent at -1 the comparison can't match, as indices start at 0. Screen
            // pixels outside the frame keep the 0 from fill().
            want.setPixel(s.left + x, s.top + y, i == s.transparent ? 0 : (s.localMap ? kLocal : kGlobal)[i]);
        }
    EXPECT_EQ(differingPixels(r.image, want), 0);
}

// The tall case has 37 rows, not a multiple of 8, so the interlace passes have unequal lengths: 5,
// 5, 9 and 18 rows.
const GifLayout kReadCases[] = {
    {"plain"},
    {"interlaced", 12, 10, 0, 0, 12, 10, true},
    {"interlaced_tall", 5, 37, 0, 0, 5, 37, true},
    {"transparent", 12, 10, 0, 0, 12, 10, false, 2},
    {"offset_frame", 20, 16, 5, 3, 12, 10},
    {"offset_interlaced_transparent_local", 20, 16, 5, 3, 12, 10, true, 0, true},
    {"gif87a", 12, 10, 0, 0, 12, 10, false, -1, false, true},
};

INSTANTIATE_TEST_SUITE_P(Variants, GifRead, testing::ValuesIn(kReadCases),
                         [](const testing::TestParamInfo<GifLayout>& info) { return std::string(info.param.name); });

TEST(GifRead, FrameLargerThanTheDeclaredScreenIsKeptWhole)
{
    GifLayout s;
    s.screenW = 4;
    s.screenH = 4;
    s.left = 2;
    s.top = 1;
    const DecodeResult r = decode(makeGif(s));
    ASSERT_TRUE(r.ok);
    // The canvas grows to the frame's far corner: 2 + 12 wide and 1 + 10 high.
    EXPECT_EQ(r.image.size(), QSize(14, 11));
    EXPECT_EQ(r.image.pixel(2 + 11, 1 + 9), kGlobal[indexAt(11, 9)]);
}

// The picture makeGif() draws for a layout, on its screen.
QImage expectedPicture(const GifLayout& s, int left, int top, QSize canvas)
{
    QImage want(canvas, QImage::Format_ARGB32);
    want.fill(0);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            want.setPixel(left + x, top + y, kGlobal[indexAt(x, y)]);
    return want;
}

TEST(GifRead, AScreenBeyondThePixelLimitGivesTheFrameAlone)
{
    const GifLayout frame{"offset", 40, 25, 5, 3, 12, 10};
    const QByteArray file = makeGif(frame);
    DecodeOptions options;
    // Exactly the screen's 1000 pixels: the limit is inclusive, so the whole screen is still
    // returned.
    options.maxPixels = 40 * 25;
    const DecodeResult within = gifCodec().decode(bytesOf(file), options);
    ASSERT_TRUE(within.ok) << within.error.toStdString();
    EXPECT_EQ(differingPixels(within.image, expectedPicture(frame, 5, 3, QSize(40, 25))), 0);

    // One pixel less and the 40 x 25 screen no longer fits, but the 120-pixel frame does. It then
    // loses its offset, covers the whole image and so comes back as RGB32, and fileSize reports
    // the frame rather than the screen.
    options.maxPixels = 40 * 25 - 1;
    const DecodeResult beyond = gifCodec().decode(bytesOf(file), options);
    ASSERT_TRUE(beyond.ok) << beyond.error.toStdString();
    EXPECT_EQ(beyond.fileSize, QSize(12, 10));
    EXPECT_EQ(beyond.image.format(), QImage::Format_RGB32);
    EXPECT_EQ(differingPixels(beyond.image, expectedPicture(frame, 0, 0, QSize(12, 10))), 0);

    // The largest screen a GIF can declare, at the real limit.
    QByteArray huge = file;
    // Bytes 6 to 9 are the screen's width and height, two bytes each, so this declares 65535 x
    // 65535.
    huge[6] = huge[7] = huge[8] = huge[9] = char(0xff);
    const DecodeResult screen = gifCodec().decode(bytesOf(huge), {});
    ASSERT_TRUE(screen.ok) << screen.error.toStdString();
    EXPECT_EQ(screen.image.size(), QSize(12, 10));

    options.maxPixels = 12 * 10 - 1;  // the frame itself too large: refused
    const DecodeResult neither = gifCodec().decode(bytesOf(file), options);
    EXPECT_FALSE(neither.ok);
    EXPECT_TRUE(neither.image.isNull());
}

// Files whose first frame is all there but which giflib's whole-file read refuses: the
// decoder reads only up to that frame and closes its data where the file ends.
TEST(GifRead, AWholeFirstFrameIsKeptWhateverFollowsIt)
{
    const GifLayout plain{"plain"};
    const QByteArray file = makeGif(plain);
    // The cases below cut the file by position, so the last two bytes must be the empty block that
    // closes the frame's data and the trailer.
    ASSERT_TRUE(file.endsWith(QByteArray("\0;", 2)));
    const QByteArray body = file.left(file.size() - 2);  // up to the frame's last data block
    QByteArray secondFrame = file.left(file.size() - 1);
    // A 16 x 16 image descriptor with code size 2 and a data block that announces 5 bytes but
    // holds 4. The explicit length 16 is needed because the literal contains zero bytes.
    secondFrame += QByteArray(",\0\0\0\0\x10\0\x10\0\0\x02\x05garb", 16);  // cut inside its data
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"no trailer", file.left(file.size() - 1)},
        {"no closing empty block before the trailer", body + ";"},
        {"the file ends with the last data block", body},
        {"a damaged second frame", secondFrame},
        {"junk instead of the trailer", file.left(file.size() - 1) + "this is not GIF"},
    };
    // Each case first proves that DGifSlurp() fails on the bytes; otherwise the decode that
    // follows would show nothing about stopping after the first frame.
    for (const auto& c : cases) {
        Input in{reinterpret_cast<const std::uint8_t*>(c.bytes.constData()), std::size_t(c.bytes.size())};
        int err = 0;
        GifFileType* whole = DGifOpen(&in, readFrom, &err);
        ASSERT_NE(whole, nullptr) << c.name;
        EXPECT_EQ(DGifSlurp(whole), GIF_ERROR) << c.name;
        DGifCloseFile(whole, &err);

        const DecodeResult r = decode(c.bytes);
        ASSERT_TRUE(r.ok) << c.name << ": " << r.error.toStdString();
        EXPECT_EQ(differingPixels(r.image, expectedPicture(plain, 0, 0, QSize(12, 10))), 0) << c.name;
    }
}

// Removes the global map from a file written with one, leaving a frame with no map at all.
QByteArray withoutMap(QByteArray file)
{
    // The low three bits of the flags at byte 10 give the map size as 2 << n; the map starts at
    // byte 13, after the signature and screen descriptor. For makeGif() files n is 1: four
    // entries, 12 bytes.
    const int entries = 2 << (std::uint8_t(file[10]) & 7);
    file.remove(13, 3 * entries);
    // Clears the map flag, the sort flag and the size bits, keeping only the colour resolution.
    // Left set, the map flag would make a reader take frame bytes for colours.
    file[10] = char(std::uint8_t(file[10]) & 0x70);
    return file;
}

// Keeps only the first two entries of the global map: indices 2 and 3 then point past it.
QByteArray withShortMap(QByteArray file)
{
    // Entries 2 and 3 take the last 6 of the map's 12 bytes. Size bits of 0 then declare 2 << 0 =
    // 2 entries, while the pixel data still uses indices 0 to 3.
    file.remove(13 + 6, 6);
    file[10] = char((std::uint8_t(file[10]) & 0xf8) | 0);
    return file;
}

TEST(GifRead, MissingOrShortColourMapsStayInBounds)
{
    const QByteArray file = makeGif({"plain"});
    const DecodeResult none = decode(withoutMap(file));
    ASSERT_TRUE(none.ok) << none.error.toStdString();
    // A grey ramp over the indices used: 0 black, the highest (3) white.
    EXPECT_EQ(none.image.pixel(0, 0), qRgb(0, 0, 0));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x)
            if (indexAt(x, y) == 3) {
                EXPECT_EQ(none.image.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
            }

    const DecodeResult shortMap = decode(withShortMap(file));
    ASSERT_TRUE(shortMap.ok) << shortMap.error.toStdString();
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) {
            const int i = indexAt(x, y);
            // Indices past the end of the map are drawn black.
            EXPECT_EQ(shortMap.image.pixel(x, y), i < 2 ? kGlobal[i] : qRgb(0, 0, 0)) << x << "," << y;
        }
}

// ---- minimum code sizes above 8 ----

namespace wide {

// GIF's LZW, written here so that any minimum code size can be made: codes from minCodeSize + 1
// bits up to 12, a clear code first and, unless the table is to be left full, whenever it fills.
QByteArray lzw(const std::vector<int>& pixels, int minCodeSize, bool clearWhenFull)
{
    // Needs at least one pixel, each below 1 << minCodeSize, and a minCodeSize of at most 11, so
    // that the first width stays within 12 bits.
    QByteArray bytes;
    std::uint32_t bits = 0;
    int count = 0;
    // Packs codes low bit first. Fewer than 8 bits are left over between calls, so a 12-bit code
    // brings the total to at most 19 and fits the 32-bit buffer.
    auto put = [&](int code, int width) {
        bits |= std::uint32_t(code) << count;
        count += width;
        while (count >= 8) {
            bytes.append(char(bits & 0xff));
            bits >>= 8;
            count -= 8;
        }
    };
    // The clear code follows the literals, the end code is clear + 1 and the first free code clear
    // + 2. For a minimum size of 9 these are 512, 513 and 514, and codes start 10 bits wide.
    const int clear = 1 << minCodeSize;
    int width = minCodeSize + 1, next = clear + 2;
    std::map<std::pair<int, int>, int> table;
    put(clear, width);
    int prefix = pixels[0];
    for (std::size_t i = 1; i < pixels.size(); ++i) {
        // Keeps extending the current run while the table knows it; a code is put out only when
        // the next pixel breaks the match.
        const auto found = table.find({prefix, pixels[i]});
        if (found != table.end()) {
            prefix = found->second;
            continue;
        }
        put(prefix, width);
        if (next < 4096) {
            table[{prefix, pixels[i]}] = next++;
            // Grows only once the code 1 << width has been assigned, as that is the first one
            // needing another bit. With a minimum size of 2, width goes from 3 to 4 after code 8
            // is stored, not after 7. The reader is one entry behind, so changing this test would
            // put the two out of step.
            if (next > (1 << width) && width < 12)
                ++width;
        } else if (clearWhenFull) {
            // The clear code still goes out at the old width; only after it do the table, the next
            // code and the width start again. Without clearing, the full table stays in use at 12
            // bits.
            put(clear, width);
            table.clear();
            next = clear + 2;
            width = minCodeSize + 1;
        }
        // The pixel that broke the match has not been written yet, so it starts the next run.
        prefix = pixels[i];
    }
    put(prefix, width);
    put(clear + 1, width);
    // Pads the last byte with zero bits.
    if (count > 0)
        bytes.append(char(bits & 0xff));
    return bytes;
}

// Red equals the index, so no two of the 256 map entries are alike and a wrong index always shows.
QRgb mapColour(int i) { return qRgb(i, 255 - i, (i * 7) & 0xff); }

// A frame for file() to write. maxIndex must stay below 1 << minCodeSize, or a pixel would collide
// with the clear and end codes; it may exceed 255 although the maps have 256 entries.
struct Frame {
    int width = 61, height = 47;
    int minCodeSize = 9;
    int maxIndex = 511;
    bool interlaced = false;
    bool clearWhenFull = true;
    bool localMap = false;
    int transparent = -1;
};

// The index of pixel (x, y): noise in the upper half, short runs below (which give the codes
// that are not yet in the table when they come).
int indexAt(const Frame& f, int x, int y)
{
    if (y < f.height / 2)
        return int((std::uint32_t(x * 7919 + y * 104729) * 2654435761u >> 13) % std::uint32_t(f.maxIndex + 1));
    // Runs of five equal pixels, shifted by one index per row: x = 12, y = 30 gives 2 + 30 = 32.
    return (x / 5 + y) % (f.maxIndex + 1);
}

QByteArray file(const Frame& f)
{
    QByteArray b("GIF89a");
    auto le16 = [&b](int v) {
        b.append(char(v & 0xff));
        b.append(char(v >> 8));
    };
    le16(f.width);
    le16(f.height);
    b.append(char(f.localMap ? 0x70 : 0xf7));  // a global map of 256 entries unless the frame has its own
    b.append(char(0));
    b.append(char(0));
    auto map = [&b] {
        for (int i = 0; i < 256; ++i) {
            const QRgb c = mapColour(i);
            b.append(char(qRed(c)));
            b.append(char(qGreen(c)));
            b.append(char(qBlue(c)));
        }
    };
    if (!f.localMap)
        map();
    // Only the transparency flag is set and the delay is 0; the index and the block's terminator
    // follow. The length 6 keeps the zero bytes in the literal.
    if (f.transparent >= 0)
        b.append(QByteArray("\x21\xf9\x04\x01\x00\x00", 6) + char(f.transparent) + char(0));
    b.append(',');
    le16(0);
    le16(0);
    le16(f.width);
    le16(f.height);
    // 0x40 marks interlacing; 0x87 announces a local map with 2 << 7 = 256 entries, which must
    // come right after this byte.
    b.append(char((f.interlaced ? 0x40 : 0) | (f.localMap ? 0x87 : 0)));
    if (f.localMap)
        map();
    b.append(char(f.minCodeSize));
    std::vector<int> pixels;
    std::vector<int> rows;
    for (int y = 0; y < f.height; ++y)
        rows.push_back(y);
    if (f.interlaced) {
        rows.clear();
        for (auto [start, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
            for (int y = start; y < f.height; y += step)
                rows.push_back(y);
    }
    for (int y : rows)
        for (int x = 0; x < f.width; ++x)
            pixels.push_back(indexAt(f, x, y));
    const QByteArray data = lzw(pixels, f.minCodeSize, f.clearWhenFull);
    // A block's length is a single byte, so the data is split at 255: 600 bytes become blocks of
    // 255, 255 and 90. The zero length after the loop ends the data.
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        b.append(char(block.size()));
        b.append(block);
    }
    b.append(char(0));
    b.append(';');
    return b;
}

QImage expected(const Frame& f)
{
    QImage want(f.width, f.height, QImage::Format_ARGB32);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const int i = indexAt(f, x, y);
            // The transparent index is tested first, then indices beyond the 256 map entries
            // become black. Every pixel is set, so the image needs no fill.
            want.setPixel(x, y, i == f.transparent ? 0 : i < 256 ? mapColour(i) : qRgb(0, 0, 0));
        }
    return want;
}

// Whether giflib itself takes the frame's descriptor.
bool giflibTakes(const QByteArray& bytes)
{
    Input in{reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())};
    int err = 0;
    GifFileType* gif = DGifOpen(&in, readFrom, &err);
    if (!gif)
        return false;
    GifRecordType type;
    // Looks at the first record only: a frame with a graphic control extension before it gives
    // false whatever its code size. DGifGetImageDesc() also reads the code size, which is where
    // giflib turns down values above 8.
    const bool takes = DGifGetRecordType(gif, &type) == GIF_OK && type == IMAGE_DESC_RECORD_TYPE &&
                       DGifGetImageDesc(gif) == GIF_OK;
    DGifCloseFile(gif, &err);
    return takes;
}

} // namespace wide

TEST(GifRead, MinimumCodeSizesUpTo11AreReadByOurOwnLzwReader)
{
    const struct {
        const char* name;
        wide::Frame frame;
    } cases[] = {
        // 2 and 8 are giflib's: they show that the files made here are right.
        {"2, giflib's", {61, 47, 2, 3}},
        {"8, giflib's", {61, 47, 8, 255}},
        {"9", {61, 47, 9, 511}},
        {"10, interlaced", {61, 47, 10, 1023, true}},
        {"11, a table that fills and is cleared", {150, 80, 11, 2047}},
        {"11, a table left full", {150, 80, 11, 2047, false, false}},
        {"9, the frame's own map and a transparent index", {30, 20, 9, 300, false, true, true, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray file = wide::file(c.frame);
        // Shows that the sizes above 8 really can't be read through giflib, so their decoding
        // below must come from elsewhere.
        EXPECT_EQ(wide::giflibTakes(file), c.frame.minCodeSize <= 8);
        const DecodeResult r = decode(file);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.image.format(), c.frame.transparent < 0 ? QImage::Format_RGB32 : QImage::Format_ARGB32);
        EXPECT_EQ(differingPixels(r.image, wide::expected(c.frame)), 0);
    }
}

TEST(GifDamaged, AWideCodeFrameCutOrCorruptKeepsItsWholeRowsAndCodeSize12IsRefused)
{
    const wide::Frame frame{61, 47, 11, 2047};
    const QByteArray file = wide::file(frame);
    // Signature and screen descriptor 13, global map 768, image descriptor 10, code size 1: offset
    // 792. The byte before it is the code size, checked next.
    const qsizetype data = 13 + 768 + 10 + 1;  // the first data block's length
    ASSERT_EQ(std::uint8_t(file[data - 1]), 11);

    // 12 rows of 61 codes at 12 bits are 1098 bytes. The noise in the upper rows gives the table
    // few matches, so this reaches about row twelve.
    const DecodeResult cut = decode(file.left(data + 1 + 12 * 61 * 12 / 8));  // about twelve rows of codes
    EXPECT_FALSE(cut.ok);
    EXPECT_FALSE(cut.error.isEmpty());
    ASSERT_EQ(cut.image.size(), QSize(61, 47));
    const QImage want = wide::expected(frame);
    // Compares 8 rows rather than 12, leaving slack for the block length bytes inside the cut.
    EXPECT_EQ(differingPixels(cut.image.copy(0, 0, 61, 8), want.copy(0, 0, 61, 8)), 0);
    EXPECT_EQ(qAlpha(cut.image.pixel(30, 46)), 0) << "rows not decoded stay transparent";

    // A code far beyond the table right after the clear code.
    QByteArray corrupt = file;
    // Codes are 12 bits wide and packed low bit first, so these two bytes turn the first two codes
    // into 0xF00 and 0xFFF, while only codes up to 2049 exist at the start.
    corrupt[data + 2] = char(0xff);
    corrupt[data + 3] = char(0xff);
    const DecodeResult bad = decode(corrupt);
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.image.size(), QSize(61, 47));

    QByteArray twelve = file;
    // A minimum size of 12 would need codes of 13 bits, over the format's limit of 12, so no image
    // is made at all.
    twelve[data - 1] = char(12);
    const DecodeResult refused = decode(twelve);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.image.isNull());
    EXPECT_FALSE(refused.error.isEmpty());
}

// ---- damage ----

TEST(GifDamaged, FailsWithoutCrashing)
{
    QByteArray file;
    ASSERT_TRUE(gifCodec().encode(noisy(80, 60), file, {}).ok);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"signature only", file.left(6)},
        {"inside the colour map", file.left(100)},
        {"before the image", file.left(13 + 768)},
        {"no image, only the trailer", file.left(13 + 768) + QByteArray(";")},
        {"not a GIF", QByteArray("BM this is not a GIF file at all")},
    };
    // None of these inputs reaches an image descriptor, so there are no rows to keep: each must
    // give a failure with a message.
    for (const auto& c : cases) {
        const DecodeResult r = decode(c.bytes);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_FALSE(r.error.isEmpty()) << c.name;
    }
}

TEST(GifDamaged, FrameClaimingMorePixelsThanTheDataCanHoldIsNotAllocated)
{
    GifLayout s;
    QByteArray file = makeGif(s);
    // Screen and frame both say 16000 x 16000; the data stays a few bytes.
    const int desc = 13 + 12 + 1;  // header, 4-entry map, the ',' of the image descriptor
    ASSERT_EQ(file[desc - 1], ',');
    // Screen width and height sit at 6 and 8; the frame's follow its left and top, at desc + 4 and
    // desc + 6. 16000 is 0x3E80, stored as 0x80, 0x3E.
    for (int at : {6, 8, desc + 4, desc + 6}) {
        file[at] = char(16000 & 0xff);
        file[at + 1] = char(16000 >> 8);
    }
    const DecodeResult r = decode(file);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.image.isNull());
    // The claimed size is still reported, although no image was allocated for it.
    EXPECT_EQ(r.fileSize, QSize(16000, 16000));
}

TEST(GifDamaged, TruncationKeepsTheRowsRead)
{
    const QImage picture = fewColours(100, 100, 256);
    QByteArray file;
    ASSERT_TRUE(gifCodec().encode(picture, file, {}).ok);
    // Half the file holds well over the ten rows compared below but not the last one, which must
    // stay transparent. With 256 colours the encoding is lossless, so the rows can be compared
    // exactly.
    const DecodeResult r = decode(file.left(file.size() / 2));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
    ASSERT_EQ(r.image.size(), picture.size());
    EXPECT_EQ(differingPixels(r.image.copy(0, 0, 100, 10), picture.copy(0, 0, 100, 10)), 0);
    EXPECT_EQ(qAlpha(r.image.pixel(50, 99)), 0);
}

// ---- writing ----

int globalMapEntries(const QByteArray& file)
{
    // Bit 7 says whether there is a global map, the low three bits its size: 0xF7 gives 2 << 7 =
    // 256, and a clear flag gives 0.
    const std::uint8_t flags = std::uint8_t(file[10]);
    return (flags & 0x80) ? 2 << (flags & 7) : 0;
}

TEST(GifWrite, RoundTripsWithAtMost256Colours)
{
    // mapEntries is the colour count rounded up to a power of two, as GIF maps allow no other
    // size: five colours take 8 entries. Pictures with more colours than the depth allows fill the
    // map and are held to a mean error instead, looser with dithering, which trades accuracy per
    // pixel for smoother areas.
    const struct {
        const char* name;
        QImage picture;
        int bits;
        bool dither;
        int mapEntries;
        double maxError;  // 0: lossless
    } cases[] = {
        {"two colours", fewColours(33, 21, 2), 8, true, 2, 0},
        {"exactly 256", fewColours(33, 21, 256), 8, false, 256, 0},
        {"exactly 256 at 24 bits", fewColours(33, 21, 256), 24, true, 256, 0},
        {"five at 4 bits", fewColours(33, 21, 5), 4, false, 8, 0},
        {"sixteen at 4 bits", fewColours(33, 21, 16), 4, true, 16, 0},
        {"many, median cut", painted(64, 48), 8, false, 256, 10},
        {"many, dithered", painted(64, 48), 8, true, 256, 16},
        {"many at 4 bits", painted(64, 48), 4, false, 16, 40},
    };
    for (const auto& c : cases) {
        EncodeOptions options;
        options.bitsPerPixel = c.bits;
        options.dither = c.dither;
        QByteArray file;
        const EncodeResult e = gifCodec().encode(c.picture, file, options);
        ASSERT_TRUE(e.ok) << c.name << ": " << e.error.toStdString();
        EXPECT_EQ(file.left(6), QByteArray("GIF89a")) << c.name;
        EXPECT_EQ(globalMapEntries(file), c.mapEntries) << c.name;
        const DecodeResult r = decode(file);
        ASSERT_TRUE(r.ok) << c.name;
        EXPECT_EQ(r.image.format(), QImage::Format_RGB32) << c.name;
        if (c.maxError == 0) {
            EXPECT_EQ(differingPixels(r.image, c.picture), 0) << c.name;
        } else {
            EXPECT_LT(meanError(r.image, c.picture), c.maxError) << c.name;
        }
        const QString seen = sizeSeenByImageMagick(file, QStringLiteral("gif"));
        // The result "skip" stands for no outside reading of the file, so only a real answer is
        // compared.
        if (seen != QStringLiteral("skip")) {
            EXPECT_EQ(seen, QStringLiteral("%1x%2").arg(c.picture.width()).arg(c.picture.height())) << c.name;
        }
    }
}

TEST(GifWrite, TransparencyIsFlattenedOverWhite)
{
    QImage picture(2, 1, QImage::Format_ARGB32);
    // Fully transparent black: dropping the alpha without blending would give black instead of
    // white.
    picture.setPixel(0, 0, qRgba(0, 0, 0, 0));
    picture.setPixel(1, 0, qRgba(0, 0, 255, 255));
    QByteArray file;
    ASSERT_TRUE(gifCodec().encode(picture, file, {}).ok);
    const DecodeResult r = decode(file);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.image.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(r.image.pixel(1, 0), qRgb(0, 0, 255));
}

TEST(GifWrite, PicturesBeyondGifsSizeFieldsFail)
{
    QByteArray file;
    EXPECT_FALSE(gifCodec().encode(QImage(), file, {}).ok);
    // Width and height are 16-bit fields, at most 65535, so 70000 can't be stored and must fail
    // rather than wrap round.
    QImage wide(70000, 1, QImage::Format_RGB32);
    wide.fill(Qt::red);
    const EncodeResult e = gifCodec().encode(wide, file, {});
    EXPECT_FALSE(e.ok);
    EXPECT_FALSE(e.error.isEmpty());
}

} // namespace
