// The codec library: one reader and writer per raster format behind one interface.
//
// Decoders take the whole file as bytes and return a QImage in Format_RGB32, or Format_ARGB32
// when the file has transparency. Encoders take any QImage and produce the file's bytes.
// Codecs hold no global state: every call may run on any thread at the same time as others.
// Reading and writing files around the codecs is in file_io.h, the stretch and the depth
// reduction in pixels.h.
#pragma once

#include "imaging/codecs/colour_profile.h"
#include "imaging/codecs/decode_budget.h"

#include <QImage>
#include <QString>
#include <QByteArray>
#include <cstdint>
#include <optional>
#include <span>

namespace imaging::codecs {

class OpenFile;  // file_io.h

enum class Format { Bmp, Gif, Jpeg, Pcx, Png, Tiff };

// Pictures above this many pixels are refused as a decoder failure, not allocated.
constexpr std::int64_t kMaxPixels = std::int64_t(1) << 28;

struct DecodeOptions {
    // When valid, the picture is going to be shown stretched to exactly this size by
    // stretchNearest(). A decoder may then return a reduced picture R, cheaply made, for which
    // stretchNearest(R, target) is the same picture as stretchNearest(full, target): exactly
    // the same for row and column sampling, within a small error for DCT scaling or an
    // interlaced PNG's first passes. Each side of R is at least the target's side, or exactly
    // what the nearest stretch samples. An invalid target asks for the full picture.
    QSize target;
    std::int64_t maxPixels = kMaxPixels;
    DecodeBudget::Share* share = nullptr;  // when set, the picture's memory is reserved from it
    // No other decode runs beside this one (the viewer's): a decoder may have a thread of its
    // own make a large picture's memory ready ahead of it (PrefaultAhead). Beside others, one
    // per core, that thread would only take a core from them.
    bool alone = false;
};

// The failure text for a picture of more than options.maxPixels pixels; empty within the limit.
inline QString pixelLimitError(std::int64_t width, std::int64_t height, const DecodeOptions& options)
{
    if (width * height <= options.maxPixels)
        return {};
    return QStringLiteral("Picture of %1 x %2 pixels is too large").arg(width).arg(height);
}

// Reserves the memory of a picture about to be allocated, when the decode has a share.
inline void reserveMemory(const DecodeOptions& options, std::int64_t bytes)
{
    if (options.share)
        options.share->reserve(bytes);
}

struct DecodeResult {
    bool ok = false;        // false: the decoder reports failure
    QImage image;           // what the decoder made; may be partial or null on failure
    QString error;          // why it failed, for developers and the command-line tool
    QSize fileSize;         // the size the file declares, when its header was read
    int fileBitsPerPixel = 0;  // the colour depth the file declares
    bool reduced = false;   // image is a reduced picture for DecodeOptions::target
    ColourSpace colourSpace;  // what image's numbers mean, as the file states it (colour_profile.h)
};

enum class TiffCompression { None, Lzw, PackBits, Deflate };

struct CarriedMetadata;  // metadata.h

struct EncodeOptions {
    int bitsPerPixel = 24;  // 4, 8 or 24; formats that cannot take a depth use the nearest one
    bool dither = true;     // dither when the depth is reduced
    int jpegQuality = 75;   // 1..100, libjpeg's scale
    int jpegSmoothing = 0;  // 0..100, libjpeg's smoothing factor
    TiffCompression tiffCompression = TiffCompression::None;
    bool pngInterlaced = false;  // Adam7
    // Profile, EXIF and XMP for the file: JPEG, PNG and TIFF write them, the others cannot.
    const CarriedMetadata* metadata = nullptr;
};

struct EncodeResult {
    bool ok = false;
    QString error;  // the codec's own text for the failure
};

// Where an encoder puts the file it makes, front to back. put() may raise the writer's error,
// which passes out of encodeTo(); an encoder that streams holds nothing that would leak then.
class ByteSink {
public:
    virtual void put(const char* data, std::size_t size) = 0;
    // The whole file will be about this size: a sink in memory makes room for it at once.
    virtual void expect(std::size_t) {}

protected:
    ~ByteSink() = default;
};

// A sink that appends to a byte array.
class ByteArraySink final : public ByteSink {
public:
    explicit ByteArraySink(QByteArray& out) : out_(out) {}
    void put(const char* data, std::size_t size) override { out_.append(data, qsizetype(size)); }
    void expect(std::size_t size) override { out_.reserve(qsizetype(size)); }

private:
    QByteArray& out_;
};

class Codec {
public:
    virtual ~Codec() = default;
    virtual Format format() const = 0;
    // Lower-case short name: "bmp", "gif", "jpg", "pcx", "png", "tif".
    virtual const char* name() const = 0;
    virtual DecodeResult decode(std::span<const std::uint8_t> data, const DecodeOptions& options) const = 0;
    // Decodes an open file: by default its whole content through decode(). A codec that can
    // make the picture for a target from parts of the file reads only those.
    virtual DecodeResult decodeFrom(const OpenFile& file, const DecodeOptions& options) const;
    virtual EncodeResult encode(const QImage& image, QByteArray& out, const EncodeOptions& options) const = 0;
    // Encodes into a sink: by default the whole file through encode(), put in one piece once
    // it is complete. A codec whose file is mostly its pixels puts it row by row, so that it is
    // never held whole in memory.
    virtual EncodeResult encodeTo(const QImage& image, ByteSink& out, const EncodeOptions& options) const;
};

// The codec of a format; the objects live for the whole run.
const Codec& codecFor(Format format);

// ".BMP", ".GIF", ".JPG", ".PCX", ".PNG", ".TIF": the first four characters of the extension,
// dot included, in upper case. Other extensions give nothing.
std::optional<Format> formatForExtension(const QString& upperExt4);
std::optional<Format> formatOfFileName(const QString& fileName);

} // namespace imaging::codecs
