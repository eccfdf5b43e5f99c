// Reads arbitrary bytes as a cache file of the desktop's thumbnail cache, as the catalogue does,
// for the file whose keys the saved inputs carry; and through the PNG codec with its text chunks.
#include "imaging/codecs/png.h"
#include "imaging/desktop_thumbnails.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace thumbs = imaging::thumbnails;
    const std::span<const std::uint8_t> bytes(data, size);
    const thumbs::Original file{"file:///fuzz/picture.jpg", 1234567890, 4242};
    if (const std::optional<thumbs::Thumbnail> t = thumbs::parseThumbnail(bytes, file)) {
        if (t->image.isNull() || t->image.width() > thumbs::kLargeSide || t->image.height() > thumbs::kLargeSide)
            __builtin_trap();  // a thumbnail the checks let through must be a usable one
        thumbs::hasLargeSize(*t);
    }
    imaging::codecs::DecodeOptions options;
    options.maxPixels = std::int64_t(1) << 18;
    std::vector<imaging::codecs::PngText> texts;
    imaging::codecs::decodePngWithText(bytes, options, texts);
    return 0;
}
