/*
 * Keeps the fixed table of image kinds and finds a kind's row by its position.
 */
#include "catalogue/kinds.h"

const std::array<KindInfo, 8>& kinds()
{
    using imaging::codecs::Format;
    // Built on the first call and kept until the program ends, so callers may hold references to
    // its rows.
    static const std::array<KindInfo, 8> rows = {{
        {ImageKind::Bmp, "bmp", nullptr, "Bmp", "BMP1", "BmpButton", Format::Bmp, ".bmp"},
        {ImageKind::Gif, "gif", nullptr, "Gif", "Gif1", "GifButton", Format::Gif, ".gif"},
        {ImageKind::Icon, "ico", nullptr, "Icon", "Icon1", "IconButton", std::nullopt, nullptr},
        {ImageKind::Jpeg, "jpg", nullptr, "Jpg", "Jpeg1", "JpegButton", Format::Jpeg, ".jpg"},
        {ImageKind::Pcx, "pcx", nullptr, "Pcx", "Pcx1", "PcxButton", Format::Pcx, ".pcx"},
        {ImageKind::Png, "png", nullptr, "Png", "Png1", "PngButton", Format::Png, ".png"},
        {ImageKind::Tiff, "tif", "tiff", "Tiff", "Tiff1", "TiffButton", Format::Tiff, ".tif"},
        {ImageKind::Wmf, "wmf", nullptr, "Wmf", "Wmf1", "WmfButton", std::nullopt, nullptr},
    }};
    return rows;
}

const KindInfo& kindInfo(ImageKind kind)
{
    // The enum value is the index, unchecked: Jpeg is 3 and gives the "jpg" row.
    return kinds()[std::size_t(kind)];
}
