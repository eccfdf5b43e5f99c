#include "imaging/codecs/prefault_ahead.h"

#include <algorithm>
#include <cstdint>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14
#endif

namespace imaging::codecs {

PrefaultAhead::PrefaultAhead(QImage& image, bool wanted)
{
    if (!wanted || image.isNull() || image.sizeInBytes() < kMinBytes)
        return;
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0)
        return;
    // The whole pages inside the picture's memory, which are all the allocation's own.
    const auto start = reinterpret_cast<std::uintptr_t>(image.bits());
    const std::uintptr_t first = (start + std::uintptr_t(page) - 1) / std::uintptr_t(page) * std::uintptr_t(page);
    const std::uintptr_t end = (start + std::uintptr_t(image.sizeInBytes())) / std::uintptr_t(page) * std::uintptr_t(page);
    if (end <= first)
        return;
    try {
        thread_ = std::thread([this, first, end] {
            constexpr std::uintptr_t kStep = std::uintptr_t(1) << 20;
            for (std::uintptr_t at = first; at < end && !stop_.load(std::memory_order_relaxed); at += kStep) {
                const std::uintptr_t length = std::min(kStep, end - at);
                if (::madvise(reinterpret_cast<void*>(at), length, MADV_POPULATE_WRITE) != 0)
                    return;  // an older system, or no memory: the decoder's own touches do it
            }
        });
    } catch (const std::system_error&) {
        // No thread: the decoder's own touches make the pages.
    }
}

PrefaultAhead::~PrefaultAhead()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

} // namespace imaging::codecs
