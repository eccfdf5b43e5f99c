#include "imaging/shown_colours.h"

#include "imaging/codecs/colour_transform.h"
#include "imaging/graphics.h"

#include <algorithm>
#include <thread>

namespace imaging {

namespace {

// A picture shown alone has the processor to itself; more than eight threads gain nothing on
// rows that memory bandwidth already limits.
int showingThreads()
{
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

} // namespace

QImage shownColours(const QImage& image, const codecs::ColourSpace& colours, const QByteArray& target)
{
    if (image.isNull())
        return image;
    const std::shared_ptr<const codecs::ColourTransform> transform = codecs::colourTransform(colours, target);
    if (!transform)
        return image;
    QImage shown = image;
    return transform->apply(shown, showingThreads()) ? shown : image;
}

bool needsShownColours(const Graphic& graphic, const QByteArray& target)
{
    const auto* bitmap = dynamic_cast<const Bitmap*>(&graphic);
    return bitmap && codecs::colourTransform(bitmap->colourSpace(), target) != nullptr;
}

} // namespace imaging
