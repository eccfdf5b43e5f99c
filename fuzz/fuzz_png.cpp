// libFuzzer entry for the PNG reader.
#include "imaging/codecs/registry.h"
#include "raster_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzzRasterCodec(imaging::codecs::pngCodec(), data, size);
}
