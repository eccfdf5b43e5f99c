#include "catalogue/thumbnail_cache.h"

#include "imaging/codecs/colour_transform.h"
#include "imaging/codecs/pixels.h"
#include "imaging/load_thumbnail.h"
#include "platform/dirs.h"
#include "platform/files.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <list>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace thumbs = imaging::thumbnails;
using imaging::LoadOutcome;
using imaging::codecs::DecodeResult;

namespace {

using platform::FileStamp;

bool statFile(const QString& name, struct stat& st)
{
    return ::stat(platform::encodeFileName(name).constData(), &st) == 0;
}

LoadOutcome rasterOutcome(imaging::codecs::Format format, bool ok, QImage image)
{
    LoadOutcome outcome;
    outcome.kind = LoadOutcome::Kind::Raster;
    outcome.format = format;
    outcome.decoded.ok = ok;
    outcome.decoded.image = std::move(image);
    return outcome;
}

// The picture's own size, upright. A reduced picture is smaller than the file's: its size comes
// from the file, turned when the reader turned the picture upright, unless the reader sampled it
// at the target's size, which then says nothing about its shape.
QSize pictureSize(const DecodeResult& decoded, QSize target)
{
    const QSize got = decoded.image.size();
    if (!decoded.reduced || decoded.fileSize.isEmpty())
        return got;
    QSize size = decoded.fileSize;
    if (got != target && size.width() != size.height()
        && (size.width() > size.height()) != (got.width() > got.height()))
        size.transpose();
    return size;
}

// The picture made for the large folder: smoothly scaled to its size there, never enlarged.
QImage largePicture(const QImage& decoded, QSize picture)
{
    if (decoded.isNull())
        return {};
    const QSize size = thumbs::largeSize(picture);
    const QImage::Format format = decoded.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    QImage image = decoded.format() == format ? decoded : decoded.convertToFormat(format);
    if (image.size() != size)
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

// Below this size a file decodes faster than its thumbnail on disk can be read: a JPEG of
// 640 x 480 at an eighth of its scale takes less than inflating 256 x 192 pixels of PNG.
constexpr off_t kWorthADiskThumbnail = 256 * 1024;

// Whether a write failed for a reason that the next file will meet as well.
bool failsForGood(int err)
{
    return err == EROFS || err == EACCES || err == EPERM || err == ENOSPC || err == EDQUOT || err == ENOTDIR;
}

} // namespace

// The thumbnails of this run, by the file's absolute path, each for one box size and depth.
class ThumbnailCache::Memory {
public:
    explicit Memory(std::int64_t limit) : limit_(limit) {}

    struct Entry {
        FileStamp stamp;
        QSize box;
        int bits = 0;
        bool dither = false;
        bool ok = false;
        imaging::codecs::Format format = imaging::codecs::Format::Bmp;
        QImage image;
        std::int64_t bytes = 0;
        std::list<QString>::iterator use;
    };

    enum class Found { Nothing, Hit, Changed };

    // Changed: a thumbnail of this path is kept from a state of the file other than stamp.
    Found find(const QString& path, const FileStamp& stamp, QSize box, int bits, bool dither, Entry& out)
    {
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(path);
        if (it == entries_.end())
            return Found::Nothing;
        if (!(it->stamp == stamp))
            return Found::Changed;
        if (it->box != box || it->bits != bits || it->dither != dither)
            return Found::Nothing;
        uses_.splice(uses_.end(), uses_, it->use);
        out = *it;
        return Found::Hit;
    }

    void store(const QString& path, Entry entry)
    {
        entry.bytes = entry.image.sizeInBytes() + path.size() * 2 + 256;
        std::lock_guard lock(mutex_);
        drop(path);
        if (entry.bytes > limit_)
            return;
        while (used_ + entry.bytes > limit_ && !uses_.empty())
            drop(uses_.front());
        entry.use = uses_.insert(uses_.end(), path);
        used_ += entry.bytes;
        entries_.insert(path, std::move(entry));
    }

    void clear()
    {
        std::lock_guard lock(mutex_);
        entries_.clear();
        uses_.clear();
        used_ = 0;
    }

    std::int64_t used() const
    {
        std::lock_guard lock(mutex_);
        return used_;
    }

private:
    void drop(const QString& path)
    {
        const auto it = entries_.find(path);
        if (it == entries_.end())
            return;
        used_ -= it->bytes;
        uses_.erase(it->use);
        entries_.erase(it);
    }

