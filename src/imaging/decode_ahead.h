// Work on a list of items done on worker threads ahead of the one thread that wants the results:
// the catalogue's thumbnails, a conversion's files, the pictures of a printed sheet.
//
// Items are claimed in list order, at most a window of them ahead of the taker, and taken in
// that order, each once. The decodes in flight and the results waiting to be taken share one
// memory budget: a decode reserves its picture's memory from it before allocating it, and the
// workers stop claiming while the results waiting hold the budget's worth. The item the taker
// wants next is always claimable, so a full budget never stops the run. Where no thread can be
// started, or none is asked for, each item's work is done by take() in its turn.
#pragma once

#include "imaging/codecs/codec.h"
#include "imaging/loading.h"

#include <QString>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace imaging {

class ReadAhead;

struct AheadOptions {
    // Workers: 0 for one per core, never more than there are items; below 0 none, and each
    // item's work is done by take() in its turn.
    int threads = 0;
    // How far the workers may claim ahead of the taker: 0 for twice the workers and two.
    int window = 0;
    // What the decodes in flight, and the results waiting to be taken, may hold each: 0 for half
    // of pictureMemoryBudget().
    std::int64_t memoryBytes = 0;
    // The file item index's work opens, as the work will name it (an empty string for none).
    // Given, and the files lie off the local disk (a share), a reading stage opens and reads
    // them on threads of its own, many more at once than there are workers, within a quarter of
    // pictureMemoryBudget(), and each work finds its file ready (ReadAhead).
    std::function<QString(int index)> fileOf;
};

// The memory a load's result holds while it waits to be taken: its picture's.
std::int64_t heldBytes(const LoadOutcome& outcome);

namespace detail {

// What DecodeAhead does apart from keeping the results: the workers, the window, the budget.
class AheadQueue {
public:
    struct Hooks {
        // Does the work of index and keeps its result; returns the bytes the result holds.
        std::function<std::int64_t(int index, codecs::DecodeBudget* budget)> run;
        // Keeps the result of index when it is there without work and returns its bytes.
        std::function<std::optional<std::int64_t>(int index)> kept;
        // Lets go of the result of index, which nobody will take.
        std::function<void(int index)> drop;
    };

    AheadQueue(int count, Hooks hooks, const AheadOptions& options);
    ~AheadQueue();
    AheadQueue(const AheadQueue&) = delete;
    AheadQueue& operator=(const AheadQueue&) = delete;

    // Returns once the result of index is kept, by a worker or by its work done here, and the
    // index counts as taken; raises what the work raised.
    void take(int index);

    std::int64_t budgetInUse() const { return budget_.inUse(); }
    int workers() const { return int(workers_.size()); }

private:
    struct Slot {
        bool ready = false;
        std::int64_t bytes = 0;
        std::exception_ptr error;
    };

    void work();
    // Fills the slots whose results are kept, on this thread and threads - 1 others.
    void takeKept(int threads);
    // Tells every worker to stop, then waits for them.
    void stop();

    const int count_;
    const Hooks hooks_;
    const int window_;
    const std::int64_t budgetBytes_;
    codecs::DecodeBudget budget_;

    std::mutex mutex_;
    // Plain condition variables and a flag: the workers wait for room once an item, and a wait
    // that watches a stop token as well costs a build of many small files a good part of its time.
    std::condition_variable ready_;  // a result has landed
    std::condition_variable room_;   // the taker has taken one
    std::vector<Slot> slots_;
    int next_ = 0;         // the next index a worker claims
    int taken_ = 0;        // indices below it are taken or passed over
    int waitingFor_ = -1;  // the index the taker waits for, -1 when it does not wait
    std::int64_t held_ = 0;  // bytes of the results that wait to be taken
    bool stopping_ = false;
    std::unique_ptr<ReadAhead> reading_;
    std::vector<std::thread> workers_;
};

} // namespace detail

// Result is any movable type with a heldBytes(const Result&) found beside it.
template <class Result>
class DecodeAhead {
public:
    // The work of item index. On a worker, budget is the shared one, from which a decode reserves
    // its picture's memory; in the taker's turn it is null. Called on several threads at once.
    using Work = std::function<Result(int index, codecs::DecodeBudget* budget)>;
    // The result of item index when it is at hand without work (what the work would give), or
    // nothing. Called on several threads at once, before the workers start; not at all when no
    // workers are asked for, as the work then runs in each item's turn anyway.
    using Kept = std::function<std::optional<Result>(int index)>;

    // Starts the work on items 0 to count - 1. work (and kept) must stay callable, and what they
    // reach must not change, while the object lives.
    DecodeAhead(int count, Work work, const AheadOptions& options = {}, Kept kept = {})
        : results_(std::size_t(std::max(count, 0)))
        , work_(std::move(work))
        , kept_(std::move(kept))
        , queue_(count, hooks(), options)
    {
    }
    // The workers finish the item they are on and stop; results not taken are dropped.
    ~DecodeAhead() = default;
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    // Waits for the result of index and hands it over; raises what its work raised. Indices are
    // taken in list order, each once; the results of indices passed over are dropped. An index
    // taken or passed over already, or outside the list, raises std::out_of_range.
    Result take(int index)
    {
        queue_.take(index);
        std::optional<Result>& slot = results_[std::size_t(index)];
        Result result = std::move(*slot);
        slot.reset();
        return result;
    }

    // The memory the decodes in flight hold at the moment.
    std::int64_t budgetInUse() const { return queue_.budgetInUse(); }
    // The workers that started: none when work is done in each item's turn.
    int workers() const { return queue_.workers(); }

private:
    detail::AheadQueue::Hooks hooks()
    {
        detail::AheadQueue::Hooks hooks;
        // Each slot is written by the one thread that does its item, and read by the taker
        // only after the queue has handed the item over.
        hooks.run = [this](int index, codecs::DecodeBudget* budget) {
            std::optional<Result>& slot = results_[std::size_t(index)];
            slot.emplace(work_(index, budget));
            return heldBytes(*slot);
        };
        if (kept_) {
            hooks.kept = [this](int index) -> std::optional<std::int64_t> {
                std::optional<Result> kept = kept_(index);
                if (!kept)
                    return std::nullopt;
                const std::int64_t bytes = heldBytes(*kept);
                results_[std::size_t(index)] = std::move(kept);
                return bytes;
            };
        }
        hooks.drop = [this](int index) { results_[std::size_t(index)].reset(); };
        return hooks;
    }

    std::vector<std::optional<Result>> results_;
    const Work work_;
    const Kept kept_;
    detail::AheadQueue queue_;  // last: its workers stop before the results go
};

} // namespace imaging
