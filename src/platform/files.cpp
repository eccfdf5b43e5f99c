#include "platform/files.h"

#include "platform/errors.h"

#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace platform {

// ---- Names ----

namespace {

// The length of the valid UTF-8 sequence at p (of n bytes left) and its code point, or 0 when
// the bytes there are not one: a stray continuation byte, a cut sequence, an overlong form, a
// surrogate or a value beyond U+10FFFF.
int utf8Sequence(const unsigned char* p, qsizetype n, char32_t& cp)
{
    const unsigned char b = p[0];
    int len;
    char32_t min;
    if (b < 0x80) {
        cp = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        len = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (n < len)
        return 0;
    for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

} // namespace

QString decodeFileName(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        char32_t cp;
        const int len = utf8Sequence(p + i, n - i, cp);
        if (len == 0) {
            out.append(QChar(char16_t(0xDC00 | p[i])));
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(cp)));
            out.append(QChar(QChar::lowSurrogate(cp)));
        } else {
            out.append(QChar(char16_t(cp)));
        }
        i += len;
    }
    return out;
}

QByteArray encodeFileName(const QString& name)
{
    QByteArray out;
    out.reserve(name.size());
    auto put = [&out](char32_t cp) {
        if (cp < 0x80) {
            out.append(char(cp));
        } else if (cp < 0x800) {
            out.append(char(0xC0 | (cp >> 6)));
            out.append(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.append(char(0xE0 | (cp >> 12)));
            out.append(char(0x80 | ((cp >> 6) & 0x3F)));
            out.append(char(0x80 | (cp & 0x3F)));
        } else {
            out.append(char(0xF0 | (cp >> 18)));
            out.append(char(0x80 | ((cp >> 12) & 0x3F)));
            out.append(char(0x80 | ((cp >> 6) & 0x3F)));
            out.append(char(0x80 | (cp & 0x3F)));
        }
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && QChar::isLowSurrogate(name[i + 1].unicode())) {
            put(QChar::surrogateToUcs4(c, name[i + 1].unicode()));
            ++i;
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            out.append(char(c & 0xFF));  // a byte that decodeFileName carried
        } else if (QChar::isSurrogate(c)) {
            put(0xFFFD);  // no name on disk decodes to this; typed text has none
        } else {
            put(c);
        }
    }
    return out;
}

// ---- The system calls ----

int FileCalls::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int FileCalls::openUnnamed(const char* folder, int flags, mode_t mode) { return ::open(folder, flags | O_TMPFILE, mode); }
int FileCalls::linkUnnamed(int fd, const char* to)
{
    // Through /proc, which needs no privilege; a process that has the privilege can do
    // without /proc.
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, self, AT_FDCWD, to, AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno != ENOENT)
        return -1;
    return ::linkat(fd, "", AT_FDCWD, to, AT_EMPTY_PATH);
}
ssize_t FileCalls::read(int fd, void* buffer, std::size_t count) { return ::read(fd, buffer, count); }
ssize_t FileCalls::write(int fd, const void* buffer, std::size_t count) { return ::write(fd, buffer, count); }
ssize_t FileCalls::copyFileRange(int from, int to, std::size_t count)
{
    return ::copy_file_range(from, nullptr, to, nullptr, count, 0);
}
int FileCalls::fsync(int fd) { return ::fsync(fd); }
int FileCalls::syncfs(int fd) { return ::syncfs(fd); }
int FileCalls::syncFileRange(int fd, unsigned flags) { return ::sync_file_range(fd, 0, 0, flags); }
int FileCalls::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int FileCalls::close(int fd) { return ::close(fd); }
int FileCalls::rename(const char* from, const char* to, unsigned flags)
{
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}
int FileCalls::link(const char* from, const char* to) { return ::link(from, to); }
int FileCalls::unlink(const char* path) { return ::unlink(path); }

namespace {

FileCalls& systemCalls()
{
    static FileCalls calls;
    return calls;
}

std::atomic<FileCalls*>& installedCalls()
{
    static std::atomic<FileCalls*> calls{nullptr};
    return calls;
}

[[noreturn]] void raise(int err)
{
    throw EInOutError::fromErrno(err);
}

} // namespace

