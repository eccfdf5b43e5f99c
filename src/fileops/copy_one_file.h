// The copy of one file into another directory, for Copy and Move.
#pragma once

#include <QString>

#include <memory>
#include <vector>

namespace platform {
class FileReplacement;
}

// Copies made by CopyOneFile whose durability is settled together: every fsync of a new name
// costs a commit of the file system's journal, and a walk over many small files would spend
// its time waiting for them one by one. A batch syncs its copies, renames them into place,
// syncs their folders and only then removes the sources of the moves, a few hundred files at
// a time.
class CopyBatch {
public:
    CopyBatch();
    // Copies still pending are dropped: their temporary files go, their sources stay.
    ~CopyBatch();
    CopyBatch(const CopyBatch&) = delete;
    CopyBatch& operator=(const CopyBatch&) = delete;

    // Puts every pending copy in place and removes the sources of the moves; each file that
    // fails is reported ("Error copying file " + name), in the order of the walk.
    void finish();

private:
    friend void CopyOneFile(const QString&, const QString&, const QString&, bool, CopyBatch&);
    struct Pending;
    std::vector<Pending> pending_;
};

// Copies FileName (a bare name) from SourceDir (absolute) into TargetDir, asking before it
// replaces a file of that name there; the batch puts the copy in place and, for a move,
// removes the source once the copy is complete and on disk. Reports its own failures
// ("Error copying file " + name) and raises nothing. It moves the current directory between
// the two; the caller makes its own current again.
//
// The copy is written beside its name and renamed into place: a failure leaves no partial
// file and keeps a file it was to replace as it was. It gets the source's permission bits.
void CopyOneFile(const QString& FileName, const QString& SourceDir, const QString& TargetDir, bool MoveFile,
                 CopyBatch& batch);
