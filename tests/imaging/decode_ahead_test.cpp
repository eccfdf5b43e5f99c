// The decode-ahead: every result handed over once, in list order; the workers kept within the
// window and the memory budget; kept results taken without work; failures raised in their
// turn; items passed over dropped; a clean stop however far the work has got.
#include "imaging/decode_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using imaging::AheadOptions;
using imaging::codecs::DecodeBudget;
using namespace std::chrono_literals;

// Counts the results alive, so that a test can tell which the decode-ahead still holds.
struct Life {
    Life()
    {
        std::lock_guard lock(mutex);
        ++alive;
    }
    ~Life()
    {
        {
            std::lock_guard lock(mutex);
            --alive;
        }
        changed.notify_all();
    }
    Life(const Life&) = delete;
    Life& operator=(const Life&) = delete;

    static inline std::mutex mutex;
    static inline std::condition_variable changed;
    static inline int alive = 0;

    static int count()
    {
        std::lock_guard lock(mutex);
        return alive;
    }
    // Waits until no more than n are alive; false when that does not happen in a long while.
    static bool waitUntilAtMost(int n)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return alive <= n; });
    }
};

// Holds back the work that reaches it until it is opened.
class Gate {
public:
    void pass()
    {
        std::unique_lock lock(mutex_);
        reached_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    void waitUntilReached()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return reached_; });
    }
    void open()
    {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool open_ = false;
};

struct Piece {
    explicit Piece(int index, std::int64_t bytes = 0, DecodeBudget* budget = nullptr)
        : index(index), bytes(bytes), budget(budget)
    {
    }
    int index;
    std::int64_t bytes;
    DecodeBudget* budget;
    std::thread::id madeOn = std::this_thread::get_id();
    std::shared_ptr<Life> life = std::make_shared<Life>();
};

std::int64_t heldBytes(const Piece& piece)
{
    return piece.bytes;
}

using Ahead = imaging::DecodeAhead<Piece>;

AheadOptions options(int threads, int window = 0, std::int64_t memoryBytes = 0)
{
    AheadOptions o;
    o.threads = threads;
    o.window = window;
    o.memoryBytes = memoryBytes;
    return o;
}

TEST(DecodeAhead, HandsOverEveryResultOnceInListOrder)
{
    constexpr int kCount = 40;
    for (const int threads : {-1, 1, 3, 0}) {
        for (const int window : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "threads " << threads << ", window " << window);
            std::vector<std::atomic<int>> calls(kCount);
            std::atomic<int> taken = 0;
            std::atomic<bool> aheadOfItsTurn = false;
            {
                Ahead ahead(
                    kCount,
                    [&](int index, DecodeBudget* budget) {
                        ++calls[std::size_t(index)];
                        if (index != taken)
                            aheadOfItsTurn = true;
                        return Piece(index, 100, budget);
                    },
                    options(threads, window));
                const int cores = std::clamp(int(std::thread::hardware_concurrency()), 1, 64);
                EXPECT_EQ(ahead.workers(), threads < 0 ? 0 : std::min(threads == 0 ? cores : threads, kCount));
                DecodeBudget* shared = nullptr;
                for (int i = 0; i < kCount; ++i) {
                    const Piece piece = ahead.take(i);
                    ++taken;
                    ASSERT_EQ(piece.index, i);
                    if (threads < 0) {
                        // Done here in its turn, alone: no budget to share.
                        EXPECT_EQ(piece.madeOn, std::this_thread::get_id());
                        EXPECT_EQ(piece.budget, nullptr);
                    } else {
                        EXPECT_NE(piece.madeOn, std::this_thread::get_id());
                        ASSERT_NE(piece.budget, nullptr);
                        if (!shared)
                            shared = piece.budget;
                        EXPECT_EQ(piece.budget, shared);
                    }
                }
                EXPECT_EQ(ahead.budgetInUse(), 0);
            }
            for (int i = 0; i < kCount; ++i)
                EXPECT_EQ(calls[std::size_t(i)], 1) << "item " << i;
            if (threads < 0) {
                EXPECT_FALSE(aheadOfItsTurn);
            }
            EXPECT_EQ(Life::count(), 0);
        }
    }
}