FileCalls& fileCalls()
{
    FileCalls* calls = installedCalls().load(std::memory_order_acquire);
    return calls ? *calls : systemCalls();
}

FileCallsOverride::FileCallsOverride(FileCalls& calls)
    : previous_(installedCalls().exchange(&calls))
{
}

FileCallsOverride::~FileCallsOverride()
{
    installedCalls().store(previous_);
}

// ---- Files ----

FileDescriptor::~FileDescriptor()
{
    if (fd_ >= 0)
        fileCalls().close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            fileCalls().close(fd_);
        fd_ = other.release();
    }
    return *this;
}

int FileDescriptor::release() noexcept
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

namespace {

// Refuses what is not a regular file: a directory with EISDIR, anything else with EINVAL.
void requireRegular(const struct stat& st)
{
    if (S_ISDIR(st.st_mode))
        raise(EISDIR);
    if (!S_ISREG(st.st_mode))
        raise(EINVAL);
}

// The name that a chain of symbolic links at path ends in.
QByteArray followLinks(QByteArray path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;  // not a link; a missing name is free
        std::vector<char> buffer(std::size_t(st.st_size > 0 ? st.st_size : 255) + 1);
        ssize_t got;
        while ((got = ::readlink(path.constData(), buffer.data(), buffer.size())) >= ssize_t(buffer.size()))
            buffer.resize(buffer.size() * 2);
        if (got < 0)
            raise(errno);
        const QByteArray link(buffer.data(), got);
        const qsizetype slash = path.lastIndexOf('/');
        path = link.startsWith('/') || slash < 0 ? link : path.left(slash + 1) + link;
    }
    raise(ELOOP);
}

// A name relative to the current directory made absolute, so that it names the same file
// when the current directory has moved on.
QByteArray absoluteName(const QByteArray& path)
{
    if (path.startsWith('/'))
        return path;
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            raise(errno);
        buffer.resize(buffer.size() * 2);
    }
    QByteArray cwd(buffer.data());
    return cwd.endsWith('/') ? cwd + path : cwd + '/' + path;
}

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

} // namespace

