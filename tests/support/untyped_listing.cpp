/*
 * Wraps the system's directory reading, hiding entry types and making stats overlap. The stat
 * calls may come from several threads and share their counters under one mutex.
 */
#include "support/untyped_listing.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace testing_support {

const dirent* UntypedListing::readdir(DIR* d)
{
    const dirent* e = ::readdir(d);
    if (!e)
        return nullptr;
    // One buffer serves all entries, so the next call overwrites the last. Clearing it also ends
    // the copied name with a zero.
    entry_ = {};
    entry_.d_ino = e->d_ino;
    entry_.d_type = DT_UNKNOWN;
    const std::size_t length = ::strnlen(e->d_name, sizeof entry_.d_name - 1);
    std::memcpy(entry_.d_name, e->d_name, length);
    return &entry_;
}

int UntypedListing::stat(const char* path, struct stat* st)
{
    {
        std::unique_lock lock(mutex_);
        const char* slash = std::strrchr(path, '/');
        statted_.append(QString::fromUtf8(slash ? slash + 1 : path));
        most_ = std::max(most_, ++inFlight_);
        changed_.notify_all();
        // Tests the peak, not the present number, so once it is reached no later stat waits.
        if (!gaveUp_ && !changed_.wait_for(lock, std::chrono::seconds(1), [this] { return most_ >= together_; }))
            gaveUp_ = true;
    }
    // Up to 1999 microseconds, fixed by the path, and slept without the lock.
    std::this_thread::sleep_for(std::chrono::microseconds(std::hash<std::string>{}(path) % 2000));
    const int result = ::stat(path, st);
    std::lock_guard lock(mutex_);
    --inFlight_;
    return result;
}

int UntypedListing::most() const
{
    std::lock_guard lock(mutex_);
    return most_;
}

QStringList UntypedListing::statted() const
{
    std::lock_guard lock(mutex_);
    return statted_;
}

} // namespace testing_support
