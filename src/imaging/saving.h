// The save pipeline: a picture's pixels encoded for a format, kept in memory or staged beside
// the file it is to replace and made durable, ahead of the save's file step.
#pragma once

#include "imaging/codecs/codec.h"
#include "imaging/codecs/metadata.h"
#include "imaging/graphics.h"
#include "platform/files.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <span>

namespace imaging {

// A file encoded for a save, ahead of the save's file step; and, when staged, already written
// beside the name it is to take, its writing to the disk started.
struct EncodedFile {
    codecs::Format format = codecs::Format::Bmp;
    codecs::EncodeResult result;  // the outcome so far; when it failed, the codec's or the writer's text
    QByteArray bytes;             // the file, until it is staged
    std::unique_ptr<platform::FileReplacement> staged;
};

// Makes a picture's pixels fit what a file of the format can say about their colours. JPEG,
// PNG and TIFF keep the numbers as they are and carry their profile, and the EXIF and XMP of
// source (the file the picture was read from, when given); the others hold no profile, so the
// pixels are converted to sRGB first, as they are when the profile cannot be carried (a grey
// profile over RGB pixels, one the engine refuses). Returns what EncodeOptions::metadata is to
// point at for the encode; empty for the formats that hold none. converted, when given, says
// whether the pixels were converted. Safe on any thread.
codecs::CarriedMetadata fitColours(QImage& image, const codecs::ColourSpace& colours, codecs::Format format,
                                   std::span<const std::uint8_t> source = {}, bool* converted = nullptr);

// The pixels a save writes for a picture: a bitmap as it is, an icon or a metafile drawn at
// its own size on white; null for an empty picture.
QImage imageToSave(const Picture& picture);
// The colour space of those pixels: a bitmap's own, sRGB for what is drawn.
codecs::ColourSpace coloursToSave(const Picture& picture);
// The encoding half of a save, safe on any thread. A null image fails with the text that a
// save of an empty picture shows.
EncodedFile encodeForSave(const QImage& image, codecs::Format format, const codecs::EncodeOptions& options);
// Encodes as encodeForSave does, straight into a file written beside path (absolute), and
// starts its writing to the disk without waiting; safe on any thread. The save's file step
// then makes it durable, if that has not been done, and puts it in place. The encoder writes
// through a small buffer, so that a codec which streams (codecs::Codec::encodeTo) never holds
// the whole file in memory. A failure, the codec's or the writer's, is kept in the result.
EncodedFile encodeAndStage(const QImage& image, codecs::Format format, const codecs::EncodeOptions& options,
                           const QString& path);
// Makes a staged file durable, safe on any thread; a failure is kept in the result, and the
// staged file is gone then.
void syncStaged(EncodedFile& encoded);

// "Writing bmp file failed", ... by format (jpg and tif for Jpeg and Tiff).
QString writeFailedText(codecs::Format format);

} // namespace imaging
