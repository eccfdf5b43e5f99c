// The catalogue's thumbnails, kept in memory between the builds of one run and in the desktop's
// thumbnail cache on disk between runs (and shared there with the desktop's other programs), so
// that a file which has not changed is not decoded again.
//
// Only raster files at the screen depth of today (24 bits or more) go to the desktop's cache,
// and only those whose decoding costs more than reading a thumbnail: not bitmaps, not files
// under 256 KiB, not pictures that fit in 256 x 256. Icons and metafiles are drawn as they
// always were. Memory keeps the thumbnails of every file. A thumbnail is taken from memory only for
// the same file (device, inode, size, modification and status-change times to the nanosecond),
// and from disk only when its keys match the file's URI, modification time and size.
#pragma once

#include "imaging/desktop_thumbnails.h"
#include "imaging/loading.h"

#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <sys/stat.h>

class ThumbnailCache {
public:
    // memoryBytes: what the thumbnails kept in memory may take together, the oldest used going
    // first when it is reached; and what the pictures waiting to be written may take.
    explicit ThumbnailCache(std::int64_t memoryBytes);
    ~ThumbnailCache();
    ThumbnailCache(const ThumbnailCache&) = delete;
    ThumbnailCache& operator=(const ThumbnailCache&) = delete;

    // Reads where the desktop's cache is (the environment) and the current directory, for the
    // loads of one build. On the user-interface thread, before the build's loads and never while
    // they run.
    void startBuild();
    // The build is over: the thumbnails it made for the disk are written from now on.
    void endBuild();

    // The work of one file for a thumbnail of size box, as imaging::loadThumbnail does it and
    // with the same outcome, the failure and its information box included; but a file whose
    // thumbnail is kept, in memory or on disk, is not decoded, and a file that is decoded has its
    // thumbnail kept. A picture for the desktop's cache is made at most 256 pixels each way and
    // then stretched to box, so a rebuild shows exactly what the build before it showed.
    // name is relative to the current directory. Safe on several threads at once.
    imaging::LoadOutcome load(const QString& name, QSize box, int bitsPerPixel, bool dither,
                              imaging::codecs::DecodeBudget* budget = nullptr);

    // What load gives when the thumbnail is kept in memory, found without waiting on a disk;
    // nothing otherwise.
    std::optional<imaging::LoadOutcome> recall(const QString& name, QSize box, int bitsPerPixel, bool dither);

    // Drops the thumbnails kept in memory, as a new start of the program would.
    void forgetMemory();
    std::int64_t memoryInUse() const;

    // Thumbnails go to disk on a thread of their own, at low priority, once their build is over
    // (see load); this waits until those of the builds so far are written (between builds: during
    // one it does not wait). Any still waiting when the object goes are dropped. The thread keeps
    // a queue of its own, as no pool's queue holds jobs back while a build runs or drops them
    // when the memory or the disk says so.
    void finishWrites();

private:
    struct Request;      // one load: the file, its state before it was read, the thumbnail asked for
    struct DiskEntries;  // the file's names in the desktop's cache and what stands there
    struct Decoded;      // the file decoded for the desktop's cache

    // The request of a raster file by its name, in a named folder, that is there and regular.
    std::optional<Request> requestFor(const QString& name, QSize box, int bitsPerPixel, bool dither) const;

    // The steps of load, in their order; each that finds the thumbnail returns it. fromMemory
    // also notes in request whether memory held a thumbnail of another state of the file.
    std::optional<imaging::LoadOutcome> fromMemory(Request& request);
    bool worthTheDisk(const Request& request) const;
    DiskEntries diskEntriesOf(const Request& request) const;
    std::optional<imaging::LoadOutcome> fromDisk(const Request& request, DiskEntries& entries) const;
    std::optional<imaging::LoadOutcome> fromFailures(const Request& request, DiskEntries& entries) const;
    Decoded decode(const Request& request, imaging::codecs::DecodeBudget* budget) const;
    // Keeps outcome in memory when the file is still as it was before it was read; says so.
    bool keep(const Request& request, const imaging::LoadOutcome& outcome);
    // What goes to disk, into which folder, and which entry it replaces.
    void queueWrite(const Request& request, const DiskEntries& entries, const Decoded& decoded);

    class Memory;
    class Writer;
    std::unique_ptr<Memory> memory_;
    std::unique_ptr<Writer> writer_;
    QString directory_;
    imaging::thumbnails::Folders folders_;
    QString cacheRoot_;  // folders_.root with its links resolved, when it exists
};
