// Objects handed over for disposal are freed, on a thread other than the one that let go.
#include "platform/disposal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

struct Freed {
    Freed(std::atomic<int>* c, std::thread::id* w) : count(c), where(w) {}
    std::atomic<int>* count;
    std::thread::id* where;
    ~Freed()
    {
        *where = std::this_thread::get_id();
        ++*count;
    }
};

TEST(Disposal, FreesEverythingHandedOverOffTheCallersThread)
{
    std::atomic<int> count = 0;
    std::thread::id where[50];
    for (std::thread::id& w : where)
        platform::disposeLater(std::make_unique<Freed>(&count, &w));
    platform::disposeLater(nullptr);
    platform::waitForDisposals();
    EXPECT_EQ(count, 50);
    for (const std::thread::id& w : where)
        EXPECT_NE(w, std::this_thread::get_id());
}

} // namespace