    mutable std::mutex mutex_;
    const std::int64_t limit_;
    std::int64_t used_ = 0;
    QHash<QString, Entry> entries_;
    std::list<QString> uses_;  // least recently used first
};

// Writes the desktop's cache files on one thread of low priority once the build that made them
// is over, so that making them takes nothing from its decoding. Not the lowest priority: on a
// machine kept busy by others that would starve the writes.
//
// A queue of its own rather than a thread pool's: its jobs are held back while a build runs,
// dropped when the pictures waiting hold the writer's part of the memory or the disk refuses
// them, and waited for between builds only, none of which a pool's queue can do.
class ThumbnailCache::Writer {
public:
    struct Job {
        QString folder;
        QString name;
        QImage image;
        thumbs::Original file;
        QSize picture;
        QString replaces;  // the other kind of entry of the same file, removed once this one stands
        // What image's numbers mean: the desktop's cache holds sRGB, so it is converted here,
        // off the build's workers.
        imaging::codecs::ColourSpace colours;
    };

    explicit Writer(std::int64_t limit) : limit_(limit) {}

    // The file being written is finished; those still waiting are dropped, as a cache may.
    ~Writer()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            jobs_.clear();
        }
        thread_.request_stop();
    }

    // Drops the job when the waiting pictures already hold the writer's part of the memory.
    void add(Job job)
    {
        const std::int64_t bytes = job.image.sizeInBytes();
        {
            std::lock_guard lock(mutex_);
            if (stopping_ || pending_ + bytes > limit_)
                return;
            if (!thread_.joinable()) {
                try {
                    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
                } catch (const std::system_error&) {
                    return;
                }
            }
            pending_ += bytes;
            jobs_.push_back(std::move(job));
        }
        work_.notify_one();
    }

    void finish()
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return (jobs_.empty() || building_) && !busy_; });
    }

    // While a build runs, the jobs wait.
    void setBuilding(bool on)
    {
        {
            std::lock_guard lock(mutex_);
            building_ = on;
        }
        work_.notify_one();
    }

    // Set when the disk refused a write for a reason that the next file would meet as well
    // (full, read-only): the jobs waiting are dropped and no more are taken until cleared.
    std::atomic<bool> refused{false};

private:
    void run(std::stop_token stop)
    {
        ::setpriority(PRIO_PROCESS, ::gettid(), 10);
        std::unique_lock lock(mutex_);
        while (work_.wait(lock, stop, [&] { return !jobs_.empty() && !building_; })) {
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            busy_ = true;
            lock.unlock();
            write(job);
            lock.lock();
            pending_ -= job.image.sizeInBytes();
            busy_ = false;
            if (refused)
                jobs_.clear(), pending_ = 0;
            if (jobs_.empty())
                idle_.notify_all();
        }
    }

    void write(const Job& job)
    {
        if (refused)
            return;
        QImage image = job.image;
        imaging::codecs::convertColours(image, job.colours);
        const int err = thumbs::writeThumbnail(job.folder, job.name, image, job.file, job.picture);
        if (!err && !job.replaces.isEmpty())
            ::unlink(platform::encodeFileName(job.replaces).constData());
        if (failsForGood(err))
            refused = true;
    }

    std::mutex mutex_;
    std::condition_variable_any work_;
    std::condition_variable idle_;
    std::deque<Job> jobs_;
    const std::int64_t limit_;
    std::int64_t pending_ = 0;
    bool busy_ = false;
    bool building_ = false;
    bool stopping_ = false;
    std::jthread thread_;  // last: it stops before what it works on goes
};

ThumbnailCache::ThumbnailCache(std::int64_t memoryBytes)
    : memory_(std::make_unique<Memory>(memoryBytes))
    , writer_(std::make_unique<Writer>(memoryBytes))
{
}

ThumbnailCache::~ThumbnailCache() = default;

void ThumbnailCache::finishWrites()
{
    writer_->finish();
}

void ThumbnailCache::startBuild()
{
    try {
        directory_ = platform::GetCurrentDir();
    } catch (const std::exception&) {
        directory_.clear();  // nothing to name the files by: this build keeps nothing
    }
    if (!directory_.isEmpty() && !directory_.endsWith(QLatin1Char('/')))
        directory_ += QLatin1Char('/');
    folders_ = thumbs::cacheFolders();
    const QString resolved = folders_.empty() ? QString() : QFileInfo(folders_.root).canonicalFilePath();
    cacheRoot_ = resolved.isEmpty() ? folders_.root : resolved;
    writer_->refused = false;
    writer_->setBuilding(true);
}

void ThumbnailCache::endBuild()
{
    writer_->setBuilding(false);
}

void ThumbnailCache::forgetMemory()
{
    memory_->clear();
}

std::int64_t ThumbnailCache::memoryInUse() const
{
    return memory_->used();
}

struct ThumbnailCache::Request {
    QString name;  // relative to the current directory
    QString path;  // absolute
    struct stat before {};
    FileStamp stamp;
    imaging::codecs::Format format = imaging::codecs::Format::Bmp;
    QSize box;
    int bits = 0;
    bool dither = false;
    // What a file of this name showed earlier in the run came from another state of it: what
    // the disk holds may be from that state too, as its keys count only whole seconds.
    bool changedInRun = false;
};

