#include "catalogue/prefetch.h"

#include "catalogue/thumbnail_cache.h"
#include "imaging/codecs/codec.h"
#include "imaging/codecs/pixels.h"

#include <algorithm>
#include <system_error>
#include <unistd.h>

namespace {

int workerCount(int threads, qsizetype files)
{
    const int wanted = threads > 0 ? threads : int(std::thread::hardware_concurrency());
    return std::min<int>(std::clamp(wanted, 1, 64), std::max<int>(1, int(files)));
}

} // namespace

std::int64_t catalogueMemoryBudget()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    const std::int64_t physical = pages > 0 && pageSize > 0 ? std::int64_t(pages) * pageSize : 0;
    return std::clamp<std::int64_t>(physical / 4, std::int64_t(256) << 20, std::int64_t(4) << 30);
}

ThumbnailPrefetch::ThumbnailPrefetch(QStringList names, QSize size, int bitsPerPixel, bool dither,
                                     int threads, int ahead, ThumbnailCache* cache)
    : ThumbnailPrefetch(
          int(names.size()),
          [names, size, bitsPerPixel, dither, cache](int index, imaging::codecs::DecodeBudget& budget) {
              return cache ? cache->load(names[index], size, bitsPerPixel, dither, &budget)
                           : load(names[index], size, bitsPerPixel, dither, &budget);
          },
          threads, ahead,
          // Handing kept thumbnails over through the workers would only add their wake-ups to
          // each file's turn.
          cache && cache->memoryInUse() > 0 ? Kept([names, size, bitsPerPixel, dither, cache](int index) {
              return cache->recall(names[index], size, bitsPerPixel, dither);
          })
                                            : Kept())
{
}

ThumbnailPrefetch::ThumbnailPrefetch(int count, Work task, int threads, int ahead, Kept kept)
    : count_(std::max(count, 0))
    , work_(std::move(task))
    , ahead_(ahead > 0 ? ahead : 2 * workerCount(threads, count_) + 2)
    , budgetBytes_(catalogueMemoryBudget() / 2)
    , budget_(budgetBytes_)
    , results_(std::size_t(count_))
{
    const int workers = workerCount(threads, count_);
    if (kept)
        takeKept(kept, std::min(workers, 8));
    workers_.reserve(std::size_t(workers));
    try {
        for (int i = 0; i < workers; ++i)
            workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // The system refused a thread: go on with those that started, or give up cleanly.
        if (workers_.empty())
            throw;
    }
}

void ThumbnailPrefetch::takeKept(const Kept& kept, int threads)
{
    // Each looks at every threads-th index; a run of results not kept says this is a folder new
    // to the run, whose files the workers had better start on.
    auto look = [&](int first) {
        int notKept = 0;
        for (int i = first; i < count_ && notKept < 32; i += threads) {
            results_[std::size_t(i)] = kept(i);
            notKept = results_[std::size_t(i)] ? 0 : notKept + 1;
        }
    };
    std::vector<std::thread> helpers;
    try {
        for (int t = 1; t < threads; ++t)
            helpers.emplace_back(look, t);
    } catch (const std::system_error&) {
        // No more threads: this one looks at what theirs would have.
        for (int t = int(helpers.size()) + 1; t < threads; ++t)
            look(t);
    }
    look(0);
    for (std::thread& h : helpers)
        h.join();
    for (const std::optional<imaging::LoadOutcome>& result : results_)
        if (result)
            held_ += result->decoded.image.sizeInBytes();
}

ThumbnailPrefetch::~ThumbnailPrefetch()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    room_.notify_all();
    for (std::thread& t : workers_)
        t.join();
}

imaging::LoadOutcome ThumbnailPrefetch::load(const QString& name, QSize size, int bitsPerPixel, bool dither,
                                             imaging::codecs::DecodeBudget* budget)
{
    imaging::codecs::DecodeBudget::Share share(budget);
    // Below 24 bits the colours are reduced over the whole picture, so it is decoded in full.
    imaging::LoadOutcome outcome =
        imaging::loadImageFile(name, bitsPerPixel, dither, bitsPerPixel >= 24 ? size : QSize(), &share);
    if (outcome.kind == imaging::LoadOutcome::Kind::Raster) {
        // Stretching here keeps only thumbnail-sized pictures in flight; the drawing on the
        // user-interface thread then copies pixel for pixel, so the result is the same.
        QImage& image = outcome.decoded.image;
        if (!image.isNull() && image.size() != size)
            image = imaging::codecs::stretchNearest(image, size);
    }
    return outcome;
}

void ThumbnailPrefetch::work()
{
    for (;;) {
        int index;
        {
            std::unique_lock lock(mutex_);
            // The result the taker waits for next is always claimed or claimable, so a full
            // budget of waiting results never stops the run.
            room_.wait(lock, [&] {
                // Results that are there already, kept or taken, need no worker; with none left
                // to claim a worker ends rather than wait for a window that brings it nothing.
                while (next_ < count_ && (next_ < taken_ || results_[std::size_t(next_)].has_value()))
                    ++next_;
                return stopping_ || next_ >= count_
                    || (next_ < taken_ + ahead_ && (held_ < budgetBytes_ || next_ == taken_));
            });
            if (stopping_ || next_ >= count_)
                return;
            index = next_++;
        }
        imaging::LoadOutcome outcome;
        try {
            outcome = work_(index, budget_);
        } catch (...) {
            outcome = {};
            outcome.kind = imaging::LoadOutcome::Kind::DecoderRaised;
        }
        bool wanted;
        {
            std::lock_guard lock(mutex_);
            held_ += outcome.decoded.image.sizeInBytes();
            results_[std::size_t(index)] = std::move(outcome);
            wanted = index == waitingFor_;
        }
        // Only the result the user-interface thread is waiting for wakes it.
        if (wanted)
            ready_.notify_one();
    }
}

imaging::LoadOutcome ThumbnailPrefetch::take(int index)
{
    std::unique_lock lock(mutex_);
    waitingFor_ = index;
    ready_.wait(lock, [&] { return results_[std::size_t(index)].has_value(); });
    waitingFor_ = -1;
    imaging::LoadOutcome outcome = std::move(*results_[std::size_t(index)]);
    results_[std::size_t(index)].reset();
    const bool wasFull = held_ >= budgetBytes_;
    held_ -= outcome.decoded.image.sizeInBytes();
    const int freed = index + 1 - taken_;
    taken_ = std::max(taken_, index + 1);
    const bool roomForAll = wasFull && held_ < budgetBytes_;
    lock.unlock();
    // Each result taken makes room for one more file ahead; memory given back may let every
    // waiting worker go on.
    if (roomForAll)
        room_.notify_all();
    else
        for (int i = 0; i < freed; ++i)
            room_.notify_one();
    return outcome;
}
