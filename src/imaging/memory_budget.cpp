/*
 * Sizes the picture budget from the physical memory sysconf reports; a failed query counts as 0
 * and gives the lower limit.
 */
#include "imaging/memory_budget.h"

#include <algorithm>
#include <unistd.h>

namespace imaging {

std::int64_t pictureMemoryBudget()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    const std::int64_t physical = pages > 0 && pageSize > 0 ? std::int64_t(pages) * pageSize : 0;
    // 8 GiB gives 2 GiB; 32 GiB is held to 4 GiB.
    return std::clamp<std::int64_t>(physical / 4, std::int64_t(256) << 20, std::int64_t(4) << 30);
}

} // namespace imaging
