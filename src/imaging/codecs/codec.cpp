// The codec library's shared part: the format table and the default streaming encode.
#include "imaging/codecs/codec.h"

#include "imaging/codecs/registry.h"

namespace imaging::codecs {

const Codec& codecFor(Format format)
{
    switch (format) {
    case Format::Bmp: return bmpCodec();
    case Format::Gif: return gifCodec();
    case Format::Jpeg: return jpegCodec();
    case Format::Pcx: return pcxCodec();
    case Format::Png: return pngCodec();
    case Format::Tiff: return tiffCodec();
    }
    return bmpCodec();  // not reached: every enumerator is handled above
}

std::optional<Format> formatForExtension(const QString& upperExt4)
{
    // Only the dot and three characters count: ".tiff" is cut to ".TIF" and matches, while ".jpeg"
    // becomes ".JPE" and does not.
    const QString ext = upperExt4.left(4).toUpper();
    if (ext == QLatin1String(".BMP")) return Format::Bmp;
    if (ext == QLatin1String(".GIF")) return Format::Gif;
    if (ext == QLatin1String(".JPG")) return Format::Jpeg;
    if (ext == QLatin1String(".PCX")) return Format::Pcx;
    if (ext == QLatin1String(".PNG")) return Format::Png;
    if (ext == QLatin1String(".TIF")) return Format::Tiff;
    return std::nullopt;
}

std::optional<Format> formatOfFileName(const QString& fileName)
{
    // The extension starts at the last dot of the last path component.
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A dot before the last slash belongs to a directory, as in "photos.png/readme", and gives no
    // extension.
    if (dot < 0 || dot < slash)
        return std::nullopt;
    return formatForExtension(fileName.mid(dot, 4));
}

EncodeResult Codec::encodeTo(const QImage& image, ByteSink& out, const EncodeOptions& options) const
{
    QByteArray bytes;
    EncodeResult result = encode(image, bytes, options);
    if (result.ok)
        out.put(bytes.constData(), std::size_t(bytes.size()));
    return result;
}

} // namespace imaging::codecs
