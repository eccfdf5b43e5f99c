#include "fileops/copy_one_file.h"

#include "platform/dirs.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/messagedlg.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <functional>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>

namespace {

// Copies made side by side: enough to keep a share's round trips overlapped; locally the
// kernel's copy of each file is short and they mostly wait on the directory.
constexpr int kCopyThreads = 16;
// Files claimed ahead of the walk at most (each holds a descriptor until it is settled), and
// copies settled in one batch at most.
constexpr std::size_t kMaxWindow = 12288;
constexpr std::size_t kMaxBatch = 4096;
// Descriptors left to the rest of the program (its other threads, Qt, the libraries).
constexpr std::size_t kReservedDescriptors = 48;
// The code of EInOutError for EMFILE and ENFILE.
constexpr int kTooManyOpenFiles = 4;

void reportFailure(const QString& name)
{
    platform::MessageDlg(QStringLiteral("Error copying file ") + name, platform::MsgDlgType::mtError,
                         platform::mbOK, 0);
}

QString pathIn(const QString& dir, const QString& name)
{
    return dir.endsWith(u'/') ? dir + name : dir + u'/' + name;
}

// Runs each(i) for every i below count on up to threads threads, this one among them; with no
// thread to be had, this one does them all.
void sideBySide(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& each)
{
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next++) < count;)
            each(i);
    };
    std::vector<std::jthread> helpers;
    try {
        for (std::size_t i = 1; i < std::min(threads, count); ++i)
            helpers.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer helpers, or none.
    }
    work();
}

// How many more descriptors the process may open: its soft limit less those open now.
std::size_t descriptorsFree()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kMaxWindow * 2;
    std::size_t open = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir))
            open += entry->d_name[0] != '.';
        ::closedir(dir);
        open = open > 0 ? open - 1 : 0;  // the listing's own
    }
    return limit.rlim_cur > open ? std::size_t(limit.rlim_cur - open) : 0;
}

} // namespace

struct CopyBatch::Slot {
    enum class State { Waiting, Working, Copied, Failed, Deferred, Dropped };
    State state = State::Waiting;
    std::unique_ptr<platform::FileReplacement> copy;
    platform::FileStamp source;  // as it was opened
};

struct CopyBatch::Pending {
    QString name;
    QString source;  // the source's full path
    bool move;
    std::unique_ptr<platform::FileReplacement> copy;
    platform::FileStamp opened;  // the source as it was opened to be copied
    bool failed = false;
};

struct CopyBatch::Batch {
    std::vector<Pending> files;
    std::size_t end;  // the turn it was handed off in: the files before it are settled with it
};

CopyBatch::CopyBatch(QStringList names, QString sourceDir, QString targetDir, int threads)
    : names_(std::move(names))
    , source_(std::move(sourceDir))
    , target_(std::move(targetDir))
    , fileSystem_(std::make_unique<platform::FileSystemSync>(target_))
    , slots_(std::size_t(names_.size()))
{
    // Every pending copy holds its staged file open (it has no name until it is settled), and
    // each copy in flight holds its source too.
    const std::size_t free = descriptorsFree();
    const std::size_t budget = free > kReservedDescriptors ? free - kReservedDescriptors : 1;
    std::size_t workers = threads < 0 ? 0 : std::size_t(threads == 0 ? kCopyThreads : threads);
    workers = std::min({workers, std::size_t(names_.size()), budget / 8});
    window_ = std::max<std::size_t>(1, std::min(kMaxWindow, budget - workers));
    // One batch being settled, one waiting, one being gathered, and the copies in flight.
    batchLimit_ = std::max<std::size_t>(1, std::min(kMaxBatch, window_ / 3));
    try {
        for (std::size_t i = 0; i < workers; ++i)
            workers_.emplace_back([this] { working(); });
        if (!workers_.empty())
            settler_ = std::thread([this] { settling(); });
    } catch (const std::system_error&) {
        // Fewer workers, or none, or no settling thread: the turns do what is left.
    }
}

CopyBatch::~CopyBatch()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    claimable_.notify_all();
    settleQueued_.notify_all();
    for (std::thread& t : workers_)
        t.join();
    if (settler_.joinable())
        settler_.join();
}

void CopyBatch::working()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        claimable_.wait(lock, [&] {
            return stopping_ || next_ >= slots_.size() || next_ < released_ + window_;
        });
        if (stopping_ || next_ >= slots_.size())
            return;
        const std::size_t index = next_++;
        if (slots_[index].state == Slot::State::Dropped)
            continue;  // its turn has passed without it
        slots_[index].state = Slot::State::Working;
        lock.unlock();
        copyFile(index, true);
        lock.lock();
    }
}

