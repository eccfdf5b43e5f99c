// Picture files for the imaging tests, made byte by byte, with our own encoders, or with giflib
// and libtiff where a file needs what our writers never write (frames, pages, tags).
#pragma once

#include "imaging/codecs/codec.h"

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <gif_lib.h>
#include <tiffio.h>

namespace imaging_fixtures {

inline void put16(QByteArray& b, unsigned v)
{
    b.append(char(v & 0xff));
    b.append(char((v >> 8) & 0xff));
}

inline void put32(QByteArray& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xff));
}

// A small picture with a different colour in every pixel of its first row and a few colours
// overall, so that 8-bit formats keep it exactly.
inline QImage pattern(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 37) % 256, (y * 53) % 256, ((x + y) * 20) % 256));
    return image;
}

// The file bytes of an image in a raster format, by our own encoder at 24 bits (8 for GIF).
inline QByteArray encoded(imaging::codecs::Format format, const QImage& image)
{
    imaging::codecs::EncodeOptions options;
    options.bitsPerPixel = format == imaging::codecs::Format::Gif ? 8 : 24;
    options.dither = false;
    options.jpegQuality = 95;
    QByteArray out;
    const auto result = imaging::codecs::codecFor(format).encode(image, out, options);
    if (!result.ok)
        throw std::runtime_error("fixture encode failed: " + result.error.toStdString());
    return out;
}

// COLORREF is 0x00BBGGRR.
inline std::uint32_t colorRef(QRgb c)
{
    return std::uint32_t(qRed(c)) | (std::uint32_t(qGreen(c)) << 8) | (std::uint32_t(qBlue(c)) << 16);
}

// One metafile record: its size in words, its function and its parameter words.
inline void wmfRecord(QByteArray& records, unsigned function, const std::vector<unsigned>& words)
{
    put32(records, std::uint32_t(3 + words.size()));
    put16(records, function);
    for (unsigned w : words)
        put16(records, w);
}

// A placeable metafile whose bounding box is (0, 0, right, bottom) in units of inch per inch,
// with the given records and an end record after them.
inline QByteArray wmfWithRecords(int right, int bottom, int inch, QByteArray records, bool goodChecksum = true)
{
    wmfRecord(records, 0x0000, {});  // EOF

    QByteArray header;
    put16(header, 1);       // in memory
    put16(header, 9);       // header size in words
    put16(header, 0x0300);  // version
    put32(header, std::uint32_t((18 + records.size()) / 2));
    put16(header, 2);       // objects
    put32(header, 8);       // largest record in words
    put16(header, 0);

    QByteArray placeable;
    put32(placeable, 0x9AC6CDD7u);
    put16(placeable, 0);  // handle
    put16(placeable, 0);
    put16(placeable, 0);
    put16(placeable, unsigned(right));
    put16(placeable, unsigned(bottom));
    put16(placeable, unsigned(inch));
    put32(placeable, 0);
    unsigned checksum = 0;
    for (int i = 0; i < 20; i += 2)
        checksum ^= unsigned(std::uint8_t(placeable[i])) | (unsigned(std::uint8_t(placeable[i + 1])) << 8);
    put16(placeable, goodChecksum ? checksum : checksum ^ 0x1234);
    return placeable + header + records;
}

// A placeable metafile filled by one rectangle of the colour over the right half of the box
// (no outline).
inline QByteArray wmfFile(int right, int bottom, int inch, QRgb fill = qRgb(255, 0, 0), bool goodChecksum = true)
{
    QByteArray records;
    const std::uint32_t ref = colorRef(fill);
    wmfRecord(records, 0x020B, {0, 0});                                          // SETWINDOWORG y, x
    wmfRecord(records, 0x020C, {unsigned(bottom), unsigned(right)});            // SETWINDOWEXT y, x
    wmfRecord(records, 0x02FC, {0, ref & 0xffff, ref >> 16, 0});                 // CREATEBRUSHINDIRECT solid
    wmfRecord(records, 0x02FA, {5, 0, 0, 0, 0});                                 // CREATEPENINDIRECT PS_NULL
    wmfRecord(records, 0x012D, {0});                                             // SELECTOBJECT brush
    wmfRecord(records, 0x012D, {1});                                             // SELECTOBJECT pen
    wmfRecord(records, 0x041B, {unsigned(bottom), unsigned(right), 0, unsigned(right / 2)});  // RECTANGLE b, r, t, l
    return wmfWithRecords(right, bottom, inch, records, goodChecksum);
}

