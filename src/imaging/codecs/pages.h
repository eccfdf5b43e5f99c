// Files that hold more than one picture: the frames of an animated GIF and the pages of a TIFF
// (the images of an icon file are in ico.h). The decoders of codec.h read the first picture
// only; these entries are for the viewer, which shows the others.
#pragma once

#include "imaging/codecs/codec.h"

#include <QImage>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <span>
#include <vector>

namespace imaging::codecs {

// The number of images a GIF file holds, up to the first record that cannot be read; 0 when
// its header cannot be. Walks the records without decoding any pixels.
int gifFrameCount(std::span<const std::uint8_t> data);

// The frames of an animated GIF, composed as browsers show them: each drawn over what the
// frames before it left, as their disposal methods say.
class GifAnimation {
public:
    // What the frames may take together as palette indices, one byte per pixel.
    static constexpr std::int64_t kMaxFrameBytes = std::int64_t(1) << 28;

    // Reads every frame up to the first that is damaged or cut short, or that would take the
    // frames past maxFrameBytes; those before it are kept. A file whose first frame cannot be
    // read gives no frames.
    static GifAnimation read(std::span<const std::uint8_t> data, std::int64_t maxFrameBytes = kMaxFrameBytes);

    int frameCount() const { return int(frames_.size()); }
    // The logical screen, grown to hold every frame, as the first-frame decoder makes it.
    QSize size() const { return size_; }
    // How long frame index stays: its delay, or 100 ms for the delays of 0 and 10 ms that
    // browsers do not honour either.
    int delayMs(int index) const;
    // How many times the animation is played again after its first showing: -1 for ever, 0
    // when the file has no loop count (played once).
    int repeats() const { return repeats_; }
    // The memory the frames and the pictures made of them take.
    std::int64_t heldBytes() const;

    // The picture at frame index, Format_ARGB32, transparent where no frame has drawn. Frames
    // taken in order cost one frame's area each; going back starts again from the first.
    // Frame 0 is the picture the first-frame decoder makes.
    QImage frame(int index);

private:
    struct Frame {
        QRect area;
        int delayMs = 0;
        int disposal = 0;
        std::vector<QRgb> palette;  // 256 entries, the transparent one with alpha 0
        std::vector<std::uint8_t> pixels;  // the area's indices, row by row, de-interlaced
    };
    void draw(int index);

    QSize size_;
    int repeats_ = 0;
    std::vector<Frame> frames_;
    QImage canvas_;
    QImage beforeLast_;  // the canvas before the last frame drawn, for "restore previous"
    int drawn_ = -1;     // the frame the canvas shows
};

// The number of pages (image directories) of a TIFF file; 0 when it cannot be opened.
int tiffPageCount(std::span<const std::uint8_t> data);

// Page page (from 0) of a TIFF file, read as the decoder reads the first one; page 0 is what
// codecFor(Format::Tiff).decode() returns.
DecodeResult decodeTiffPage(std::span<const std::uint8_t> data, int page, const DecodeOptions& options = {});

} // namespace imaging::codecs
