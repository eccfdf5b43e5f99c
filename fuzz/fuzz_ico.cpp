// Feeds arbitrary bytes to the icon reader at the standard and at an odd size, and reads its
// first few entries one by one as the viewer steps through them.
#include "imaging/codecs/ico.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    const imaging::codecs::IconResult chosen = imaging::codecs::readIcon(bytes, 32);
    imaging::codecs::readIcon(bytes, 17);
    for (int i = 0; i < std::min(chosen.entries, 4); ++i)
        imaging::codecs::readIconEntry(bytes, i);
    return 0;
}
