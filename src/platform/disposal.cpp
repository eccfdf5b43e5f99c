#include "platform/disposal.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {

namespace {

class Disposal {
public:
    // At exit the thread frees what is still waiting, then ends (the stop is only asked for).
    ~Disposal() { thread_.request_stop(); }

    void add(std::shared_ptr<void> object)
    {
        std::unique_lock lock(mutex_);
        if (!thread_.joinable()) {
            try {
                thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
            } catch (const std::system_error&) {
                lock.unlock();
                return;  // object is freed as it leaves
            }
        }
        waiting_.push_back(std::move(object));
        lock.unlock();
        queued_.notify_one();
    }

    void waitForAll()
    {
        std::unique_lock lock(mutex_);
        emptied_.wait(lock, [&] { return waiting_.empty() && !freeing_; });
    }

private:
    void run(std::stop_token stop)
    {
        std::unique_lock lock(mutex_);
        // A stop ends the wait, not the freeing: whatever waits is freed first.
        while (queued_.wait(lock, stop, [&] { return !waiting_.empty(); })) {
            std::deque<std::shared_ptr<void>> batch;
            batch.swap(waiting_);
            freeing_ = true;
            lock.unlock();
            batch.clear();
            lock.lock();
            freeing_ = false;
            emptied_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable_any queued_;
    std::condition_variable emptied_;
    std::deque<std::shared_ptr<void>> waiting_;
    bool freeing_ = false;
    std::jthread thread_;  // last: joined before what it works on goes
};

Disposal& disposal()
{
    static Disposal instance;
    return instance;
}

} // namespace

void disposeLater(std::shared_ptr<void> object)
{
    if (object)
        disposal().add(std::move(object));
}

void waitForDisposals()
{
    disposal().waitForAll();
}

} // namespace platform
