#include "platform/folder_listing.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {

const dirent* ListingCalls::readdir(DIR* d) { return ::readdir(d); }
int ListingCalls::stat(const char* path, struct stat* st) { return ::stat(path, st); }

ListingCalls& systemListingCalls()
{
    static ListingCalls calls;
    return calls;
}

namespace {

bool namesDirectory(ListingCalls& calls, const QByteArray& path)
{
    struct stat st {};
    return calls.stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Asks of each name whether it is a directory, many names at once: a thousand stats one after
// another on a share took longer than decoding the pictures did. A thread is started whenever
// a name finds none free, up to kMaxThreads, so a folder with a link or two costs a thread or
// two.
class DirectoryQuestions {
public:
    DirectoryQuestions(ListingCalls& calls, QByteArray folder) : calls_(calls), folder_(std::move(folder)) {}
    ~DirectoryQuestions() { finish(); }
    DirectoryQuestions(const DirectoryQuestions&) = delete;
    DirectoryQuestions& operator=(const DirectoryQuestions&) = delete;

    // Asks about the name; returns the number of its answer.
    std::size_t ask(const QByteArray& name)
    {
        std::unique_lock lock(mutex_);
        const std::size_t number = names_.size();
        names_.push_back(name);
        answers_.push_back(false);
        // Idle threads that have not woken yet are counted against the names still waiting.
        if (names_.size() - next_ <= idle_) {
            lock.unlock();
            wake_.notify_one();
            return number;
        }
        if (threads_.size() < kMaxThreads) {
            try {
                threads_.emplace_back([this] { work(); });
                return number;
            } catch (const std::system_error&) {
                // No thread to be had: those running take the name, or this one does.
            }
        }
        if (threads_.empty()) {
            next_ = names_.size();
            lock.unlock();
            const bool directory = namesDirectory(calls_, folder_ + name);
            lock.lock();
            answers_[number] = directory;
        }
        return number;
    }

    // Waits for every answer.
    void finish()
    {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        wake_.notify_all();
        threads_.clear();  // joins
    }

    // After finish().
    bool isDirectory(std::size_t number) const { return answers_[number]; }

private:
    static constexpr std::size_t kMaxThreads = 64;

    void work()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (next_ == names_.size()) {
                if (closed_)
                    return;
                ++idle_;
                wake_.wait(lock, [this] { return next_ < names_.size() || closed_; });
                --idle_;
                continue;
            }
            const std::size_t number = next_++;
            const QByteArray path = folder_ + names_[number];
            lock.unlock();
            const bool directory = namesDirectory(calls_, path);
            lock.lock();
            answers_[number] = directory;
        }
    }

    ListingCalls& calls_;
    const QByteArray folder_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<QByteArray> names_;
    std::deque<bool> answers_;
    std::size_t next_ = 0;
    std::size_t idle_ = 0;
    bool closed_ = false;
    std::vector<std::jthread> threads_;
};

} // namespace

bool listFolder(const QByteArray& folder, const std::function<bool(const char* name)>& wanted,
                std::vector<ListedEntry>& entries, ListingCalls& calls)
{
    const std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(folder.isEmpty() ? "." : folder.constData()), &::closedir);
    if (!d)
        return false;
    struct Listed {
        ListedEntry entry;
        bool asked = false;
        std::size_t answer = 0;
    };
    std::vector<Listed> listed;
    DirectoryQuestions questions(calls, folder);
    while (const dirent* e = calls.readdir(d.get())) {
        if (!wanted(e->d_name))
            continue;
        Listed l{{QByteArray(e->d_name), e->d_type == DT_DIR}};
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            l.asked = true;
            l.answer = questions.ask(l.entry.name);
        }
        listed.push_back(std::move(l));
    }
    questions.finish();
    entries.reserve(entries.size() + listed.size());
    for (Listed& l : listed) {
        if (l.asked)
            l.entry.directory = questions.isDirectory(l.answer);
        entries.push_back(std::move(l.entry));
    }
    return true;
}

} // namespace platform
