#include "imaging/read_ahead.h"

#include "imaging/codecs/file_io.h"
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace imaging {

namespace {

// Opens a file for prepare(); nothing is read yet.
codecs::PreparedFile open(const QByteArray& path)
{
    codecs::PreparedFile file;
    int fd;
    do {
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        file.error = errno;
        return file;
    }
    file.fd = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > codecs::kMaxFileBytes) {
        file.error = EINVAL;  // the decode's own open tells what is wrong
        ::close(fd);
        file.fd = -1;
        return file;
    }
    file.size = std::uint64_t(st.st_size);
    return file;
}

// Starts the reading of the whole file into the page cache, a range per request so that they
// go out side by side (the kernel reads at most about a megabyte ahead per request), and
// returns at once: the decode's reads of the same descriptor then find the bytes there or on
// their way. Only the open descriptor keeps them: a network file system drops its cache of a
// file when it is opened again.
void startReading(const codecs::PreparedFile& file)
{
    constexpr std::uint64_t kRange = std::uint64_t(1) << 20;
    for (std::uint64_t offset = 0; offset < file.size; offset += kRange)
        ::posix_fadvise(file.fd, off_t(offset), off_t(kRange), POSIX_FADV_WILLNEED);
}

} // namespace

ReadAhead::ReadAhead(int count, std::function<QString(int)> fileOf, int readers, int window, std::int64_t bytes)
    : count_(std::max(count, 0))
    , fileOf_(std::move(fileOf))
    , window_(std::max(window, 1))
    , bytes_(std::max<std::int64_t>(bytes, 1))
    , read_(std::size_t(count_), 0)
    , offered_(std::size_t(count_))
{
    readers = std::min(readers, count_);
    try {
        for (int i = 0; i < readers; ++i)
            readers_.emplace_back([this] { reading(); });
    } catch (const std::system_error&) {
        // Fewer readers, or none: the decodes open what nobody prepared.
    }
}

ReadAhead::~ReadAhead()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    room_.notify_all();
    for (std::thread& t : readers_)
        t.join();
    codecs::prepared::withdraw(this);
}

void ReadAhead::advance(int index)
{
    int moved;
    bool roomForAll;
    std::vector<QByteArray> passed;
    {
        std::lock_guard lock(mutex_);
        if (index <= base_)
            return;
        const bool wasFull = held_ >= bytes_;
        // What the files passed held goes back, whether their decodes took them or not.
        for (int i = base_; i < std::min(index, count_); ++i) {
            held_ -= std::exchange(read_[std::size_t(i)], 0);
            if (!offered_[std::size_t(i)].isEmpty())
                passed.push_back(std::exchange(offered_[std::size_t(i)], {}));
        }
        moved = index - base_;
        base_ = index;
        roomForAll = wasFull && held_ < bytes_;
    }
    // Those no decode took (a result kept from before needs none) are closed now: left on
    // offer, each would hold its descriptor, and its old content for the next open of its name.
    for (const QByteArray& path : passed)
        codecs::prepared::withdraw(path, this);
    // The window moved by so many files, so so many readers may go on. Waking every reader for
    // each file taken cost the taker more than the decode when the readers were all waiting.
    if (roomForAll || moved >= int(readers_.size())) {
        room_.notify_all();
        return;
    }
    for (int i = 0; i < moved; ++i)
        room_.notify_one();
}

void ReadAhead::reading()
{
    for (;;) {
        int index;
        {
            std::unique_lock lock(mutex_);
            room_.wait(lock, [&] {
                next_ = std::max(next_, base_);
                return stopping_ || next_ >= count_
                    || (next_ < base_ + window_ && (held_ < bytes_ || next_ == base_));
            });
            if (stopping_ || next_ >= count_)
                return;
            index = next_++;
        }
        const QString name = fileOf_(index);
        if (name.isEmpty())
            continue;
        const QByteArray path = platform::encodeFileName(name);
        codecs::prepared::announce(path, this);
        codecs::PreparedFile file = open(path);
        if (file.error == 0)
            startReading(file);
        const std::int64_t bytes = std::int64_t(file.size);
        codecs::prepared::offer(path, std::move(file));
        bool passed;
        {
            std::lock_guard lock(mutex_);
            passed = index < base_;
            if (!passed) {
                read_[std::size_t(index)] = bytes;
                held_ += bytes;
                offered_[std::size_t(index)] = path;
            }
        }
        if (passed)
            codecs::prepared::withdraw(path, this);  // the taker went past it meanwhile
    }
}

} // namespace imaging
