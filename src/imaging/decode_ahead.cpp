#include "imaging/decode_ahead.h"

#include "imaging/memory_budget.h"
#include "imaging/read_ahead.h"
#include "platform/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>

namespace imaging {

std::int64_t heldBytes(const LoadOutcome& outcome)
{
    return outcome.decoded.image.sizeInBytes();
}

namespace detail {

namespace {

int workerCount(int threads, int items)
{
    if (threads < 0 || items <= 0)
        return 0;
    const int wanted = threads > 0 ? threads : int(std::thread::hardware_concurrency());
    return std::min(std::clamp(wanted, 1, 64), items);
}

// Files read at once by the reading stage: a share answers each call a few milliseconds late,
// and a decode takes about a millisecond, so several files per worker must be on their way.
constexpr int kReaders = 64;

// Whether the first file the work opens lies off the local disk. Locally the decodes read from
// the page cache at once, and a stage would only add its threads' wake-ups.
bool offTheLocalDisk(const std::function<QString(int)>& fileOf, int count)
{
    for (int i = 0; i < std::min(count, 8); ++i) {
        const QString name = fileOf(i);
        if (name.isEmpty())
            continue;
        const int fd = ::open(platform::encodeFileName(name).constData(), O_PATH | O_CLOEXEC);
        if (fd < 0)
            continue;
        const bool local = platform::onLocalDisk(fd);
        ::close(fd);
        return !local;
    }
    return false;
}

} // namespace

AheadQueue::AheadQueue(int count, Hooks hooks, const AheadOptions& options)
    : count_(std::max(count, 0))
    , hooks_(std::move(hooks))
    , window_(options.window > 0 ? options.window : 2 * workerCount(options.threads, count_) + 2)
    , budgetBytes_(options.memoryBytes > 0 ? options.memoryBytes : pictureMemoryBudget() / 2)
    , budget_(budgetBytes_)
    , slots_(std::size_t(count_))
{
    const int workers = workerCount(options.threads, count_);
    if (workers == 0)
        return;
    if (options.fileOf && offTheLocalDisk(options.fileOf, count_))
        reading_ = std::make_unique<ReadAhead>(count_, options.fileOf, kReaders, window_ + 2 * kReaders,
                                               pictureMemoryBudget() / 4);
    // Handing kept results over through the workers would only add their wake-ups to each
    // item's turn.
    if (hooks_.kept)
        takeKept(std::min(workers, 8));
    workers_.reserve(std::size_t(workers));
    try {
        for (int i = 0; i < workers; ++i)
            workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // The system refused a thread: go on with those that started; with none, take() does
        // each item's work in its turn.
    } catch (...) {
        stop();
        throw;
    }
}

AheadQueue::~AheadQueue()
{
    stop();
}

void AheadQueue::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    room_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
    workers_.clear();
}

void AheadQueue::takeKept(int threads)
{
    // Each looks at every threads-th index; a run of results not kept says this is a list new
    // to the run, whose items the workers had better start on.
    auto look = [this, threads](int first) {
        int notKept = 0;
        for (int i = first; i < count_ && notKept < 32; i += threads) {
            std::optional<std::int64_t> bytes;
            try {
                bytes = hooks_.kept(i);
            } catch (...) {
                // Out of memory: the work makes it instead.
            }
            Slot& slot = slots_[std::size_t(i)];
            slot.ready = bytes.has_value();
            slot.bytes = bytes.value_or(0);
            notKept = bytes ? 0 : notKept + 1;
        }
    };
    {
        std::vector<std::jthread> helpers;
        try {
            for (int t = 1; t < threads; ++t)
                helpers.emplace_back(look, t);
        } catch (const std::system_error&) {
            // No more threads: this one looks at what theirs would have.
            for (int t = int(helpers.size()) + 1; t < threads; ++t)
                look(t);
        }
        look(0);
    }
    for (const Slot& slot : slots_)
        held_ += slot.bytes;
}

void AheadQueue::work()
{
    for (;;) {
        int index;
        {
            std::unique_lock lock(mutex_);
            room_.wait(lock, [&] {
                // Results that are there already, kept or passed over, need no worker; with none
                // left to claim a worker ends rather than wait for a window that brings nothing.
                while (next_ < count_ && (next_ < taken_ || slots_[std::size_t(next_)].ready))
                    ++next_;
                return stopping_ || next_ >= count_
                    || (next_ < taken_ + window_ && (held_ < budgetBytes_ || next_ == taken_));
            });
            if (stopping_ || next_ >= count_)
                return;
            index = next_++;
        }
        std::int64_t bytes = 0;
        std::exception_ptr error;
        try {
            bytes = hooks_.run(index, &budget_);
        } catch (...) {
            error = std::current_exception();
        }
        bool wanted = false;
        bool passed = false;
        {
            std::lock_guard lock(mutex_);
            passed = index < taken_;
            if (!passed) {
                Slot& slot = slots_[std::size_t(index)];
                slot.ready = true;
                slot.bytes = bytes;
                slot.error = error;
                held_ += bytes;
                wanted = index == waitingFor_;
            }
        }
        if (passed)
            hooks_.drop(index);
        // Only the result the taker is waiting for wakes it.
        if (wanted)
            ready_.notify_one();
    }
}

void AheadQueue::take(int index)
{
    std::unique_lock lock(mutex_);
    if (index < taken_ || index >= count_)
        throw std::out_of_range("decode-ahead: the item is taken already or not in the list");

    // The results of items passed over are dropped: those that are there now here, the others as
    // they land. Passing over moves the window, so every worker may find room.
    std::vector<int> dropped;
    const bool passing = index > taken_;
    for (int i = taken_; i < index; ++i) {
        Slot& slot = slots_[std::size_t(i)];
        if (slot.ready) {
            held_ -= slot.bytes;
            dropped.push_back(i);
        }
        slot = {};
    }
    taken_ = index;
    if (reading_) {
        lock.unlock();
        reading_->advance(index);
        lock.lock();
    }
    if (passing) {
        lock.unlock();
        room_.notify_all();
        for (int i : dropped)
            hooks_.drop(i);
        lock.lock();
    }

    Slot& slot = slots_[std::size_t(index)];
    if (!slot.ready && workers_.empty()) {
        taken_ = index + 1;
        lock.unlock();
        hooks_.run(index, nullptr);
        return;
    }
    waitingFor_ = index;
    ready_.wait(lock, [&] { return slot.ready; });
    waitingFor_ = -1;
    const Slot result = std::exchange(slot, {});
    const bool wasFull = held_ >= budgetBytes_;
    held_ -= result.bytes;
    taken_ = index + 1;
    const bool roomForAll = wasFull && held_ < budgetBytes_;
    lock.unlock();
    // Each result taken makes room for one more item ahead; memory given back may let every
    // waiting worker go on.
    if (roomForAll)
        room_.notify_all();
    else
        room_.notify_one();
    if (result.error)
        std::rethrow_exception(result.error);
}

} // namespace detail

} // namespace imaging
