// What the PNG codec offers beyond the common interface: pictures with their text chunks, as
// the desktop's thumbnail cache keeps them.
#pragma once

#include "imaging/codecs/codec.h"

#include <QByteArray>
#include <vector>

namespace imaging::codecs {

// One text chunk: a keyword of 1 to 79 Latin-1 characters and its text (Latin-1 for tEXt and
// zTXt, UTF-8 for iTXt), neither holding a NUL.
struct PngText {
    QByteArray key;
    QByteArray value;
};

// Decodes as the PNG codec does (with options' limits; the target is not used), reads the file
// on to its end and appends the text chunks of both sides of the image data to texts. Damage
// anywhere in the file fails the decode.
DecodeResult decodePngWithText(std::span<const std::uint8_t> data, const DecodeOptions& options,
                               std::vector<PngText>& texts);

// Writes the picture as 8-bit RGBA, not interlaced, with its alpha, and the texts as tEXt chunks
// before the image data. Made for speed: one filter and Huffman coding only.
EncodeResult encodePngWithText(const QImage& image, const std::vector<PngText>& texts, QByteArray& out);

} // namespace imaging::codecs
