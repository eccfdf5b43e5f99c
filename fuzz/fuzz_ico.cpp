// Feeds arbitrary bytes to the icon reader at the standard and at an odd size.
#include "imaging/codecs/ico.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    imaging::codecs::readIcon(bytes, 32);
    imaging::codecs::readIcon(bytes, 17);
    return 0;
}
