// The copy of one file into another directory, for Copy and Move.
#pragma once

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
class FileReplacement;
class FileSystemSync;
struct FileStamp;
}

// The copies of one Copy or Move command. Worker threads copy the files side by side ahead of
// the walk, each into a staged file in the target, so that a slow source (a network share
// answers each call late) has many files in flight; the walk's turns (CopyOneFile, in list
// order on the user-interface thread) ask their questions, show their boxes and settle the
// copies in that order, as a walk of one file after another would.
//
// Durability is settled a batch at a time, on a thread of its own while the walk goes on: the
// batch's copies are made durable together (one sync of the target's file system where that
// is known to be safe, else each file's own), put in place under their names, their folders
// synced, and only then are the sources of the moves removed. A batch is what the walk has
// gathered while the batch before was being settled. Every box is preceded by the settling of
// the files before it, so each file's box comes in its turn. A copy whose target name exists is not made ahead: its question comes
// first. The files held open at once stay within the process's open-file limit.
class CopyBatch {
public:
    // names: the bare names the walk will copy, in its order; sourceDir and targetDir are
    // absolute. threads: copies made side by side, 0 for the default (fewer under a low
    // open-file limit), -1 for none (each file is copied in its turn).
    CopyBatch(QStringList names, QString sourceDir, QString targetDir, int threads = 0);
    // Copies not yet settled are dropped: their staged files go, their sources stay.
    ~CopyBatch();
    CopyBatch(const CopyBatch&) = delete;
    CopyBatch& operator=(const CopyBatch&) = delete;

    // Settles every pending copy and removes the sources of the moves; each file that fails is
    // reported ("Error copying file " + name), in the order of the walk.
    void finish();

    struct Slot;
    struct Pending;

private:
    friend void CopyOneFile(const QString&, const QString&, const QString&, bool, CopyBatch&);
    struct Batch;

    void working();
    void settling();
    // The copy of file index into a staged file; ahead: on a worker, which leaves a file whose
    // target exists (or that ran out of descriptors) to its turn.
    void copyFile(std::size_t index, bool ahead);
    // Waits for file index's copy, or makes it when no worker will; failed when it could not
    // be made. source: what the source was when it was opened to be copied.
    std::unique_ptr<platform::FileReplacement> take(std::size_t index, bool& failed, platform::FileStamp& source);
    // Hands the pending copies to the settling thread, or settles them here without one.
    void handOff();
    // Waits until every copy handed off is settled and shows the boxes of those that failed.
    void drain();
    // Shows the boxes of the settled copies that failed, in order.
    void reportSettled();
    // Makes a batch durable, puts it in place and removes the sources of its moves; the names
    // of the files that failed go to failed_.
    void settle(std::vector<Pending>& files);

    const QStringList names_;
    const QString source_;
    const QString target_;
    std::unique_ptr<platform::FileSystemSync> fileSystem_;
    std::vector<Slot> slots_;
    std::vector<Pending> pending_;  // taken by the walk, not yet handed off
    std::size_t turn_ = 0;          // the file whose turn it is
    std::size_t batchLimit_ = 1;    // pending copies that are handed off at once at most

    std::mutex mutex_;
    std::condition_variable claimable_;
    std::condition_variable copied_;
    std::condition_variable settleQueued_;
    std::condition_variable settled_;
    std::size_t next_ = 0;      // the next file a worker claims
    std::size_t released_ = 0;  // files before this hold no descriptor any more
    std::size_t window_ = 1;    // files claimed past released_ at most
    std::deque<Batch> toSettle_;
    bool settlingBatch_ = false;
    std::vector<QString> failed_;  // settled and failed, not yet reported
    bool stopping_ = false;
    std::vector<std::thread> workers_;
    std::thread settler_;
};

// Copies FileName (a bare name) from SourceDir (absolute) into TargetDir, asking before it
// replaces a file of that name there; the batch puts the copy in place and, for a move,
// removes the source once the copy is complete and on disk. Reports its own failures
// ("Error copying file " + name) and raises nothing. It moves the current directory between
// the two; the caller makes its own current again. The batch copies the names it was given
// ahead of their turns; a name it was not given (or out of its order) is copied in its turn.
//
// The copy is written beside its name and renamed into place: a failure leaves no partial
// file and keeps a file it was to replace as it was. It gets the source's permission bits.
void CopyOneFile(const QString& FileName, const QString& SourceDir, const QString& TargetDir, bool MoveFile,
                 CopyBatch& batch);