// A small metafile that asks for far more drawing than its size allows: one record of three
// zigzags of 60,000 points over the box, filled and outlined with a wide pen.
inline QByteArray wmfOverBudget()
{
    QByteArray records;
    wmfRecord(records, 0x02FA, {0, 100, 0, 0, 0});  // CREATEPENINDIRECT solid, 100 wide
    wmfRecord(records, 0x012D, {0});                // SELECTOBJECT
    std::vector<unsigned> params = {3, 60000, 60000, 60000};
    for (unsigned polygon = 0; polygon < 3; ++polygon)
        for (unsigned i = 0; i < 60000; ++i)
            params.insert(params.end(), {i % 1000, i % 2 ? 1000u : 0u});
    wmfRecord(records, 0x0538, params);             // POLYPOLYGON
    return wmfWithRecords(1000, 1000, 1440, records);
}

// An .ico file with one 32-bit entry for each image, at its size (at most 255 each way).
inline QByteArray icoFile(const std::vector<QImage>& sources)
{
    std::vector<QByteArray> dibs;
    for (const QImage& source : sources) {
        const QImage image = source.convertToFormat(QImage::Format_ARGB32);
        const int w = image.width();
        const int h = image.height();
        const int maskStride = ((w + 31) / 32) * 4;
        QByteArray dib;
        put32(dib, 40);
        put32(dib, std::uint32_t(w));
        put32(dib, std::uint32_t(2 * h));  // colour rows and mask rows
        put16(dib, 1);
        put16(dib, 32);
        for (int i = 0; i < 6; ++i)
            put32(dib, 0);
        for (int y = h - 1; y >= 0; --y)
            for (int x = 0; x < w; ++x) {
                const QRgb c = image.pixel(x, y);
                dib.append(char(qBlue(c)));
                dib.append(char(qGreen(c)));
                dib.append(char(qRed(c)));
                dib.append(char(qAlpha(c)));
            }
        for (int y = h - 1; y >= 0; --y) {
            QByteArray row(maskStride, '\0');
            for (int x = 0; x < w; ++x)
                if (qAlpha(image.pixel(x, y)) == 0)
                    row[x / 8] = char(std::uint8_t(row[x / 8]) | (0x80 >> (x % 8)));
            dib += row;
        }
        dibs.push_back(dib);
    }

    QByteArray ico;
    put16(ico, 0);
    put16(ico, 1);  // icon
    put16(ico, unsigned(sources.size()));
    std::uint32_t offset = std::uint32_t(6 + 16 * sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        ico.append(char(sources[i].width()));
        ico.append(char(sources[i].height()));
        ico.append(char(0));  // colour count
        ico.append(char(0));
        put16(ico, 1);        // planes
        put16(ico, 32);       // bits per pixel
        put32(ico, std::uint32_t(dibs[i].size()));
        put32(ico, offset);
        offset += std::uint32_t(dibs[i].size());
    }
    for (const QByteArray& dib : dibs)
        ico += dib;
    return ico;
}

inline QByteArray icoFile(const QImage& source)
{
    return icoFile(std::vector<QImage>{source});
}

// An icon picture: opaque colours with a transparent top-left pixel.
inline QImage iconPicture(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            image.setPixel(x, y, qRgba(0, (x * 15) % 256, (y * 15) % 256, 255));
    image.setPixel(0, 0, qRgba(0, 0, 0, 0));
    return image;
}

// Compares pixels without regard to the formats the two images are stored in.
// Compares as a bitmap shows them: transparent areas count as white.
inline QImage onWhite(const QImage& image)
{
    QImage out(image.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.drawImage(0, 0, image);
    return out;
}

inline bool samePixels(const QImage& a, const QImage& b)
{
    return a.size() == b.size() && onWhite(a) == onWhite(b);
}

// ---- photos with an orientation ----

// Four blocks of clearly different colours, wider than high: every turn and mirror of it is a
// different picture. The blocks meet on multiples of 16, so JPEG keeps them apart at any scale.
inline QImage uprightPhoto(int width = 64, int height = 32)
{
    const QRgb colours[4] = {qRgb(200, 30, 30), qRgb(30, 200, 30), qRgb(30, 30, 200), qRgb(220, 220, 40)};
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, colours[(x >= width / 2) + 2 * (y >= height / 2)]);
    return image;
}

