/*
 * Counts reserved bytes under one mutex; a share holding nothing waits in reserve until its bytes
 * fit or the budget is empty, and its destructor returns them.
 */
#include "imaging/codecs/decode_budget.h"

namespace imaging::codecs {

std::int64_t DecodeBudget::inUse() const
{
    std::lock_guard lock(mutex_);
    return used_;
}

void DecodeBudget::Share::reserve(std::int64_t bytes)
{
    if (!budget_ || bytes <= 0)
        return;
    std::unique_lock lock(budget_->mutex_);
    if (held_ == 0)
        budget_->freed_.wait(lock, [&] { return budget_->used_ == 0 || budget_->used_ + bytes <= budget_->limit_; });
    budget_->used_ += bytes;
    held_ += bytes;
}

DecodeBudget::Share::~Share()
{
    if (!budget_ || held_ == 0)
        return;
    {
        std::lock_guard lock(budget_->mutex_);
        budget_->used_ -= held_;
    }
    // Waiters want different amounts, so each must wake and test again.
    budget_->freed_.notify_all();
}

} // namespace imaging::codecs