FileStamp FileStamp::of(const struct stat& st)
{
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

bool FileStamp::operator==(const FileStamp& o) const
{
    auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    return device == o.device && inode == o.inode && size == o.size && same(modified, o.modified)
           && same(changed, o.changed);
}

std::optional<FileStamp> stampOfFile(const QString& path)
{
    struct stat st {};
    if (::stat(encodeFileName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileStamp::of(st);
}

InputFile openInputFile(const QString& path)
{
    const QByteArray name = encodeFileName(path);
    InputFile file;
    // Looked at before it is opened: opening a device can have effects of its own.
    if (::stat(name.constData(), &file.status) != 0)
        raise(errno);
    requireRegular(file.status);
    int fd;
    do {
        fd = fileCalls().open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        raise(errno);
    file.fd = FileDescriptor(fd);
    // The name may have been given to something else between the two looks.
    if (::fstat(fd, &file.status) != 0)
        raise(errno);
    requireRegular(file.status);
    return file;
}

mode_t fileCreationMask()
{
    // The kernel shows it in /proc; umask() itself can only be read by setting it, which a
    // thread creating a file at that moment would feel.
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return mode_t(mask & 0777);
    }
    static std::mutex lock;
    std::lock_guard guard(lock);
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return mask;
}

namespace {

// ---- Staged files of processes that died ----

// What names a process's staged files: its id and its start (clock ticks after boot), which
// together tell it from a later process given the same id.
struct Writer {
    long long pid = 0;
    unsigned long long start = 0;  // 0 when unknown
};

// The start time in a process's stat file in /proc, or nothing when /proc does not show it.
std::optional<unsigned long long> startOf(const char* statPath)
{
    FILE* f = std::fopen(statPath, "re");
    if (!f)
        return std::nullopt;
    char buffer[1024];
    const std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    buffer[got] = 0;
    // The command name in parentheses may hold anything, spaces and parentheses included.
    const char* p = std::strrchr(buffer, ')');
    if (!p)
        return std::nullopt;
    // The space before each field from the third (the state) to the 22nd (the start).
    for (int field = 3; field <= 22; ++field) {
        p = std::strchr(p + 1, ' ');
        if (!p)
            return std::nullopt;
    }
    unsigned long long start = 0;
    if (std::sscanf(p + 1, "%llu", &start) != 1)
        return std::nullopt;
    return start;
}

const Writer& thisWriter()
{
    static const Writer self{::getpid(), startOf("/proc/self/stat").value_or(0)};
    return self;
}

bool alive(const Writer& w)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%lld/stat", w.pid);
    if (const auto start = startOf(path))
        return w.start == 0 || *start == w.start;
    // Not in /proc: gone, unless /proc hides it (another user's, or no /proc at all).
    return ::kill(pid_t(w.pid), 0) == 0 || errno != ESRCH;
}

constexpr char kStagedPrefix[] = ".pictavo-";
constexpr char kStagedSuffix[] = ".tmp";

// The writer of a staged file's name, or nothing for any other name (an older program's
// staged files among them, whose writer cannot be told).
std::optional<Writer> writerOf(const char* name)
{
    const std::size_t length = std::strlen(name);
    const std::size_t prefix = sizeof kStagedPrefix - 1, suffix = sizeof kStagedSuffix - 1;
    if (length <= prefix + suffix || std::strncmp(name, kStagedPrefix, prefix) != 0 ||
        std::strcmp(name + length - suffix, kStagedSuffix) != 0)
        return std::nullopt;
    const char* p = name + prefix;
    const char* const end = name + length - suffix;
    // <pid>-<start>-<random>: decimal, decimal, then digits and lower-case letters.
    auto number = [&](unsigned long long& value) {
        const char* first = p;
        value = 0;
        while (p < end && *p >= '0' && *p <= '9' && p - first < 19)
            value = value * 10 + unsigned(*p++ - '0');
        return p > first && p < end && *p++ == '-';
    };
    unsigned long long pid = 0, start = 0;
    if (!number(pid) || !number(start) || pid == 0 || pid > 0x7fffffff || p == end)
        return std::nullopt;
    if (!std::all_of(p, end, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }))
        return std::nullopt;
    return Writer{(long long)pid, start};
}

// A folder's name with the separator that a name inside it follows.
QByteArray prefixOf(const QByteArray& folder)
{
    return folder.endsWith('/') ? folder : folder + '/';
}

// A fresh name for a staged file of this process after prefix (a folder's, prefixOf).
QByteArray stagedName(const QByteArray& prefix)
{
    const Writer& self = thisWriter();
    return prefix + kStagedPrefix + QByteArray::number(self.pid) + '-' + QByteArray::number(self.start) + '-' +
           QByteArray::number(QRandomGenerator::global()->generate64(), 36) + kStagedSuffix;
}

// Removes the staged files that processes which died left in folder, the first time this
// process writes there: a walk of the folder per folder and run.
void removeDeadStagedFiles(const QByteArray& folder)
{
    static std::mutex lock;
    static std::set<QByteArray> cleaned;
    {
        std::lock_guard guard(lock);
        if (!cleaned.insert(folder).second)
            return;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.constData()), &::closedir);
    if (!dir) {
        // The staging itself reports what is wrong with the folder; one made later is walked then.
        std::lock_guard guard(lock);
        cleaned.erase(folder);
        return;
    }
    const QByteArray prefix = prefixOf(folder);
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::optional<Writer> w = writerOf(entry->d_name);
        if (w && !alive(*w))
            fileCalls().unlink((prefix + entry->d_name).constData());
    }
}

// The errors of an O_TMPFILE open that mean the file system (or the kernel) cannot make
// unnamed files, rather than that the folder cannot take a file at all.
bool unnamedRefused(int err)
{
    return err == EOPNOTSUPP || err == EISDIR || err == EINVAL || err == ENOSYS;
}

