// Decodes the catalogue's files on worker threads, a bounded number ahead of the
// user-interface thread, which takes the results in file order.
#pragma once

#include "imaging/multiimage.h"

#include <QSize>
#include <QStringList>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class ThumbnailPrefetch {
public:
    // names are bare file names relative to the current directory, which must not change while
    // the object lives. Raster pictures are decoded for size and already stretched to it, so
    // each result holds a picture of exactly size (or what a failed decoder left, stretched).
    ThumbnailPrefetch(QStringList names, QSize size, int bitsPerPixel, bool dither,
                      int threads = 0, int ahead = 0);
    // The work of file index, run on a worker with the decode-ahead's memory budget. What it
    // stores for index elsewhere before it returns is seen by the thread that takes index.
    using Work = std::function<imaging::LoadOutcome(int index, imaging::codecs::DecodeBudget& budget)>;
    // Runs work for the indices 0 to count - 1 ahead of the taker. Workers stop claiming more
    // while the pictures of the results waiting to be taken hold the budget's worth of memory.
    ThumbnailPrefetch(int count, Work task, int threads = 0, int ahead = 0);
    ~ThumbnailPrefetch();
    ThumbnailPrefetch(const ThumbnailPrefetch&) = delete;
    ThumbnailPrefetch& operator=(const ThumbnailPrefetch&) = delete;

    // Waits for the result of file index and hands it over; each index is taken once, in rising
    // order, and the results of indices passed over are dropped.
    imaging::LoadOutcome take(int index);

    // The work of one file, as a worker does it. With a budget, the decoded picture's memory
    // is held from it until the picture has been stretched to size.
    static imaging::LoadOutcome load(const QString& name, QSize size, int bitsPerPixel, bool dither,
                                     imaging::codecs::DecodeBudget* budget = nullptr);

    // The memory the workers' decoded pictures hold at the moment.
    std::int64_t budgetInUse() const { return budget_.inUse(); }

private:
    void work();

    const int count_;
    const Work work_;
    const int ahead_;
    // What the workers' pictures may take together: a quarter of the machine's memory, between
    // 256 MiB and 4 GiB.
    const std::int64_t budgetBytes_;
    imaging::codecs::DecodeBudget budget_;

    std::mutex mutex_;
    std::condition_variable ready_;   // a result has landed
    std::condition_variable room_;    // the user-interface thread has taken one
    // The results not yet taken, in slot index % size: the indices claimed and not yet taken
    // span at most ahead_, so they never share a slot, and the memory stays that of ahead_
    // results however many files there are.
    struct Slot {
        int index = -1;
        std::optional<imaging::LoadOutcome> outcome;
    };
    Slot& slotOf(int index) { return slots_[std::size_t(index) % slots_.size()]; }
    std::vector<Slot> slots_;
    int next_ = 0;       // the next index a worker claims
    int taken_ = 0;      // how many the user-interface thread has taken
    int waitingFor_ = -1;  // the index the user-interface thread waits for, -1 when it does not
    std::int64_t held_ = 0;  // bytes of the pictures in results not yet taken
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};
