// One file loaded for a thumbnail: decoded for the thumbnail's size and stretched to it.
#pragma once

#include "imaging/loading.h"

#include <QSize>
#include <QString>

namespace imaging {

// Loads name (relative to the current directory) as the component's loading does, at
// bitsPerPixel, and stretches a raster picture to exactly size, then converts it to sRGB (after
// the stretch, where it has the fewest pixels); so the result holds an sRGB picture of size, or
// what a failed decoder left, stretched. With a budget, the decoded picture's
// memory is held from it until the picture has been stretched. Safe on several threads at once.
// Converts a decoded picture to sRGB in place, and says so in its colour space, so that nothing
// converts it again; a picture already in sRGB, or whose profile is refused, is left.
void toSrgb(codecs::DecodeResult& decoded);

LoadOutcome loadThumbnail(const QString& name, QSize size, int bitsPerPixel, bool dither,
                          codecs::DecodeBudget* budget = nullptr);

} // namespace imaging
