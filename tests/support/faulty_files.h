// File calls that fail on cue, for the cases a real disk cannot be made to show on demand
// (the tests run as root, so permissions cannot make a write fail).
#pragma once

#include "platform/files.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cerrno>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace testing_support {

// Whether the file system of folder makes files without a name (O_TMPFILE); where it does
// not, the file functions name their staged files from the start whatever a test does.
bool unnamedFilesSupported(const QString& folder);

class FaultyFileCalls : public platform::FileCalls {
public:
    enum class Call { Open, OpenUnnamed, LinkUnnamed, Read, Write, CopyRange, Fsync, Syncfs, Fchmod, Close, Rename, Link, Unlink, Count };

    // The nth call of the kind from now on (1 for the next) fails with err, and so does every
    // later one when sticky. Open counts the opens of files without a name too (which
    // OpenUnnamed counts alone), so that a fault of every open reaches them.
    FaultyFileCalls& fail(Call call, int nth, int err, bool sticky = false);
    // Reads, writes and in-kernel copies move at most this many bytes a call, so that a
    // failure can be put at a chosen block of a file.
    FaultyFileCalls& blocks(std::size_t bytes);
    // Calls of the kind on this name (its last component) fail with err.
    FaultyFileCalls& failOn(Call call, const QByteArray& name, int err);
    // An fsync of a file of this many bytes fails with err: the sync of one chosen file
    // whatever the order in which threads sync theirs.
    FaultyFileCalls& failFsyncOfSize(off_t bytes, int err);
    // Every fsync of a folder fails with err: the new names there may not outlast a crash,
    // however the files' own syncs are grouped.
    FaultyFileCalls& failFolderSyncs(int err);
    // Makes every file without a name refused, as by a file system that cannot make them:
    // staged files are named from the start then.
    FaultyFileCalls& refuseUnnamedFiles() { return fail(Call::OpenUnnamed, 1, EOPNOTSUPP, true); }
    // Runs before each rename, to let another program act between a test and a rename.
    std::function<void()> beforeRename;

    int count(Call call) const
    {
        std::lock_guard lock(mutex_);
        return counts_[std::size_t(call)];
    }

    int open(const char* path, int flags, mode_t mode) override;
    int openUnnamed(const char* folder, int flags, mode_t mode) override;
    int linkUnnamed(int fd, const char* to) override;
    ssize_t read(int fd, void* buffer, std::size_t count) override;
    ssize_t write(int fd, const void* buffer, std::size_t count) override;
    ssize_t copyFileRange(int from, int to, std::size_t count) override;
    int fsync(int fd) override;
    // Fails (EIO) while an fsync is set to fail, as a disk that cannot write one file makes
    // the sync of its whole file system fail too; and as set for Syncfs itself.
    int syncfs(int fd) override;
    int fchmod(int fd, mode_t mode) override;
    int close(int fd) override;
    int rename(const char* from, const char* to, unsigned flags) override;
    int link(const char* from, const char* to) override;
    int unlink(const char* path) override;

private:
    // Counts the call; true (errno set) when it is to fail.
    bool failing(Call call, const char* path = nullptr);
    std::size_t limit(std::size_t count) const { return block_ && count > block_ ? block_ : count; }

    struct Fault {
        int nth;
        int err;
        bool sticky;
    };
    std::array<int, std::size_t(Call::Count)> counts_{};
    std::multimap<Call, Fault> faults_;
    std::multimap<Call, std::pair<QByteArray, int>> named_;
    std::size_t block_ = 0;
    std::vector<std::pair<off_t, int>> sized_;
    int folderError_ = 0;
    // Calls may come from several threads at once (the workers of a conversion run).
    mutable std::mutex mutex_;
};

} // namespace testing_support