TEST(DecodeAhead, WorkersStayWithinTheWindowAndTheMemoryBudget)
{
    // lead: how far past the results taken a worker may start, counted from the taker's count of
    // takes, which lags the decode-ahead's by one while a take returns. Three workers.
    struct Case {
        const char* what;
        int window;
        std::int64_t memory;  // in results of 1000 bytes
        int lead;
    };
    const Case cases[] = {
        {"a window of three", 3, 1000, 3},
        // Four results waiting fill it: three waiting and the others in flight at the most.
        {"a budget of four results", 64, 4, 6},
        // Each result alone fills it: only with nothing waiting, or for the next to be taken.
        {"a budget smaller than one result", 64, 0, 3},
    };
    constexpr int kCount = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<int> taken = 0;
        std::atomic<int> furthest = 0;
        Ahead ahead(
            kCount,
            [&](int index, DecodeBudget*) {
                const int lead = index - taken;
                int seen = furthest;
                while (lead > seen && !furthest.compare_exchange_weak(seen, lead)) {
                }
                return Piece(index, 1000);
            },
            options(3, c.window, c.memory > 0 ? c.memory * 1000 : 500));
        for (int i = 0; i < kCount; ++i) {
            // Time for the workers to run as far ahead as they may.
            if (i < 20)
                std::this_thread::sleep_for(1ms);
            ASSERT_EQ(ahead.take(i).index, i);
            ++taken;
        }
        EXPECT_LE(furthest, c.lead);
    }
}

TEST(DecodeAhead, KeptResultsAreTakenWithoutWork)
{
    constexpr int kCount = 30;
    std::vector<std::atomic<int>> calls(kCount);
    Ahead ahead(
        kCount,
        [&](int index, DecodeBudget*) {
            ++calls[std::size_t(index)];
            return Piece(index);
        },
        options(2),
        [](int index) -> std::optional<Piece> {
            if (index % 3 == 0)
                return Piece(-index);
            return std::nullopt;
        });
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(ahead.take(i).index, i % 3 == 0 ? -i : i);
        EXPECT_EQ(calls[std::size_t(i)], i % 3 == 0 ? 0 : 1) << "item " << i;
    }
}

TEST(DecodeAhead, AFailureIsRaisedInItsTurnAndTheRestGoOn)
{
    for (const int threads : {-1, 2}) {
        SCOPED_TRACE(testing::Message() << "threads " << threads);
        Ahead ahead(
            8,
            [](int index, DecodeBudget*) {
                if (index == 3)
                    throw std::runtime_error("item 3 failed");
                return Piece(index, 10);
            },
            options(threads));
        for (int i = 0; i < 8; ++i) {
            if (i == 3) {
                try {
                    ahead.take(i);
                    ADD_FAILURE() << "take(3) did not raise";
                } catch (const std::runtime_error& e) {
                    EXPECT_STREQ(e.what(), "item 3 failed");
                }
            } else {
                EXPECT_EQ(ahead.take(i).index, i);
            }
        }
    }
}

TEST(DecodeAhead, ItemsPassedOverAreDroppedAndCannotBeTaken)
{
    // One worker does the items in order and waits at the sixth: those passed over are all
    // there when the taker passes them, and none of them is held any more.
    {
        Gate gate;
        Ahead ahead(
            20,
            [&](int index, DecodeBudget*) {
                if (index == 6)
                    gate.pass();
                return Piece(index, 10);
            },
            options(1, 20));
        gate.waitUntilReached();
        EXPECT_EQ(ahead.take(0).index, 0);
        const Piece fifth = ahead.take(5);
        EXPECT_EQ(fifth.index, 5);
        EXPECT_EQ(Life::count(), 1);
        EXPECT_THROW(ahead.take(3), std::out_of_range);
        EXPECT_THROW(ahead.take(5), std::out_of_range);
        EXPECT_THROW(ahead.take(20), std::out_of_range);
        gate.open();
        EXPECT_EQ(ahead.take(6).index, 6);
    }

    // One still at work when it is passed over is dropped as it lands.
    Gate gate;
    bool made = false;
    std::weak_ptr<Life> passed;
    Ahead ahead(
        10,
        [&](int index, DecodeBudget*) {
            Piece piece(index, 10);
            if (index == 2) {
                gate.pass();
                {
                    std::lock_guard lock(Life::mutex);
                    made = true;
                    passed = piece.life;
                }
                Life::changed.notify_all();
            }
            return piece;
        },
        options(2, 4));
    gate.waitUntilReached();
    EXPECT_EQ(ahead.take(5).index, 5);
    gate.open();
    std::unique_lock lock(Life::mutex);
    EXPECT_TRUE(Life::changed.wait_for(lock, 10s, [&] { return made && passed.expired(); }));
}

TEST(DecodeAhead, GoingAwayStopsTheWorkersWhereverTheyWait)
{
    struct Case {
        const char* what;
        int window;
        std::int64_t memory;
        bool slow;
    };
    const Case cases[] = {
        {"waiting for the window", 2, 0, false},
        {"waiting for the budget", 500, 100, false},
        {"at work", 500, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<int> calls = 0;
        {
            Ahead ahead(
                500,
                [&](int index, DecodeBudget*) {
                    ++calls;
                    if (c.slow)
                        std::this_thread::sleep_for(1ms);
                    return Piece(index, 60);
                },
                options(4, c.window, c.memory));
            for (int i = 0; i < 3; ++i)
                ahead.take(i);
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(Life::count(), 0);
        EXPECT_LT(calls, 500);
    }
}

} // namespace