void CopyBatch::copyFile(std::size_t index, bool ahead)
{
    using namespace platform;
    using State = Slot::State;
    const QString& name = names_[qsizetype(index)];
    std::unique_ptr<FileReplacement> copy;
    FileStamp opened;
    State state = State::Copied;
    try {
        const QString targetPath = pathIn(target_, name);
        struct stat st {};
        // Its question comes first; a copy made before it would be made for nothing on No.
        if (ahead && (::lstat(encodeFileName(targetPath).constData(), &st) == 0 || errno != ENOENT)) {
            state = State::Deferred;
        } else {
            InputFile source = openInputFile(pathIn(source_, name));
            copy = std::make_unique<FileReplacement>(targetPath, source.status.st_mode & 0777);
            // A name in the target that leads back to the source itself (a link): the copy would
            // take the place of its own source, and a move would then remove the only copy.
            if (const auto& replaced = copy->replaced();
                replaced && replaced->st_dev == source.status.st_dev && replaced->st_ino == source.status.st_ino)
                throw EInOutError::fromErrno(EINVAL);
            copy->copyFrom(source.fd.get());
            opened = FileStamp::of(source.status);
            source.fd = FileDescriptor();
            copy->startWriteback();
        }
    } catch (const EInOutError& e) {
        copy.reset();
        // Out of descriptors (the rest of the program opened some meanwhile): its turn tries
        // again once the batch before it has let go of theirs.
        state = ahead && e.errorCode() == kTooManyOpenFiles ? State::Deferred : State::Failed;
    } catch (...) {
        copy.reset();
        state = State::Failed;
    }
    std::unique_ptr<FileReplacement> unwanted;
    {
        std::lock_guard lock(mutex_);
        Slot& slot = slots_[index];
        if (slot.state == State::Dropped) {
            unwanted = std::move(copy);  // its turn said No meanwhile
        } else {
            slot.state = state;
            slot.copy = std::move(copy);
            slot.source = opened;
        }
    }
    copied_.notify_all();
}

std::unique_ptr<platform::FileReplacement> CopyBatch::take(std::size_t index, bool& failed, platform::FileStamp& source)
{
    using State = Slot::State;
    Slot& slot = slots_[index];
    std::unique_lock lock(mutex_);
    while (next_ < index && slots_[next_].state == State::Dropped)
        ++next_;
    // No worker may claim it before the copies before it let go of their descriptors.
    if (index >= released_ + window_) {
        lock.unlock();
        handOff();
        lock.lock();
        claimable_.wait(lock, [&] { return index < released_ + window_; });
    }
    // No worker has it yet: this turn makes it rather than wait.
    if (slot.state == State::Waiting && next_ == index) {
        ++next_;
        slot.state = State::Working;
        lock.unlock();
        copyFile(index, false);
        lock.lock();
    }
    copied_.wait(lock, [&] { return slot.state != State::Waiting && slot.state != State::Working; });
    if (slot.state == State::Deferred) {
        slot.state = State::Working;
        lock.unlock();
        drain();  // lets go of the descriptors of the copies before it
        copyFile(index, false);
        lock.lock();
    }
    failed = slot.state == State::Failed;
    slot.state = State::Dropped;
    source = slot.source;
    return std::move(slot.copy);
}

void CopyBatch::handOff()
{
    Batch batch{std::move(pending_), turn_};
    pending_.clear();
    if (batch.files.empty()) {
        // Turns that left no copy (refused, failed, answered No) hold no descriptor: the window
        // moves past them too, or a run of them as long as the window would stop the walk.
        {
            std::lock_guard lock(mutex_);
            if (!toSettle_.empty() || settlingBatch_) {
                toSettle_.push_back(std::move(batch));  // moves it once those before are settled
                settleQueued_.notify_one();
                return;
            }
            if (batch.end <= released_)
                return;
            released_ = batch.end;
        }
        claimable_.notify_all();
        return;
    }
    if (settler_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            toSettle_.push_back(std::move(batch));
        }
        settleQueued_.notify_one();
        return;
    }
    settle(batch.files);
    {
        std::lock_guard lock(mutex_);
        released_ = std::max(released_, batch.end);
    }
    claimable_.notify_all();
}

void CopyBatch::settling()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        settleQueued_.wait(lock, [&] { return stopping_ || !toSettle_.empty(); });
        if (stopping_)
            return;  // what is still queued is dropped with the batch
        Batch batch = std::move(toSettle_.front());
        toSettle_.pop_front();
        settlingBatch_ = true;
        lock.unlock();
        settle(batch.files);
        batch.files.clear();
        lock.lock();
        settlingBatch_ = false;
        released_ = std::max(released_, batch.end);
        claimable_.notify_all();
        settled_.notify_all();
    }
}

void CopyBatch::drain()
{
    handOff();
    {
        std::unique_lock lock(mutex_);
        settled_.wait(lock, [&] { return toSettle_.empty() && !settlingBatch_; });
    }
    reportSettled();
}

void CopyBatch::reportSettled()
{
    std::vector<QString> names;
    {
        std::lock_guard lock(mutex_);
        names.swap(failed_);
    }
    for (const QString& name : names)
        reportFailure(name);
}

