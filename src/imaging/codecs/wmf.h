// Windows metafiles in the placeable form, and a player that draws them onto a QPainter.
#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>
#include <cstdint>
#include <span>

class QPainter;

namespace imaging::codecs {

struct PlaceableHeader {
    std::int16_t left = 0, top = 0, right = 0, bottom = 0;  // bounding box in metafile units
    std::uint16_t unitsPerInch = 0;
    std::uint16_t checksum = 0;
};

struct WmfParseResult {
    bool ok = false;
    QString error;
    PlaceableHeader header;
};

// Checks the 22-byte placeable header (magic 9AC6CDD7, checksum) and the metafile header
// after it.
WmfParseResult parseWmf(std::span<const std::uint8_t> data);

struct WmfPlayback {
    bool ok = false;          // every record up to the end was played
    bool overBudget = false;  // stopped: the records asked for more work than the budget
    QString error;            // why playback ended early
    std::int64_t budget = 0;  // the work the file may ask for on this target (wmfWorkBudget)
    std::int64_t work = 0;    // the work charged, past the budget when it ran out
};

// The work a metafile of fileBytes may ask for when played onto visiblePixels pixels of a
// device: enough for any real picture, and at most about a second of playback for a file of
// 10 MB. Each record and drawing operation is charged by what makes it slow.
std::int64_t wmfWorkBudget(std::uint64_t fileBytes, double visiblePixels);

// Plays the metafile stretched into target: its bounding box maps onto the rectangle.
// Unknown records are skipped; a record that runs past the data, or one whose work does not
// fit in the budget, ends playback with the reason in error. What was drawn until then stays.
WmfPlayback playWmf(std::span<const std::uint8_t> data, QPainter& painter, const QRectF& target);

} // namespace imaging::codecs