struct ThumbnailCache::DiskEntries {
    thumbs::Original original;
    QString fileName;
    QString largePath;
    QString failPath;
    thumbs::Lookup large;
    thumbs::Lookup fail;
    // A thumbnail of the large size stands for the file but was too small for the box: it is
    // left as it is.
    bool largeStands = false;
};

struct ThumbnailCache::Decoded {
    LoadOutcome outcome;   // the thumbnail for the box
    QImage picture;        // the picture for the large folder, in the file's own numbers
    QSize pictureOwnSize;  // the file's picture's own size, upright
    imaging::codecs::ColourSpace pictureColours;  // what picture's numbers mean
};

std::optional<ThumbnailCache::Request> ThumbnailCache::requestFor(const QString& name, QSize box, int bitsPerPixel,
                                                                  bool dither) const
{
    const std::optional<imaging::codecs::Format> format = imaging::codecs::formatOfFileName(name);
    Request request;
    if (!format || directory_.isEmpty() || !statFile(name, request.before) || !S_ISREG(request.before.st_mode))
        return std::nullopt;
    request.name = name;
    request.path = directory_ + name;
    request.stamp = FileStamp::of(request.before);
    request.format = *format;
    request.box = box;
    request.bits = bitsPerPixel;
    request.dither = dither;
    return request;
}

std::optional<LoadOutcome> ThumbnailCache::fromMemory(Request& request)
{
    Memory::Entry kept;
    switch (memory_->find(request.path, request.stamp, request.box, request.bits, request.dither, kept)) {
    case Memory::Found::Hit:
        return rasterOutcome(request.format, kept.ok, kept.image);
    case Memory::Found::Changed:
        request.changedInRun = true;
        break;
    case Memory::Found::Nothing:
        break;
    }
    return std::nullopt;
}

bool ThumbnailCache::keep(const Request& request, const LoadOutcome& outcome)
{
    struct stat after {};
    if (outcome.kind != LoadOutcome::Kind::Raster || !statFile(request.name, after)
        || FileStamp::of(after) != request.stamp)
        return false;
    Memory::Entry entry;
    entry.stamp = request.stamp;
    entry.box = request.box;
    entry.bits = request.bits;
    entry.dither = request.dither;
    entry.ok = outcome.decoded.ok;
    entry.format = request.format;
    entry.image = outcome.decoded.image;
    memory_->store(request.path, std::move(entry));
    return true;
}

bool ThumbnailCache::worthTheDisk(const Request& request) const
{
    // Below 24 bits the colours are reduced over the whole picture, which a thumbnail on disk
    // does not hold. The disk pays only where reading a thumbnail costs less than decoding the
    // file: not for a small file, nor for a bitmap, whose reader takes only the rows it shows.
    // Files the user cannot read, and the cache's own files, stay out of it.
    return request.bits >= 24 && !folders_.empty() && request.before.st_size >= kWorthADiskThumbnail
        && request.format != imaging::codecs::Format::Bmp && !request.path.startsWith(cacheRoot_ + QLatin1Char('/'))
        && !request.path.startsWith(folders_.root + QLatin1Char('/'))
        && ::access(platform::encodeFileName(request.name).constData(), R_OK) == 0;
}

ThumbnailCache::DiskEntries ThumbnailCache::diskEntriesOf(const Request& request) const
{
    DiskEntries entries;
    entries.original = thumbs::Original{thumbs::fileUri(platform::encodeFileName(request.path)),
                                        std::int64_t(request.before.st_mtim.tv_sec),
                                        std::int64_t(request.before.st_size)};
    entries.fileName = thumbs::cacheFileName(entries.original.uri);
    entries.largePath = folders_.large + QLatin1Char('/') + entries.fileName;
    entries.failPath = folders_.fail + QLatin1Char('/') + entries.fileName;
    return entries;
}

std::optional<LoadOutcome> ThumbnailCache::fromDisk(const Request& request, DiskEntries& entries) const
{
    entries.large = thumbs::readThumbnail(entries.largePath, entries.original);
    if (!entries.large.thumbnail || !thumbs::hasLargeSize(*entries.large.thumbnail))
        return std::nullopt;
    const QImage& image = entries.large.thumbnail->image;
    // One that is too narrow or too low for the box would show fewer pixels than the file has:
    // it stays, but the box is made from the file.
    if ((image.width() >= request.box.width() && image.height() >= request.box.height())
        || image.size() == entries.large.thumbnail->picture)
        return rasterOutcome(request.format, true, imaging::codecs::stretchNearest(image, request.box));
    entries.largeStands = true;
    return std::nullopt;
}

