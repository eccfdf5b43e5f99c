// The memory that the pictures of decodes running side by side may take together.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace imaging::codecs {

// Shares a number of bytes among the decodes that run at once, so that several large pictures
// decoded side by side cannot together take more memory than the machine can give. A decode
// reserves what its picture needs before allocating it and waits while others hold the budget;
// a picture larger than the whole budget waits until it is the only one.
class DecodeBudget {
public:
    explicit DecodeBudget(std::int64_t bytes) : limit_(bytes) {}
    DecodeBudget(const DecodeBudget&) = delete;
    DecodeBudget& operator=(const DecodeBudget&) = delete;

    std::int64_t inUse() const;

    // One decode's part of the budget, given back when it is destroyed: keep it until the
    // large picture is gone. A part that already holds bytes never waits for more, so two
    // decodes cannot wait for each other.
    class Share {
    public:
        explicit Share(DecodeBudget* budget) : budget_(budget) {}
        ~Share();
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;
        void reserve(std::int64_t bytes);

    private:
        DecodeBudget* budget_;
        std::int64_t held_ = 0;
    };

private:
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    const std::int64_t limit_;
    std::int64_t used_ = 0;
};

} // namespace imaging::codecs
