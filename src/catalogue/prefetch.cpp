#include "catalogue/prefetch.h"

#include "catalogue/thumbnail_cache.h"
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

} // namespace

std::int64_t catalogueMemoryBudget()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    const std::int64_t physical = pages > 0 && pageSize > 0 ? std::int64_t(pages) * pageSize : 0;
    return std::clamp<std::int64_t>(physical / 4, std::int64_t(256) << 20, std::int64_t(4) << 30);
}

ThumbnailPrefetch::ThumbnailPrefetch(QStringList names, QSize size, int bitsPerPixel, bool dither,
                                     int threads, int ahead, ThumbnailCache* cache)
    : names_(std::move(names))
    , size_(size)
    , bits_(bitsPerPixel)
    , dither_(dither)
    , ahead_(ahead > 0 ? ahead : 2 * workerCount(threads, names_.size()) + 2)
    , cache_(cache)
    , budget_(catalogueMemoryBudget() / 2)
    , results_(std::size_t(names_.size()))
{
    // Thumbnails kept from an earlier build are taken at once, before the workers start:
    // handing them over through the workers would only add their wake-ups to each file's turn.
    const int count = workerCount(threads, names_.size());
    if (cache_ && cache_->memoryInUse() > 0)
        recallKept(std::min(count, 8));
    workers_.reserve(std::size_t(count));
    try {
        for (int i = 0; i < count; ++i)
            workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // The system refused a thread: go on with those that started, or give up cleanly.
        if (workers_.empty())
            throw;
    }
}

void ThumbnailPrefetch::recallKept(int threads)
{
    // Each looks at every threads-th file; a run of files not kept says this is a folder new to
    // the run, whose files the workers had better start on.
    auto recall = [this, threads](int first) {
        int notKept = 0;
        for (qsizetype i = first; i < names_.size() && notKept < 32; i += threads) {
            results_[std::size_t(i)] = cache_->recall(names_[i], size_, bits_, dither_);
            notKept = results_[std::size_t(i)] ? 0 : notKept + 1;
        }
    };
    std::vector<std::thread> helpers;
    try {
        for (int t = 1; t < threads; ++t)
            helpers.emplace_back(recall, t);
    } catch (const std::system_error&) {
        for (std::thread& h : helpers)
            h.join();
        recall(0);
        for (qsizetype i = 1; i < names_.size(); ++i)  // the helpers' share, here
            if (!results_[std::size_t(i)])
                results_[std::size_t(i)] = cache_->recall(names_[i], size_, bits_, dither_);
        return;
    }
    recall(0);
    for (std::thread& h : helpers)
        h.join();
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
            room_.wait(lock, [&] {
                // Files whose results are there already, kept or taken, need no worker.
                while (next_ < int(names_.size())
                       && (next_ < taken_ || results_[std::size_t(next_)].has_value()))
                    ++next_;
                // With none left to claim a worker ends, rather than wait for a window that
                // brings it nothing.
                return stopping_ || next_ >= int(names_.size()) || next_ < taken_ + ahead_;
            });
            if (stopping_ || next_ >= int(names_.size()))
                return;
            index = next_++;
        }
        imaging::LoadOutcome outcome;
        try {
            outcome = cache_ ? cache_->load(names_[index], size_, bits_, dither_, &budget_)
                             : load(names_[index], size_, bits_, dither_, &budget_);
        } catch (...) {
            outcome = {};
            outcome.kind = imaging::LoadOutcome::Kind::DecoderRaised;
        }
        bool wanted;
        {
            std::lock_guard lock(mutex_);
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
    const int freed = index + 1 - taken_;
    taken_ = std::max(taken_, index + 1);
    lock.unlock();
    // Each result taken makes room for one more file ahead.
    for (int i = 0; i < freed; ++i)
        room_.notify_one();
    return outcome;
}