// Opens a staged file in folder, 0600: unnamed where the file system can make one (temporary
// stays empty), else under a fresh name of this process that the next writer into the folder
// removes once the process has died. Gives 0 or the errno; nothing is left on failure.
int openStaged(const QByteArray& folder, FileDescriptor& fd, QByteArray& temporary)
{
    FileCalls& calls = fileCalls();
    int opened;
    do {
        opened = calls.openUnnamed(folder.constData(), O_WRONLY | O_CLOEXEC, 0600);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0 && !unnamedRefused(errno))
        return errno;
    for (int attempt = 0; opened < 0 && attempt < 100; ++attempt) {
        const QByteArray name = stagedName(prefixOf(folder));
        opened = calls.open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (opened >= 0)
            temporary = name;
        else if (errno != EEXIST && errno != EINTR)
            return errno;
    }
    if (opened < 0)
        return EEXIST;
    fd = FileDescriptor(opened);
    return 0;
}

} // namespace

FileReplacement::FileReplacement(const QString& path, std::optional<mode_t> permissions)
{
    if (path.isEmpty())
        raise(ENOENT);
    target_ = followLinks(absoluteName(encodeFileName(path)));
    folder_ = folderOf(target_);

    struct stat st {};
    if (::stat(target_.constData(), &st) == 0) {
        requireRegular(st);
        replaced_ = st;
        if (!permissions)
            permissions = st.st_mode & 0777;
    } else if (errno != ENOENT) {
        raise(errno);
    }
    const mode_t mode = permissions ? *permissions : 0666 & ~fileCreationMask();

    removeDeadStagedFiles(folder_);
    if (const int err = openStaged(folder_, fd_, temporary_))
        raise(err);
    // The final bits before the first byte: nobody the bits leave out reads any of it.
    if (fileCalls().fchmod(fd_.get(), mode) != 0) {
        const int err = errno;
        discard();
        raise(err);
    }
}

void FileReplacement::linkUnnamed()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = stagedName(prefixOf(folder_));
        if (fileCalls().linkUnnamed(fd_.get(), name.constData()) == 0) {
            temporary_ = name;
            return;
        }
        if (errno != EEXIST && errno != EINTR) {
            const int err = errno;
            discard();
            raise(err);
        }
    }
    discard();
    raise(EEXIST);
}

FileReplacement::~FileReplacement()
{
    discard();
}

void FileReplacement::discard() noexcept
{
    // An unnamed file goes with its descriptor.
    durable_ = false;
    if (fd_.valid())
        fileCalls().close(fd_.release());
    if (!temporary_.isEmpty()) {
        fileCalls().unlink(temporary_.constData());
        temporary_.clear();
    }
}

void FileReplacement::write(QByteArrayView data)
{
    const char* p = data.data();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t put = fileCalls().write(fd_.get(), p, std::size_t(left));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            // A write that stores nothing and says no reason would repeat for ever.
            const int err = put < 0 ? errno : EIO;
            discard();
            raise(err);
        }
        p += put;
        left -= put;
    }
}

void FileReplacement::copyFrom(int fd)
{
    FileCalls& calls = fileCalls();
    // A large file's writing to the disk starts every so many bytes, so that it runs beside
    // the copy instead of after it, when the file is synced.
    constexpr std::size_t kWritebackStep = std::size_t(64) << 20;
    std::size_t unstarted = 0;
    auto copied = [&](std::size_t bytes) {
        unstarted += bytes;
        if (unstarted >= kWritebackStep) {
            startWriteback();
            unstarted = 0;
        }
    };
    // In the kernel, without a round trip through our memory, while the system allows it for
    // this pair of files; it says no at once where it cannot (another file system, an old
    // kernel), and the buffer goes on from where it stopped.
    bool inKernel = true;
    bool anyCopied = false;
    while (inKernel) {
        const ssize_t done = calls.copyFileRange(fd, fd_.get(), kWritebackStep);
        if (done > 0) {
            copied(std::size_t(done));
            anyCopied = true;
            continue;
        }
        // Some file systems say 0, as at the end, without copying a byte: the buffer's own
        // read tells whether the file is empty.
        if (done == 0 && anyCopied)
            return;
        if (done == 0)
            break;
        const int err = errno;
        if (err == EINTR)
            continue;
        if (err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF || err == EPERM) {
            inKernel = false;
            break;
        }
        discard();
        raise(err);
    }
    constexpr std::size_t kBuffer = std::size_t(1) << 20;
    const std::unique_ptr<char[]> buffer(new char[kBuffer]);
    for (;;) {
        const ssize_t got = calls.read(fd, buffer.get(), kBuffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int err = errno;
            discard();
            raise(err);
        }
        if (got == 0)
            return;
        write(QByteArrayView(buffer.get(), got));
        copied(std::size_t(got));
    }
}

