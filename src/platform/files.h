// The file functions: every write of a user's file, and the reads, renames and removals of
// the file commands, go through here.
//
// This part of the platform needs Qt Core alone, so that the codecs can write through it too.
// Failures raise EInOutError with the run-time I/O code of the errno (errors.h).
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

// ---- Names ----

// A file name's bytes as text and back, so that every name on disk survives the trip: UTF-8
// is decoded, and each byte that is not part of valid UTF-8 becomes the lone surrogate
// U+DC80..U+DCFF that carries it. encodeFileName(decodeFileName(b)) == b for any bytes.
QString decodeFileName(const QByteArray& bytes);
QByteArray encodeFileName(const QString& name);

// ---- The system calls ----

// The calls the file functions make, one virtual function each, so that a test can make any
// of them fail (a read error at a chosen block, a short write, a full disk) where the disk
// itself cannot be made to. Each behaves as the system call of its name: -1 with errno set
// on failure.
class FileCalls {
public:
    virtual ~FileCalls() = default;
    virtual int open(const char* path, int flags, mode_t mode);
    // open with O_TMPFILE: a file without a name in the folder (flags besides O_TMPFILE).
    virtual int openUnnamed(const char* folder, int flags, mode_t mode);
    // Gives a file opened by openUnnamed the name to, which must be free (linkat).
    virtual int linkUnnamed(int fd, const char* to);
    virtual ssize_t read(int fd, void* buffer, std::size_t count);
    virtual ssize_t write(int fd, const void* buffer, std::size_t count);
    // copy_file_range between the descriptors' own offsets.
    virtual ssize_t copyFileRange(int from, int to, std::size_t count);
    virtual int fsync(int fd);
    // syncfs: everything written on the file system that holds fd.
    virtual int syncfs(int fd);
    // sync_file_range over the whole file; flags as its own.
    virtual int syncFileRange(int fd, unsigned flags);
    virtual int fchmod(int fd, mode_t mode);
    virtual int close(int fd);
    // renameat2 on names relative to the current directory; flags as renameat2's.
    virtual int rename(const char* from, const char* to, unsigned flags);
    virtual int link(const char* from, const char* to);
    virtual int unlink(const char* path);
};

// The calls in force: the system's own unless a test has installed others.
FileCalls& fileCalls();

// Installs calls for the object's lifetime (tests). Install only while no other thread works
// on files.
class FileCallsOverride {
public:
    explicit FileCallsOverride(FileCalls& calls);
    ~FileCallsOverride();
    FileCallsOverride(const FileCallsOverride&) = delete;
    FileCallsOverride& operator=(const FileCallsOverride&) = delete;

private:
    FileCalls* previous_;
};

// ---- Files ----

// An open descriptor, closed when the object goes.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() noexcept;

private:
    int fd_ = -1;
};

// What tells one state of a file from another without reading it: a file replaced, rewritten or
// touched since has another stamp.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    static FileStamp of(const struct stat& st);
    bool operator==(const FileStamp& o) const;
};
// The stamp of the file path names, links followed; nothing when it cannot be stat'ed.
std::optional<FileStamp> stampOfFile(const QString& path);

// A regular file opened for reading, with what fstat said of it. The open never waits: a FIFO
// or a device is refused (EINVAL) without being read, and so is a directory (EISDIR).
struct InputFile {
    FileDescriptor fd;
    struct stat status {};
};
InputFile openInputFile(const QString& path);

class FileSystemSync;

// A file's new content, staged beside the file and put in its place whole by commit(), or not
// at all: until commit() has succeeded, the file under the name is as it was, and the staged
// file is removed however the object goes.
//
// The staged file has no name (O_TMPFILE) until sync() links it under a temporary one, so a
// crash while it is written leaves nothing. Where the file system cannot make such files it is
// named from the start, ".pictavo-<pid>-<process start>-<random>.tmp", and the first
// replacement a process makes in a folder removes the ones whose process has died. Either way
// it is created 0600 and gets its final permission bits before any data reaches it.
//
// A relative name is taken in the current directory when the object is made; later moves of
// the current directory do not change the file it replaces.
// A symbolic link at the name is followed: the file it names is replaced and the link stays.
// A name held by a directory is refused (EISDIR), and so is one held by a FIFO, a device or a
// socket (EINVAL). The new file gets the permission bits given, else those of the file it
// replaces, else the usual bits of a new file (0666 less the umask).
class FileReplacement {
public:
    // Raises EInOutError when the temporary file cannot be made.
    explicit FileReplacement(const QString& path, std::optional<mode_t> permissions = std::nullopt);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // The file that commit() replaces, after the links have been followed; nothing when the
    // name is free.
    const std::optional<struct stat>& replaced() const { return replaced_; }

