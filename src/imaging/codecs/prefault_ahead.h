// The memory of a large new picture made ready ahead of its decoder.
#pragma once

#include <QImage>

#include <atomic>
#include <thread>

namespace imaging::codecs {

// While the object lives, a thread of its own asks the system for the pages of image's memory,
// front to back, ahead of the decoder that fills the rows from the top. The first touch of each
// page of a new picture of tens of megabytes costs as much as a third of its decode, and the
// decoder of a single picture (the viewer's) has idle cores beside it. Only the page tables are
// made: the picture's bytes are not touched, so the decoder may write them at the same time.
// Does nothing unless wanted (DecodeOptions::alone), for a small picture, or where the system
// cannot do it.
class PrefaultAhead {
public:
    PrefaultAhead(QImage& image, bool wanted);
    ~PrefaultAhead();
    PrefaultAhead(const PrefaultAhead&) = delete;
    PrefaultAhead& operator=(const PrefaultAhead&) = delete;

    // Pictures below this size are not worth a thread.
    static constexpr qsizetype kMinBytes = qsizetype(8) << 20;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace imaging::codecs