// The picture a camera stores for an upright one when it records this orientation. The tag
// says where the stored picture's row 0 and column 0 are seen; here each orientation gives the
// upright corner where stored pixel (0, 0) is seen, and which way a step along a stored row
// (to the next column) and down a stored column (to the next row) goes in the upright picture.
inline QImage storedFor(const QImage& upright, int orientation)
{
    struct Seen {
        bool right, bottom;  // the corner of stored (0, 0)
        int colDx, colDy;    // a step to the next stored column, upright
        int rowDx, rowDy;    // a step to the next stored row, upright
    };
    static constexpr Seen kSeen[9] = {
        {false, false, 1, 0, 0, 1},   // (unused)
        {false, false, 1, 0, 0, 1},   // 1 top-left
        {true, false, -1, 0, 0, 1},   // 2 top-right
        {true, true, -1, 0, 0, -1},   // 3 bottom-right
        {false, true, 1, 0, 0, -1},   // 4 bottom-left
        {false, false, 0, 1, 1, 0},   // 5 left-top: row 0 down the left side
        {true, false, 0, 1, -1, 0},   // 6 right-top: row 0 down the right side
        {true, true, 0, -1, -1, 0},   // 7 right-bottom: row 0 up the right side
        {false, true, 0, -1, 1, 0},   // 8 left-bottom: row 0 up the left side
    };
    const Seen& seen = kSeen[orientation >= 1 && orientation <= 8 ? orientation : 1];
    const int w = upright.width(), h = upright.height();
    const bool sideways = seen.colDx == 0;
    QImage stored(sideways ? h : w, sideways ? w : h, QImage::Format_RGB32);
    for (int sy = 0; sy < stored.height(); ++sy)
        for (int sx = 0; sx < stored.width(); ++sx) {
            const int x = (seen.right ? w - 1 : 0) + sx * seen.colDx + sy * seen.rowDx;
            const int y = (seen.bottom ? h - 1 : 0) + sx * seen.colDy + sy * seen.rowDy;
            stored.setPixel(sx, sy, upright.pixel(x, y));
        }
    return stored;
}

// An EXIF block (APP1 payload) whose first directory holds only the orientation tag.
inline QByteArray exifBlock(int orientation, bool bigEndian = true)
{
    auto u16 = [&](QByteArray& b, unsigned v) {
        b.append(char(bigEndian ? v >> 8 : v & 0xff));
        b.append(char(bigEndian ? v & 0xff : v >> 8));
    };
    auto u32 = [&](QByteArray& b, std::uint32_t v) {
        u16(b, bigEndian ? v >> 16 : v & 0xffff);
        u16(b, bigEndian ? v & 0xffff : v >> 16);
    };
    QByteArray tiff(bigEndian ? "MM" : "II");
    u16(tiff, 42);
    u32(tiff, 8);       // the first directory
    u16(tiff, 1);       // one entry
    u16(tiff, 0x0112);  // orientation
    u16(tiff, 3);       // SHORT
    u32(tiff, 1);
    u16(tiff, unsigned(orientation));
    u16(tiff, 0);
    u32(tiff, 0);  // no next directory
    return QByteArray("Exif\0\0", 6) + tiff;
}

// A JPEG file with an APP1 segment holding payload put right after its start marker.
inline QByteArray withApp1(const QByteArray& jpeg, const QByteArray& payload)
{
    QByteArray segment("\xff\xe1", 2);
    segment.append(char((payload.size() + 2) >> 8));
    segment.append(char((payload.size() + 2) & 0xff));
    return jpeg.left(2) + segment + payload + jpeg.mid(2);
}

// The upright picture as a camera's JPEG (quality 95) with this orientation in its EXIF block.
inline QByteArray orientedJpeg(const QImage& upright, int orientation)
{
    return withApp1(encoded(imaging::codecs::Format::Jpeg, storedFor(upright, orientation)), exifBlock(orientation));
}

// The upright picture as an 8-bit RGB TIFF written by libtiff with this orientation tag.
inline QByteArray orientedTiff(const QImage& upright, int orientation)
{
    const QImage stored = storedFor(upright, orientation);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("oriented.tif"));
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "w");
    if (!tif)
        throw std::runtime_error("fixture: cannot write a TIFF file");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(stored.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(stored.height()));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, std::uint16_t(orientation));
    std::vector<std::uint8_t> row(std::size_t(stored.width()) * 3);
    for (int y = 0; y < stored.height(); ++y) {
        for (int x = 0; x < stored.width(); ++x) {
            const QRgb p = stored.pixel(x, y);
            row[std::size_t(3 * x)] = std::uint8_t(qRed(p));
            row[std::size_t(3 * x + 1)] = std::uint8_t(qGreen(p));
            row[std::size_t(3 * x + 2)] = std::uint8_t(qBlue(p));
        }
        TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0);
    }
    TIFFClose(tif);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("fixture: cannot read the TIFF file back");
    return file.readAll();
}