void CopyBatch::settle(std::vector<Pending>& work)
{
    auto step = [](Pending& p, auto&& action) {
        if (p.failed)
            return;
        try {
            action();
        } catch (const std::exception&) {
            p.failed = true;
        }
    };
    // One sync of the file system for the lot; where it fails, each file's own sync tells
    // which of them (if any) did not reach the disk.
    const bool together = work.size() > 1 && fileSystem_->run();
    for (Pending& p : work)
        step(p, [&] {
            if (together)
                p.copy->syncedBy(*fileSystem_);
            else
                p.copy->sync();
        });
    for (Pending& p : work)
        step(p, [&] { p.copy->replace(); });
    std::set<QString> unsynced;
    std::set<QString> synced;
    for (Pending& p : work) {
        if (p.failed)
            continue;
        const QString folder = p.copy->folder();
        if (!synced.count(folder) && !unsynced.count(folder)) {
            try {
                platform::syncFolder(folder);
                synced.insert(folder);
            } catch (const std::exception&) {
                unsynced.insert(folder);
            }
        }
        // A copy whose name may not outlast a crash is not one to remove the source for.
        p.failed = unsynced.count(folder) > 0;
    }
    // The sources of the moves go side by side: what each removal does beyond the folder's own
    // change (the journal's part of it, on a local disk) overlaps the others'; 10,000 small
    // moves took 1.2 s one after another and 0.74 s so. On a share the kernel still takes the
    // removals in one folder one at a time.
    std::vector<Pending*> moved;
    for (Pending& p : work)
        if (p.move && !p.failed)
            moved.push_back(&p);
    // A source changed since it was copied (its copy may have waited behind a question for
    // some time) is kept: removing it would lose what changed.
    sideBySide(moved.size(), kCopyThreads, [&](std::size_t i) {
        step(*moved[i], [&] {
            if (platform::stampOfFile(moved[i]->source) != moved[i]->opened)
                throw platform::EInOutError::fromErrno(EBUSY);
            platform::deleteFile(moved[i]->source);
        });
    });
    std::lock_guard lock(mutex_);
    for (const Pending& p : work)
        if (p.failed)
            failed_.push_back(p.name);
}

void CopyBatch::finish()
{
    turn_ = slots_.size();
    drain();
}

void CopyOneFile(const QString& FileName, const QString& SourceDir, const QString& TargetDir, bool MoveFile,
                 CopyBatch& batch)
{
    using namespace platform;
    // The batch's own next name: its copy may be made already.
    const bool ahead = batch.turn_ < batch.slots_.size() && batch.names_[qsizetype(batch.turn_)] == FileName &&
                       SourceDir == batch.source_ && TargetDir == batch.target_;
    const std::size_t index = batch.turn_;
    struct NextTurn {
        CopyBatch& batch;
        bool ahead;
        ~NextTurn()
        {
            if (!ahead)
                return;
            std::lock_guard lock(batch.mutex_);
            batch.slots_[batch.turn_].state = CopyBatch::Slot::State::Dropped;
            batch.slots_[batch.turn_].copy.reset();
            ++batch.turn_;
        }
    } nextTurn{batch, ahead};
    try {
        if (ahead) {
            // The boxes of the files before it first; and the copies gathered so far go to be
            // settled whenever the settling thread has finished the last lot.
            batch.reportSettled();
            bool idle;
            {
                std::lock_guard lock(batch.mutex_);
                idle = batch.toSettle_.empty() && !batch.settlingBatch_;
            }
            if (idle)
                batch.handOff();
        }
        ChDir(TargetDir);
        if (FileExists(FileName)) {
            // The files before it are complete, their boxes shown, before the question.
            batch.drain();
            if (MessageDlg(QStringLiteral("File already exists ") + FileName + QStringLiteral(" Overwrite ?"),
                           MsgDlgType::mtConfirmation, mbNo | mbOK, 0) != mrOk)
                return;
        }

        std::unique_ptr<FileReplacement> copy;
        FileStamp opened;
        if (ahead) {
            bool failed = false;
            copy = batch.take(index, failed, opened);
            if (failed)
                throw EInOutError::fromErrno(EIO);
        } else {
            ChDir(SourceDir);
            InputFile source = openInputFile(FileName);
            ChDir(TargetDir);
            copy = std::make_unique<FileReplacement>(FileName, source.status.st_mode & 0777);
            if (const auto& replaced = copy->replaced();
                replaced && replaced->st_dev == source.status.st_dev && replaced->st_ino == source.status.st_ino)
                throw EInOutError::fromErrno(EINVAL);
            copy->copyFrom(source.fd.get());
            opened = FileStamp::of(source.status);
        }
        ChDir(SourceDir);
        batch.pending_.push_back({FileName, pathIn(SourceDir, FileName), MoveFile, std::move(copy), opened});
    } catch (const std::exception&) {
        batch.drain();
        reportFailure(FileName);
        return;
    }
    if (batch.pending_.size() >= batch.batchLimit_)
        batch.handOff();
}