void FileReplacement::sync()
{
    FileCalls& calls = fileCalls();
    auto fail = [this](int err) {
        discard();
        raise(err);
    };
    if (!fd_.valid())
        fail(EBADF);
    if (calls.fsync(fd_.get()) != 0)
        fail(errno);
    // A name only for the moment before the rename: a crash until here leaves nothing.
    if (temporary_.isEmpty())
        linkUnnamed();
    if (calls.close(fd_.release()) != 0)
        fail(errno);
}

void FileReplacement::syncedBy(const FileSystemSync& sync)
{
    struct stat st {};
    if (!fd_.valid() || ::fstat(fd_.get(), &st) != 0 || st.st_dev != sync.device()) {
        this->sync();
        return;
    }
    if (temporary_.isEmpty() && !replaced_) {
        durable_ = true;
        return;
    }
    if (temporary_.isEmpty())
        linkUnnamed();
    if (fileCalls().close(fd_.release()) != 0) {
        const int err = errno;
        discard();
        raise(err);
    }
}

namespace {

// Local disk file systems, whose syncfs writes every dirty page, commits the journal and
// reports the write errors it met.
bool syncReachesDisk(long type)
{
    switch (static_cast<unsigned long>(type)) {
    case 0xEF53:       // ext2, ext3, ext4
    case 0x58465342:   // XFS
    case 0x9123683E:   // Btrfs
    case 0xF2F52010:   // F2FS
    case 0x01021994:   // tmpfs: nothing to reach
        return true;
    default:
        return false;
    }
}

} // namespace

bool onLocalDisk(int fd)
{
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && syncReachesDisk(fs.f_type);
}