// One frame of animatedGif(): the area filled with palette index fill, every other pixel
// (x + y odd) transparent when a transparent index is given.
struct GifFrameLayout {
    QRect area;
    int fill = 0;
    int delay = 10;  // hundredths of a second
    int disposal = DISPOSAL_UNSPECIFIED;
    int transparent = -1;
};

// The four colours of animatedGif()'s global map.
inline const QRgb kGifColours[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)};

// A GIF of several frames written by giflib, with a NETSCAPE2.0 loop count unless loops < 0.
inline QByteArray animatedGif(QSize screen, const std::vector<GifFrameLayout>& frames, int loops)
{
    QByteArray out;
    int err = 0;
    auto append = [](GifFileType* gif, const GifByteType* data, int n) {
        static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), n);
        return n;
    };
    GifFileType* gif = EGifOpen(&out, append, &err);
    if (!gif)
        throw std::runtime_error("fixture: giflib cannot open a writer");
    EGifSetGifVersion(gif, true);
    GifColorType colours[4];
    for (int i = 0; i < 4; ++i)
        colours[i] = {GifByteType(qRed(kGifColours[i])), GifByteType(qGreen(kGifColours[i])),
                      GifByteType(qBlue(kGifColours[i]))};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    bool ok = EGifPutScreenDesc(gif, screen.width(), screen.height(), 2, 0, map) == GIF_OK;
    if (ok && loops >= 0) {
        const GifByteType id[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        const GifByteType count[] = {1, GifByteType(loops & 0xff), GifByteType(loops >> 8)};
        ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK
            && EGifPutExtensionBlock(gif, sizeof id, id) == GIF_OK
            && EGifPutExtensionBlock(gif, sizeof count, count) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
    }
    for (const GifFrameLayout& f : frames) {
        GraphicsControlBlock gcb{f.disposal, false, f.delay, f.transparent};
        GifByteType ext[4];
        const size_t n = EGifGCBToExtension(&gcb, ext);
        ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), ext) == GIF_OK;
        ok = ok && EGifPutImageDesc(gif, f.area.x(), f.area.y(), f.area.width(), f.area.height(), false, nullptr) == GIF_OK;
        for (int y = 0; ok && y < f.area.height(); ++y) {
            std::vector<GifPixelType> row(std::size_t(f.area.width()));
            for (int x = 0; x < f.area.width(); ++x)
                row[std::size_t(x)] = GifPixelType(f.transparent >= 0 && (x + y) % 2 ? f.transparent : f.fill);
            ok = EGifPutLine(gif, row.data(), f.area.width()) == GIF_OK;
        }
    }
    EGifCloseFile(gif, &err);
    GifFreeMapObject(map);
    if (!ok)
        throw std::runtime_error("fixture: giflib failed to write the animation");
    return out;
}

// A TIFF of one page per picture (8-bit RGB, each its own size), written by libtiff.
inline QByteArray multiPageTiff(const std::vector<QImage>& pages)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pages.tif"));
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "w");
    if (!tif)
        throw std::runtime_error("fixture: cannot write a TIFF file");
    for (const QImage& page : pages) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(page.width()));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(page.height()));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        std::vector<std::uint8_t> row(std::size_t(page.width()) * 3);
        for (int y = 0; y < page.height(); ++y) {
            for (int x = 0; x < page.width(); ++x) {
                const QRgb p = page.pixel(x, y);
                row[std::size_t(3 * x)] = std::uint8_t(qRed(p));
                row[std::size_t(3 * x + 1)] = std::uint8_t(qGreen(p));
                row[std::size_t(3 * x + 2)] = std::uint8_t(qBlue(p));
            }
            TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0);
        }
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("fixture: cannot read the TIFF file back");
    return file.readAll();
}

// Whether each block of an uprightPhoto() shows its colour at its centre, within tolerance.
inline bool showsUprightBlocks(const QImage& image, int tolerance = 40)
{
    if (image.isNull())
        return false;
    const QImage want = uprightPhoto(4, 2);
    for (int by = 0; by < 2; ++by)
        for (int bx = 0; bx < 2; ++bx) {
            const QRgb got = image.pixel(image.width() * (2 * bx + 1) / 4, image.height() * (2 * by + 1) / 4);
            const QRgb exp = want.pixel(2 * bx, by);
            if (std::abs(qRed(got) - qRed(exp)) > tolerance || std::abs(qGreen(got) - qGreen(exp)) > tolerance
                || std::abs(qBlue(got) - qBlue(exp)) > tolerance)
                return false;
        }
    return true;
}

} // namespace imaging_fixtures
