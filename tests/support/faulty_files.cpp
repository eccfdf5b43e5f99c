/*
 * Stands between the file functions and the system so that chosen calls fail. The overrides ask
 * failing(), which counts the call under its kind and looks for a fault set by number, then by
 * name; on a hit it sets errno and the override returns -1, otherwise the call goes on to
 * platform::FileCalls. That decision is made under a mutex released before the real call, so
 * threads do not wait for each other's input and output.
 */
#include "support/faulty_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testing_support {

bool unnamedFilesSupported(const QString& folder)
{
    // Any error counts as no support, a missing folder included. The file never gets a name, so
    // closing it removes it.
    const int fd = ::open(platform::encodeFileName(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

FaultyFileCalls& FaultyFileCalls::fail(Call call, int nth, int err, bool sticky)
{
    std::lock_guard lock(mutex_);
    // The stored number is absolute: with 3 calls of the kind already counted, an nth of 2 is kept
    // as 5.
    faults_.emplace(call, Fault{counts_[std::size_t(call)] + nth, err, sticky});
    return *this;
}

FaultyFileCalls& FaultyFileCalls::failFsyncOfSize(off_t bytes, int err)
{
    std::lock_guard lock(mutex_);
    sized_.emplace_back(bytes, err);
    return *this;
}

FaultyFileCalls& FaultyFileCalls::failFolderSyncs(int err)
{
    std::lock_guard lock(mutex_);
    folderError_ = err;
    return *this;
}

FaultyFileCalls& FaultyFileCalls::blocks(std::size_t bytes)
{
    block_ = bytes;
    return *this;
}

FaultyFileCalls& FaultyFileCalls::failOn(Call call, const QByteArray& name, int err)
{
    named_.emplace(call, std::make_pair(name, err));
    return *this;
}

bool FaultyFileCalls::failing(Call call, const char* path)
{
    std::lock_guard lock(mutex_);
    // Counted before any fault is looked for, so calls that are made to fail are in count() too.
    const int n = ++counts_[std::size_t(call)];
    auto [from, to] = faults_.equal_range(call);
    for (auto it = from; it != to; ++it) {
        if (n == it->second.nth || (it->second.sticky && n > it->second.nth)) {
            errno = it->second.err;
            return true;
        }
    }
    if (path) {
        const char* slash = std::strrchr(path, '/');
        const QByteArray last(slash ? slash + 1 : path);
        auto [first, end] = named_.equal_range(call);
        for (auto it = first; it != end; ++it) {
            if (it->second.first == last) {
                errno = it->second.second;
                return true;
            }
        }
    }
    return false;
}

int FaultyFileCalls::open(const char* path, int flags, mode_t mode)
{
    return failing(Call::Open, path) ? -1 : FileCalls::open(path, flags, mode);
}

int FaultyFileCalls::openUnnamed(const char* folder, int flags, mode_t mode)
{
    // An open for all that: what makes every open fail makes this one fail too.
    const bool anyOpen = failing(Call::Open, folder);
    // Asked even when the first test has hit: joining both calls with || would skip this one and
    // leave the OpenUnnamed count behind.
    const bool unnamed = failing(Call::OpenUnnamed);
    return anyOpen || unnamed ? -1 : FileCalls::openUnnamed(folder, flags, mode);
}

int FaultyFileCalls::linkUnnamed(int fd, const char* to)
{
    return failing(Call::LinkUnnamed, to) ? -1 : FileCalls::linkUnnamed(fd, to);
}

ssize_t FaultyFileCalls::read(int fd, void* buffer, std::size_t count)
{
    // With blocks(4096) a read of 10000 bytes asks for 4096, and the caller must loop on the short
    // count. Each piece is one counted call.
    return failing(Call::Read) ? -1 : FileCalls::read(fd, buffer, limit(count));
}

ssize_t FaultyFileCalls::write(int fd, const void* buffer, std::size_t count)
{
    return failing(Call::Write) ? -1 : FileCalls::write(fd, buffer, limit(count));
}

ssize_t FaultyFileCalls::copyFileRange(int from, int to, std::size_t count)
{
    return failing(Call::CopyRange) ? -1 : FileCalls::copyFileRange(from, to, limit(count));
}

int FaultyFileCalls::fsync(int fd)
{
    if (failing(Call::Fsync))
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        std::lock_guard lock(mutex_);
        if (S_ISDIR(st.st_mode) && folderError_) {
            errno = folderError_;
            return -1;
        }
        // Compared with the size at the moment of the sync, so a file still growing matches only
        // once it has reached that size.
        for (const auto& [bytes, err] : sized_) {
            if (S_ISREG(st.st_mode) && st.st_size == bytes) {
                errno = err;
                return -1;
            }
        }
    }
    return FileCalls::fsync(fd);
}

int FaultyFileCalls::syncfs(int fd)
{
    if (failing(Call::Syncfs))
        return -1;
    {
        // Taken after failing() has returned, since that locks the same mutex, which a thread
        // cannot lock twice.
        std::lock_guard lock(mutex_);
        const int fsyncs = counts_[std::size_t(Call::Fsync)];
        auto [from, to] = faults_.equal_range(Call::Fsync);
        // A single fault set for fsync 3 is pending while 2 are counted (3 > 2) and spent once the
        // third has been made; sticky faults and those by size stay armed.
        const bool armed = std::any_of(from, to, [&](const auto& f) { return f.second.nth > fsyncs || f.second.sticky; }) ||
                           named_.count(Call::Fsync) > 0 || !sized_.empty();
        if (armed) {
            errno = EIO;
            return -1;
        }
    }
    return FileCalls::syncfs(fd);
}

int FaultyFileCalls::fchmod(int fd, mode_t mode)
{
    return failing(Call::Fchmod) ? -1 : FileCalls::fchmod(fd, mode);
}

int FaultyFileCalls::close(int fd)
{
    // The descriptor is closed all the same, as the system does when close reports an error.
    const bool fails = failing(Call::Close);
    const int result = FileCalls::close(fd);
    return fails ? -1 : result;
}

int FaultyFileCalls::rename(const char* from, const char* to, unsigned flags)
{
    // Runs without the mutex held, so the hook may itself make calls through this object, and
    // before the fault test, so it runs even when the rename is to fail.
    if (beforeRename)
        beforeRename();
    return failing(Call::Rename, to) ? -1 : FileCalls::rename(from, to, flags);
}

int FaultyFileCalls::link(const char* from, const char* to)
{
    return failing(Call::Link, to) ? -1 : FileCalls::link(from, to);
}

int FaultyFileCalls::unlink(const char* path)
{
    return failing(Call::Unlink, path) ? -1 : FileCalls::unlink(path);
}

} // namespace testing_support