std::optional<LoadOutcome> ThumbnailCache::fromFailures(const Request& request, DiskEntries& entries) const
{
    entries.fail = thumbs::readThumbnail(entries.failPath, entries.original);
    if (!entries.fail.thumbnail)
        return std::nullopt;
    return rasterOutcome(request.format, false, imaging::codecs::stretchNearest(entries.fail.thumbnail->image, request.box));
}

ThumbnailCache::Decoded ThumbnailCache::decode(const Request& request, imaging::codecs::DecodeBudget* budget) const
{
    const QSize target(thumbs::kLargeSide, thumbs::kLargeSide);
    Decoded decoded;
    LoadOutcome& outcome = decoded.outcome;
    imaging::codecs::DecodeBudget::Share share(budget);
    outcome = imaging::loadImageFile(request.name, 24, request.dither, target, &share);
    if (outcome.kind != LoadOutcome::Kind::Raster)
        return decoded;
    decoded.pictureOwnSize = pictureSize(outcome.decoded, target);
    if (outcome.decoded.reduced && thumbs::largeSize(decoded.pictureOwnSize) == decoded.pictureOwnSize) {
        // A small picture is kept whole, and a reader that sampled it for the target made it
        // another size.
        outcome = imaging::loadImageFile(request.name, 24, request.dither, QSize(), &share);
        if (outcome.kind != LoadOutcome::Kind::Raster)
            return decoded;
        decoded.pictureOwnSize = outcome.decoded.image.size();
    }
    decoded.picture = largePicture(outcome.decoded.image, decoded.pictureOwnSize);
    decoded.pictureColours = outcome.decoded.colourSpace;
    outcome.decoded.image =
        decoded.picture.isNull() ? QImage() : imaging::codecs::stretchNearest(decoded.picture, request.box);
    // A nearest stretch only picks pixels, so the thumbnail converted here is the one that the
    // picture converted on the writer's thread gives when it is read back from the disk.
    imaging::toSrgb(outcome.decoded);
    return decoded;
}

void ThumbnailCache::queueWrite(const Request& request, const DiskEntries& entries, const Decoded& decoded)
{
    if (entries.largeStands || writer_->refused)
        return;
    // Thumb::MTime counts whole seconds: a file changed within the last ones could change again
    // within the same second and its thumbnail would still look fresh.
    if (entries.original.mtime >= std::int64_t(std::time(nullptr)) - 1)
        return;
    Writer::Job job{QString(), entries.fileName, decoded.picture, entries.original, decoded.pictureOwnSize,
                    QString(), decoded.pictureColours};
    if (decoded.outcome.decoded.ok) {
        // A picture that fits in the large size is its own thumbnail there, and reading it again
        // costs less than writing and reading a copy of it.
        if (thumbs::largeSize(decoded.pictureOwnSize) == decoded.pictureOwnSize)
            return;
        job.folder = folders_.large;
        if (entries.fail.present || request.changedInRun)
            job.replaces = entries.failPath;
    } else {
        // The failure, with whatever the decoder left, which the box shows again next time.
        if (job.image.isNull()) {
            job.image = QImage(1, 1, QImage::Format_ARGB32);
            job.image.fill(Qt::transparent);
        }
        job.folder = folders_.fail;
        if (entries.large.present || request.changedInRun)
            job.replaces = entries.largePath;
    }
    writer_->add(std::move(job));
}

std::optional<LoadOutcome> ThumbnailCache::recall(const QString& name, QSize box, int bitsPerPixel, bool dither)
{
    std::optional<Request> request = requestFor(name, box, bitsPerPixel, dither);
    return request ? fromMemory(*request) : std::nullopt;
}

LoadOutcome ThumbnailCache::load(const QString& name, QSize box, int bitsPerPixel, bool dither,
                                 imaging::codecs::DecodeBudget* budget)
{
    std::optional<Request> request = requestFor(name, box, bitsPerPixel, dither);
    if (!request)
        return imaging::loadThumbnail(name, box, bitsPerPixel, dither, budget);
    if (std::optional<LoadOutcome> kept = fromMemory(*request))
        return std::move(*kept);

    if (!worthTheDisk(*request)) {
        LoadOutcome outcome = imaging::loadThumbnail(name, box, bitsPerPixel, dither, budget);
        keep(*request, outcome);
        return outcome;
    }
    DiskEntries entries = diskEntriesOf(*request);
    if (!request->changedInRun) {
        std::optional<LoadOutcome> found = fromDisk(*request, entries);
        if (!found && !entries.largeStands)
            found = fromFailures(*request, entries);
        if (found) {
            keep(*request, *found);
            return std::move(*found);
        }
    }

    Decoded decoded = decode(*request, budget);
    // A file gone since the scan, or a decoder that raised, leaves nothing to keep.
    if (decoded.outcome.kind == LoadOutcome::Kind::Raster && keep(*request, decoded.outcome))
        queueWrite(*request, entries, decoded);
    return std::move(decoded.outcome);
}
