#include "catalogue/prefetch.h"

#include "imaging/codecs/codec.h"

#include <algorithm>
#include <system_error>
#include <unistd.h>

namespace {

int workerCount(int threads, qsizetype files)
{
    const int wanted = threads > 0 ? threads : int(std::thread::hardware_concurrency());
    return std::min<int>(std::clamp(wanted, 1, 64), std::max<int>(1, int(files)));
}

std::int64_t budgetBytes()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    const std::int64_t physical = pages > 0 && pageSize > 0 ? std::int64_t(pages) * pageSize : 0;
    return std::clamp<std::int64_t>(physical / 4, std::int64_t(256) << 20, std::int64_t(4) << 30);
}

} // namespace

ThumbnailPrefetch::ThumbnailPrefetch(QStringList names, QSize size, int bitsPerPixel, bool dither,
                                     int threads, int ahead)
    : ThumbnailPrefetch(
          int(names.size()),
          [names, size, bitsPerPixel, dither](int index, imaging::codecs::DecodeBudget& budget) {
              return load(names[index], size, bitsPerPixel, dither, &budget);
          },
          threads, ahead)
{
}

ThumbnailPrefetch::ThumbnailPrefetch(int count, Work task, int threads, int ahead)
    : count_(std::max(count, 0))
    , work_(std::move(task))
    , ahead_(ahead > 0 ? ahead : 2 * workerCount(threads, count_) + 2)
    , budgetBytes_(budgetBytes())
    , budget_(budgetBytes_)
    , slots_(std::size_t(std::max(1, std::min(ahead_, count_))))
{
    const int workers = workerCount(threads, count_);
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
                return stopping_ || (next_ < taken_ + ahead_ && (held_ < budgetBytes_ || next_ == taken_));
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
            // A result the taker has gone past is dropped: its slot may be another's by now.
            if (index < taken_)
                continue;
            held_ += outcome.decoded.image.sizeInBytes();
            Slot& slot = slotOf(index);
            slot.index = index;
            slot.outcome = std::move(outcome);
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
    const bool wasFull = held_ >= budgetBytes_;
    if (index > taken_) {
        // The results of indices passed over are not wanted any more, and the workers go on
        // from here.
        for (int skipped = taken_; skipped < std::min(index, next_); ++skipped) {
            Slot& slot = slotOf(skipped);
            if (slot.index == skipped && slot.outcome) {
                held_ -= slot.outcome->decoded.image.sizeInBytes();
                slot.outcome.reset();
            }
        }
        taken_ = index;
        next_ = std::max(next_, index);
        room_.notify_all();
    }
    Slot& slot = slotOf(index);
    waitingFor_ = index;
    ready_.wait(lock, [&] { return slot.index == index && slot.outcome.has_value(); });
    waitingFor_ = -1;
    imaging::LoadOutcome outcome = std::move(*slot.outcome);
    slot.outcome.reset();
    held_ -= outcome.decoded.image.sizeInBytes();
    taken_ = std::max(taken_, index + 1);
    const bool roomForAll = wasFull && held_ < budgetBytes_;
    lock.unlock();
    // Each result taken makes room for one more file ahead; memory given back may let every
    // waiting worker go on.
    if (roomForAll)
        room_.notify_all();
    else
        room_.notify_one();
    return outcome;
}
