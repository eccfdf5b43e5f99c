// Decodes the catalogue's files on worker threads, a bounded number ahead of the
// user-interface thread, which takes the results in file order.
#pragma once

#include "imaging/loading.h"

#include <QSize>
#include <QStringList>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class ThumbnailCache;

// What the catalogue's pictures may take in memory together: a quarter of the machine's memory,
// between 256 MiB and 4 GiB. Half of it goes to the pictures being decoded, a quarter to the
// thumbnails kept between builds and a quarter to those waiting to be written to disk.
std::int64_t catalogueMemoryBudget();

class ThumbnailPrefetch {
public:
    // names are bare file names relative to the current directory, which must not change while
    // the object lives. Raster pictures are decoded for size and already stretched to it, so
    // each result holds a picture of exactly size (or what a failed decoder left, stretched).
    // With a cache, each file is loaded through it (ThumbnailCache::load); it must outlive this.
    ThumbnailPrefetch(QStringList names, QSize size, int bitsPerPixel, bool dither,
                      int threads = 0, int ahead = 0, ThumbnailCache* cache = nullptr);
    // The work of file index, run on a worker with the decode-ahead's memory budget. What it
    // stores for index elsewhere before it returns is seen by the thread that takes index.
    using Work = std::function<imaging::LoadOutcome(int index, imaging::codecs::DecodeBudget& budget)>;
    // A result that is there without any work (a thumbnail kept from an earlier build), or
    // nothing. Called on several threads at once, before the workers start.
    using Kept = std::function<std::optional<imaging::LoadOutcome>(int index)>;
    // Runs work for the indices 0 to count - 1 ahead of the taker. Workers stop claiming more
    // while the pictures of the results waiting to be taken hold the budget's worth of memory.
    // With kept, the results it has are taken first and no worker does their work.
    ThumbnailPrefetch(int count, Work task, int threads = 0, int ahead = 0, Kept kept = {});
    ~ThumbnailPrefetch();
    ThumbnailPrefetch(const ThumbnailPrefetch&) = delete;
    ThumbnailPrefetch& operator=(const ThumbnailPrefetch&) = delete;

    // Waits for the result of file index and hands it over; each index is taken once, in order.
    imaging::LoadOutcome take(int index);

    // The work of one file, as a worker does it. With a budget, the decoded picture's memory
    // is held from it until the picture has been stretched to size.
    static imaging::LoadOutcome load(const QString& name, QSize size, int bitsPerPixel, bool dither,
                                     imaging::codecs::DecodeBudget* budget = nullptr);

    // The memory the workers' decoded pictures hold at the moment.
    std::int64_t budgetInUse() const { return budget_.inUse(); }

private:
    void work();
    // Fills the results that kept has, on this thread and threads - 1 others.
    void takeKept(const Kept& kept, int threads);

    const int count_;
    const Work work_;
    const int ahead_;
    // What the workers' pictures may take together: their part of catalogueMemoryBudget().
    const std::int64_t budgetBytes_;
    imaging::codecs::DecodeBudget budget_;

    std::mutex mutex_;
    std::condition_variable ready_;   // a result has landed
    std::condition_variable room_;    // the user-interface thread has taken one
    std::vector<std::optional<imaging::LoadOutcome>> results_;
    int next_ = 0;       // the next index a worker claims
    int taken_ = 0;      // how many the user-interface thread has taken
    int waitingFor_ = -1;  // the index the user-interface thread waits for, -1 when it does not
    std::int64_t held_ = 0;  // bytes of the pictures in results not yet taken
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};
