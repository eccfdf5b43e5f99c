// A folder listed as a share that gives no entry types lists it.
#pragma once

#include "platform/folder_listing.h"

#include <QStringList>

#include <condition_variable>
#include <mutex>

namespace testing_support {

// Every entry comes as DT_UNKNOWN. Each stat holds until `together` stats have been in flight
// at once (or a second has passed, after which none waits), then answers after a delay of its
// own, so that the answers come back out of order.
class UntypedListing : public platform::ListingCalls {
public:
    explicit UntypedListing(int together = 1) : together_(together) {}

    const dirent* readdir(DIR* d) override;
    int stat(const char* path, struct stat* st) override;

    // The most stats in flight at once.
    int most() const;
    // The names stat'ed, without their folder, in the order asked.
    QStringList statted() const;

private:
    const int together_;
    dirent entry_{};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int inFlight_ = 0;
    int most_ = 0;
    bool gaveUp_ = false;
    QStringList statted_;
};

} // namespace testing_support
