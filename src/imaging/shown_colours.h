// Pictures as they are shown and printed: a bitmap keeps the numbers of its file, and these
// turn them into the colours of the device they go to, sRGB unless a display publishes a
// profile of its own.
#pragma once

#include "imaging/codecs/colour_profile.h"

#include <QByteArray>
#include <QImage>

namespace imaging {

class Graphic;

// The image converted from colours to target (a display's profile as codecs::displayProfile
// gives it; empty: sRGB), as a new image; the same image, shared, when nothing needs converting
// or the engine refuses the profile. A large picture is converted by several threads.
QImage shownColours(const QImage& image, const codecs::ColourSpace& colours, const QByteArray& target = {});

// Whether a graphic's pixels need converting to be shown in target: a bitmap whose colour
// space is not the target's already. Icons and metafiles draw in sRGB.
bool needsShownColours(const Graphic& graphic, const QByteArray& target = {});

} // namespace imaging
