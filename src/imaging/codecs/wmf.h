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

// Plays the metafile stretched into target: its bounding box maps onto the rectangle.
// Unknown records are skipped; a record that runs past the data ends playback and returns
// false with the reason in error.
bool playWmf(std::span<const std::uint8_t> data, QPainter& painter, const QRectF& target, QString* error = nullptr);

} // namespace imaging::codecs