FileSystemSync::FileSystemSync(const QString& folder)
{
    const int fd = ::open(encodeFileName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    FileDescriptor descriptor(fd);
    struct statfs fs {};
    struct stat st {};
    if (::fstatfs(fd, &fs) != 0 || !syncReachesDisk(fs.f_type) || ::fstat(fd, &st) != 0)
        return;
    device_ = st.st_dev;
    folder_ = std::move(descriptor);
}

bool FileSystemSync::run()
{
    if (!folder_.valid())
        return false;
    if (fileCalls().syncfs(folder_.get()) == 0)
        return true;
    // The error is reported to this sync alone; a later one would say nothing of the files
    // that were written before it and failed.
    folder_ = FileDescriptor();
    return false;
}

void FileReplacement::replace()
{
    if (durable_ && fd_.valid()) {
        durable_ = false;
        if (fileCalls().linkUnnamed(fd_.get(), target_.constData()) == 0) {
            // The content was durable before it had the name; nothing a close could report
            // is lost now.
            fileCalls().close(fd_.release());
            return;
        }
        if (errno != EEXIST) {
            const int err = errno;
            discard();
            raise(err);
        }
        // Taken since: replaced through a temporary name, as any other.
        linkUnnamed();
        if (fileCalls().close(fd_.release()) != 0) {
            const int err = errno;
            discard();
            raise(err);
        }
    }
    if (temporary_.isEmpty() || fd_.valid()) {
        discard();
        raise(EBADF);  // not synced, or already renamed or removed
    }
    if (fileCalls().rename(temporary_.constData(), target_.constData(), 0) != 0) {
        const int err = errno;
        discard();
        raise(err);
    }
    temporary_.clear();
}

void FileReplacement::startWriteback() noexcept
{
    // Where the system lacks it, sync() simply does all the work.
    if (fd_.valid())
        fileCalls().syncFileRange(fd_.get(), SYNC_FILE_RANGE_WRITE);
}

QString FileReplacement::folder() const
{
    return decodeFileName(folder_);
}

void FileReplacement::commit()
{
    sync();
    replace();
    // The new name must outlast a crash too, before anyone relies on it (a move removes its
    // source next).
    syncFolder(folder());
}

int StagedFile::create(const QString& folder)
{
    fail(0);
    folder_ = encodeFileName(folder);
    if (!folder_.startsWith('/'))
        return EINVAL;
    removeDeadStagedFiles(folder_);
    if (const int err = openStaged(folder_, fd_, temporary_))
        return err;
    // The umask may leave fewer bits, never more; these are the ones the file keeps.
    return fileCalls().fchmod(fd_.get(), 0600) == 0 ? 0 : fail(errno);
}

StagedFile::~StagedFile()
{
    fail(0);
}

int StagedFile::fail(int err) noexcept
{
    // An unnamed file goes with its descriptor.
    if (fd_.valid())
        fileCalls().close(fd_.release());
    if (!temporary_.isEmpty()) {
        fileCalls().unlink(temporary_.constData());
        temporary_.clear();
    }
    return err;
}

int StagedFile::write(QByteArrayView data)
{
    const char* p = data.data();
    qsizetype left = data.size();
    while (left > 0) {
        if (!fd_.valid())
            return EBADF;
        const ssize_t put = fileCalls().write(fd_.get(), p, std::size_t(left));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return fail(put < 0 ? errno : EIO);  // a write that stores nothing would repeat for ever
        p += put;
        left -= put;
    }
    return 0;
}

int StagedFile::put(const QString& name)
{
    FileCalls& calls = fileCalls();
    if (!fd_.valid())
        return EBADF;
    // An unnamed file gets a name only for the moment before the rename.
    for (int attempt = 0; temporary_.isEmpty() && attempt < 100; ++attempt) {
        const QByteArray staged = stagedName(prefixOf(folder_));
        if (calls.linkUnnamed(fd_.get(), staged.constData()) == 0)
            temporary_ = staged;
        else if (errno != EEXIST && errno != EINTR)
            return fail(errno);
    }
    if (temporary_.isEmpty())
        return fail(EEXIST);
    if (calls.close(fd_.release()) != 0)
        return fail(errno);
    if (calls.rename(temporary_.constData(), (prefixOf(folder_) + encodeFileName(name)).constData(), 0) != 0)
        return fail(errno);
    temporary_.clear();
    return 0;
}

void syncFolder(const QString& folder)
{
    FileCalls& calls = fileCalls();
    const int dir = calls.open(encodeFileName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dir < 0)
        raise(errno);
    FileDescriptor descriptor(dir);
    // Some file systems cannot sync a directory and say EINVAL; their renames are as durable
    // as they get.
    if (calls.fsync(dir) != 0 && errno != EINVAL)
        raise(errno);
}

void writeFileReplacing(const QString& path, QByteArrayView data, std::optional<mode_t> permissions)
{
    FileReplacement file(path, permissions);
    file.write(data);
    file.commit();
}

void deleteFile(const QString& path)
{
    const QByteArray name = encodeFileName(path);
    if (name.isEmpty())
        raise(ENOENT);
    if (fileCalls().unlink(name.constData()) != 0)
        raise(errno);
}

void renameFileNoReplace(const QString& from, const QString& to)
{
    const QByteArray source = encodeFileName(from);
    const QByteArray target = encodeFileName(to);
    if (source.isEmpty() || target.isEmpty())
        raise(ENOENT);
    FileCalls& calls = fileCalls();
    if (calls.rename(source.constData(), target.constData(), RENAME_NOREPLACE) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        raise(errno);
    // No such flag here: a second name that cannot exist twice, then the old name goes.
    if (calls.link(source.constData(), target.constData()) != 0)
        raise(errno);
    if (calls.unlink(source.constData()) != 0) {
        const int err = errno;
        calls.unlink(target.constData());
        raise(err);
    }
}

} // namespace platform
