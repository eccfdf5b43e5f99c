// Files read for the codecs (regular files only, opened without blocking, read and never
// mapped) and the files they encode, written through the platform's replacing write.
#include "imaging/codecs/file_io.h"

#include "platform/errors.h"
#include "platform/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace imaging::codecs {

namespace {

// The prepared files on offer. Most runs have none, and then an open costs one atomic load.
struct PreparedEntry {
    // Compared only by address and never dereferenced, so that withdraw removes just the entries
    // its caller announced.
    const void* owner;
    // False from announce until offer; takePrepared sleeps while it is.
    bool ready = false;
    PreparedFile file;
};
// An entry enters through announce, turns ready through offer, and leaves through takePrepared or
// withdraw. The mutex guards the map and the entries in it.
struct PreparedFiles {
    std::mutex mutex;
    std::condition_variable ready;
    std::unordered_map<QByteArray, PreparedEntry> entries;
    // Equals entries.size() whenever the mutex is free: each insert or erase adjusts it under the
    // lock. Only the early exit in takePrepared reads it unlocked.
    std::atomic<int> count{0};
};
PreparedFiles& preparedFiles()
{
    static PreparedFiles files;
    return files;
}

// Resetting fd to -1 makes a second call harmless, and an entry that never got a descriptor passes
// through untouched.
void closePrepared(PreparedFile& file)
{
    if (file.fd >= 0)
        ::close(file.fd);
    file.fd = -1;
}

// The prepared file for name, waited for when it is on its way; nothing when none is.
std::optional<PreparedFile> takePrepared(const QByteArray& name)
{
    PreparedFiles& files = preparedFiles();
    // An announce racing with this load may be missed; the caller then simply opens the file
    // itself.
    if (files.count.load(std::memory_order_acquire) == 0)
        return std::nullopt;
    std::unique_lock lock(files.mutex);
    auto it = files.entries.find(name);
    if (it == files.entries.end())
        return std::nullopt;
    // The wait releases the mutex, so the entry may be erased or the map rehashed meanwhile, and
    // the iterator is looked up afresh at each wake-up. Of two decodes waiting for one path, the
    // first takes the entry; the second finds none and opens the file itself.
    files.ready.wait(lock, [&] {
        it = files.entries.find(name);
        return it == files.entries.end() || it->second.ready;
    });
    if (it == files.entries.end())
        return std::nullopt;
    // PreparedFile has no destructor, so erasing the entry does not close the descriptor; from
    // here the caller must.
    PreparedFile file = std::move(it->second.file);
    files.entries.erase(it);
    files.count.fetch_sub(1, std::memory_order_release);
    return file;
}

// Opens path as a regular file and hands it to use; returns 0, or the errno of the failure.
template <typename Use>
int withOpenFile(const QString& path, Use use)
{
    const QByteArray name = platform::encodeFileName(path);
    if (std::optional<PreparedFile> file = takePrepared(name)) {
        // Closes the descriptor on every way out of this block: after use, if use throws, and
        // before the fall through to a fresh open.
        struct Closer {
            PreparedFile& file;
            ~Closer() { closePrepared(file); }
        } closer{*file};
        // One that could not be prepared is opened here, which tells what is wrong with it; so
        // is one whose name has been given to another file since, or that has been removed or
        // rewritten to another size: the decode reads what the name holds now.
        struct stat named {}, opened {};
        // The error test comes first because a failed open leaves no descriptor for fstat. Device
        // and inode together identify a file; a replacement renamed over the path has another
        // inode and fails here.
        if (file->error == 0 && ::stat(name.constData(), &named) == 0 && ::fstat(file->fd, &opened) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino &&
            std::uint64_t(opened.st_size) == file->size) {
            use(OpenFile(file->fd, file->size));
            return 0;
        }
    }
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    int fd;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Asked of the descriptor, not the name, so the checks describe the very file that use will
    // read, even if the path changes meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    if (st.st_size > kMaxFileBytes)
        return EFBIG;
    use(OpenFile(fd, std::uint64_t(st.st_size)));
    return 0;
}

QString openErrorText(int err)
{
    return err == EINVAL ? QStringLiteral("Not a regular file") : QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

// pread takes its own offset and leaves the descriptor's position alone. Short reads are
// continued: for 100 bytes, a first read of 60 is followed by one for 40 at offset + 60; if that
// meets the end of the file, the result is 60. An error after a partial read still gives -1.
std::int64_t OpenFile::readAt(std::uint64_t offset, std::uint8_t* out, std::uint64_t count) const
{
    std::uint64_t have = 0;
    while (have < count) {
        const ssize_t got = ::pread(fd_, out + have, std::size_t(count - have), off_t(offset + have));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        have += std::uint64_t(got);
    }
    return std::int64_t(have);
}

int OpenFile::readAll(QByteArray& out) const
{
    // Sized from the length at opening, so bytes appended since are not read; the truncate below
    // handles a file that has shrunk.
    out.resize(qsizetype(size_));
    const std::int64_t got = readAt(0, reinterpret_cast<std::uint8_t*>(out.data()), size_);
    if (got < 0) {
        // Saved before clear(), which may release memory and change errno.
        const int err = errno;
        out.clear();
        return err;
    }
    out.truncate(qsizetype(got));
    return 0;
}

DecodeResult Codec::decodeFrom(const OpenFile& file, const DecodeOptions& options) const
{
    QByteArray bytes;
    if (const int err = file.readAll(bytes)) {
        DecodeResult result;
        result.error = openErrorText(err);
        return result;
    }
    return decode({reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())}, options);
}

namespace prepared {

void announce(const QByteArray& path, const void* owner)
{
    PreparedFiles& files = preparedFiles();
    std::lock_guard lock(files.mutex);
    // A path already announced keeps its first entry and owner; count grows only when an entry was
    // really inserted.
    if (files.entries.emplace(path, PreparedEntry{owner, false, {}}).second)
        files.count.fetch_add(1, std::memory_order_release);
}

// Takes over the descriptor in every case. A failed open has to be offered too: it marks the entry
// ready and so releases a decode waiting for it.
void offer(const QByteArray& path, PreparedFile file)
{
    PreparedFiles& files = preparedFiles();
    {
        std::lock_guard lock(files.mutex);
        auto it = files.entries.find(path);
        if (it == files.entries.end() || it->second.ready) {
            closePrepared(file);  // withdrawn meanwhile, or offered twice
            return;
        }
        it->second.file = std::move(file);
        it->second.ready = true;
    }
    // One condition variable serves all paths, so waking a single waiter could pick one waiting
    // for another file.
    files.ready.notify_all();
}

void withdraw(const void* owner)
{
    PreparedFiles& files = preparedFiles();
    // Descriptors are gathered under the lock and closed after it, so a slow close does not hold
    // up other threads. Entries still unready contribute an fd of -1, which closePrepared ignores.
    std::vector<PreparedFile> unwanted;
    {
        std::lock_guard lock(files.mutex);
        for (auto it = files.entries.begin(); it != files.entries.end();) {
            if (it->second.owner == owner) {
                unwanted.push_back(std::move(it->second.file));
                it = files.entries.erase(it);
                files.count.fetch_sub(1, std::memory_order_release);
            } else {
                ++it;
            }
        }
    }
    files.ready.notify_all();
    for (PreparedFile& file : unwanted)
        closePrepared(file);
}

void withdraw(const QByteArray& path, const void* owner)
{
    PreparedFiles& files = preparedFiles();
    PreparedFile unwanted;
    {
        std::lock_guard lock(files.mutex);
        const auto it = files.entries.find(path);
        if (it == files.entries.end() || it->second.owner != owner)
            return;
        unwanted = std::move(it->second.file);
        files.entries.erase(it);
        files.count.fetch_sub(1, std::memory_order_release);
    }
    files.ready.notify_all();
    closePrepared(unwanted);
}

} // namespace prepared

int readFileBytes(const QString& path, QByteArray& out)
{
    out.clear();
    // Keeps a failed read apart from a failed open, which withOpenFile returns itself.
    int err = 0;
    if (const int openErr = withOpenFile(path, [&](const OpenFile& file) { err = file.readAll(out); }))
        return openErr;
    return err;
}

DecodeResult decodeFile(const QString& path, const DecodeOptions& options, QByteArray* bytes)
{
    DecodeResult result;
    const std::optional<Format> format = formatOfFileName(path);
    if (!format) {
        result.error = QStringLiteral("no decoder for the extension of %1").arg(path);
        return result;
    }
    const Codec& codec = codecFor(*format);
    // Runs only once the file is open, and withOpenFile then returns 0, so the error assignment
    // after it cannot overwrite a decode's result. When bytes is given, the file is read once and
    // decoded from that same buffer.
    const auto decode = [&](const OpenFile& file) {
        if (!bytes) {
            result = codec.decodeFrom(file, options);
        } else if (const int err = file.readAll(*bytes)) {
            result.error = openErrorText(err);
        } else {
            result = codec.decode({reinterpret_cast<const std::uint8_t*>(bytes->constData()), std::size_t(bytes->size())},
                                  options);
        }
    };
    if (const int err = withOpenFile(path, decode))
        result.error = openErrorText(err);
    return result;
}

EncodeResult encodeFile(const QImage& image, const QString& path, Format format, const EncodeOptions& options)
{
    // Encoded wholly in memory first, so a failed encode returns before the path is touched.
    QByteArray bytes;
    EncodeResult result = codecFor(format).encode(image, bytes, options);
    if (!result.ok)
        return result;
    return writeEncodedFile(bytes, path);
}

EncodeResult writeEncodedFile(const QByteArray& bytes, const QString& path)
{
    EncodeResult result;
    // Only platform::Error becomes a result; other exceptions, such as a failed allocation, pass
    // through to the caller.
    try {
        platform::writeFileReplacing(path, bytes);
        result.ok = true;
    } catch (const platform::Error& e) {
        result.error = e.message();
    }
    return result;
}

} // namespace imaging::codecs
