#include "imaging/read_ahead.h"

#include "imaging/codecs/file_io.h"
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace imaging {

namespace {

// Reads all of a file that lies off the local disk, where every read is a round trip: the
// kernel is told the whole of it is wanted, so its reads go out side by side, and the bytes
// are kept for the decode. On the local disk the file is only opened and its reading started
// into the page cache, from which the decode copies it as it would have anyway.
codecs::PreparedFile prepare(const QByteArray& path)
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
        return file;
    }
    file.size = std::uint64_t(st.st_size);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
    if (platform::onLocalDisk(fd))
        return file;
    file.bytes.resize(qsizetype(file.size));
    std::uint64_t have = 0;
    while (have < file.size) {
        const ssize_t got = ::pread(fd, file.bytes.data() + have, std::size_t(file.size - have), off_t(have));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        have += std::uint64_t(got);
    }
    if (have < file.size) {
        // Cut short, or a read failed: the decode reads it itself and meets what is there.
        file.bytes = QByteArray();
        return file;
    }
    file.read = true;
    return file;
}

} // namespace

ReadAhead::ReadAhead(int count, std::function<QString(int)> fileOf, int readers, int window, std::int64_t bytes)
    : count_(std::max(count, 0))
    , fileOf_(std::move(fileOf))
    , window_(std::max(window, 1))
    , bytes_(std::max<std::int64_t>(bytes, 1))
    , read_(std::size_t(count_), 0)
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
    {
        std::lock_guard lock(mutex_);
        if (index <= base_)
            return;
        // What the files passed held goes back, whether their decodes took them or not.
        for (int i = base_; i < std::min(index, count_); ++i)
            held_ -= std::exchange(read_[std::size_t(i)], 0);
        base_ = index;
    }
    room_.notify_all();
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
        codecs::PreparedFile file = prepare(path);
        const std::int64_t bytes = file.bytes.size();
        {
            std::lock_guard lock(mutex_);
            if (index >= base_) {
                read_[std::size_t(index)] = bytes;
                held_ += bytes;
            }
        }
        codecs::prepared::offer(path, std::move(file));
    }
}

} // namespace imaging
