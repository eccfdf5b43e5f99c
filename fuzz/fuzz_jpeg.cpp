// libFuzzer entry for the JPEG reader (with its EXIF orientation and the end of its data).
#include "imaging/codecs/registry.h"
#include "raster_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzzRasterCodec(imaging::codecs::jpegCodec(), data, size);
}
