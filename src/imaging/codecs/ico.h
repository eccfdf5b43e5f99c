// Icon files (.ico): the directory of images and the entry a requested size picks.
#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <span>

namespace imaging::codecs {

struct IconResult {
    bool ok = false;
    QImage image;  // Format_ARGB32, the chosen entry at its own size, transparency kept
    QString error;
    int entries = 0;
    int depth = 0;  // bits per pixel of the chosen entry
    int entry = -1;  // which entry, from 0 in the directory's order
};

// Picks the entry closest to size x size (the standard icon size, 32), preferring the most
// colours among entries of that size, and decodes it (BMP entries with their AND mask,
// and PNG entries).
IconResult readIcon(std::span<const std::uint8_t> data, int size = 32);

// Decodes entry index (from 0, in the directory's order) whatever its size, as readIcon
// decodes the one it picks.
IconResult readIconEntry(std::span<const std::uint8_t> data, int index);

} // namespace imaging::codecs
