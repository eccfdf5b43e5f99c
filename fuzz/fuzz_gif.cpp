// libFuzzer entry for the GIF reader: the first frame as every codec is fuzzed, then the frames
// of an animation as the viewer plays them.
#include "imaging/codecs/pages.h"
#include "imaging/codecs/registry.h"
#include "raster_fuzz.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace imaging::codecs;
    fuzzRasterCodec(gifCodec(), data, size);
    const std::span<const std::uint8_t> bytes(data, size);
    const int counted = gifFrameCount(bytes);
    GifAnimation animation = GifAnimation::read(bytes, std::int64_t(1) << 20);
    // Reading decodes no frame that the walk over the records did not find.
    if (animation.frameCount() > counted)
        __builtin_trap();
    // Composing costs the screen's pixels; a large screen is checked by its first frames' sizes.
    const bool small = std::int64_t(animation.size().width()) * animation.size().height() <= (1 << 20);
    for (int i = 0; small && i < std::min(animation.frameCount(), 8); ++i) {
        if (animation.frame(i).size() != animation.size() || animation.delayMs(i) <= 0)
            __builtin_trap();
    }
    if (small && animation.frameCount() > 0)
        animation.frame(0);  // back to the start
    return 0;
}
