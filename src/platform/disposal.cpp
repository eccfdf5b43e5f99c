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
    ~Disposal()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        queued_.notify_one();
        if (thread_.joinable())
            thread_.join();
    }

    void add(std::shared_ptr<void> object)
    {
        std::unique_lock lock(mutex_);
        if (!thread_.joinable() && !stopping_) {
            try {
                thread_ = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                lock.unlock();
                return;  // object is freed as it leaves
            }
        }
        if (stopping_)
            return;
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
    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            queued_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
            if (waiting_.empty())
                return;  // stopping, and all freed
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
    std::condition_variable queued_;
    std::condition_variable emptied_;
    std::deque<std::shared_ptr<void>> waiting_;
    bool freeing_ = false;
    bool stopping_ = false;
    std::thread thread_;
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