    // Appends bytes; raises EInOutError.
    void write(QByteArrayView data);
    // Appends the rest of an open file from its current offset, by copy_file_range where the
    // system offers it, else through a large buffer; raises EInOutError.
    void copyFrom(int fd);
    // Makes the content durable (fsync), renames the staged file over the name and makes the
    // rename durable. Raises EInOutError; the staged file is gone then and the old file is as
    // it was.
    void commit();

    // commit() in its steps, for a caller that makes many files durable together (each fsync
    // of a new name costs a commit of the file system's journal; many at once cost one):
    // sync() makes the content durable, gives an unnamed file its temporary name and closes
    // it; replace() renames it over the name; syncFolder(folder()) then makes the rename
    // durable. Each raises EInOutError and removes the staged file when it fails.
    void sync();
    void replace();
    // The folder the file is replaced in.
    QString folder() const;
    // Starts writing the content to the disk without waiting for it, so that a later sync()
    // finds it mostly written; only a hint, which never fails.
    void startWriteback() noexcept;
    // Whether sync() or syncedBy() has succeeded.
    bool synced() const { return durable_ || (!fd_.valid() && !temporary_.isEmpty()); }
    // sync() for a file whose content a FileSystemSync has just made durable, without an fsync
    // of its own, unless it lies on another file system than that sync's (a link at its name
    // led elsewhere), which gets one. An unnamed file for a name that was free stays open
    // and unnamed, and replace() gives it the name itself: one change of the folder instead
    // of a temporary name and a rename (a name taken meanwhile is replaced as by a rename).
    void syncedBy(const FileSystemSync& sync);

private:
    void discard() noexcept;
    void linkUnnamed();

    QByteArray target_;     // the name that is replaced, links followed
    QByteArray folder_;     // its folder
    QByteArray temporary_;  // the staged file's name: empty while unnamed, once renamed or removed
    FileDescriptor fd_;
    bool durable_ = false;  // synced by syncedBy(), still open and unnamed
    std::optional<struct stat> replaced_;
};

// A new file for a folder, for files whose loss costs little but which nobody may see in part
// (the desktop's thumbnails). Staged as FileReplacement stages its files, unnamed where the
// file system can, else under a name of this process that the next writer into the folder
// removes once the process has died; created 0600. put() renames it over whatever entry holds
// the name, a link included: no link is followed, nothing of the replaced entry is kept and
// nothing is made durable. A file not put is removed however the object goes. Failures are
// expected here and cost nothing but the file, so each step returns 0 or the errno (and the
// file is gone then) rather than raising.
class StagedFile {
public:
    StagedFile() = default;
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Makes the file in folder, which is absolute and must exist (ENOENT otherwise).
    int create(const QString& folder);
    // Appends bytes.
    int write(QByteArrayView data);
    // Puts the file under name in the folder.
    int put(const QString& name);

private:
    int fail(int err) noexcept;

    QByteArray folder_;
    QByteArray temporary_;  // the staged file's name: empty while unnamed, once put or removed
    FileDescriptor fd_;
};

// One sync of a whole file system (syncfs) for many files written there at once: a single
// commit of its journal, where one fsync per file costs one commit each. It reports every write
// error the file system has had since the object was made, so make it before the files are
// written and run it after.
class FileSystemSync {
public:
    // Never raises: where the folder cannot be opened, or its file system is not one whose
    // syncfs is known to reach the disk and report errors (network and FUSE file systems may
    // answer without either), run() does nothing and says false.
    explicit FileSystemSync(const QString& folder);

    // True when everything written on the file system is durable; false when the sync failed,
    // this time or any time before, or could not be trusted, and each file must then be synced
    // on its own (which tells whose write failed: the error may not be one of ours).
    bool run();
    dev_t device() const { return device_; }

private:
    FileDescriptor folder_;
    dev_t device_ = 0;
};

// Whether fd lies on a local disk file system (ext4, XFS, Btrfs, F2FS, tmpfs), whose page
// cache outlives a close, rather than on a network or FUSE file system.
bool onLocalDisk(int fd);

// The process's umask, read without changing it (other threads may be creating files).
mode_t fileCreationMask();

// Makes the names in a folder durable (fsync of the folder); raises EInOutError.
void syncFolder(const QString& folder);

// Writes data as the whole new content of path through a FileReplacement.
void writeFileReplacing(const QString& path, QByteArrayView data, std::optional<mode_t> permissions = std::nullopt);

// Removes a file (not a directory); raises EInOutError.
void deleteFile(const QString& path);

// Gives a file a new name, never replacing what holds the new name: renameat2 with
// RENAME_NOREPLACE, or a hard link and the removal of the old name where the file system lacks
// it. A taken name raises EInOutError with errno EEXIST ("I/O error 17").
void renameFileNoReplace(const QString& from, const QString& to);

} // namespace platform
