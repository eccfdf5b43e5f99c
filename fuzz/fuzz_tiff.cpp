// libFuzzer entry for the TIFF reader: the first page as every codec is fuzzed, then the page
// count and the second page as the viewer reads them.
#include "imaging/codecs/pages.h"
#include "imaging/codecs/registry.h"
#include "raster_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace imaging::codecs;
    fuzzRasterCodec(tiffCodec(), data, size);
    const std::span<const std::uint8_t> bytes(data, size);
    if (tiffPageCount(bytes) > 1) {
        DecodeOptions options;
        options.maxPixels = std::int64_t(1) << 18;
        decodeTiffPage(bytes, 1, options);
    }
    return 0;
}
