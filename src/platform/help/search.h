// What the help window's finder looks things up in: the keyword index and the full-text search
// of one help document.
#pragma once

#include "platform/help/document.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform {

struct HelpKeyword {
    QString text;
    std::vector<int> topics;  // indexes into the document's topics, in file order, no repeats
};

// Every keyword of the document once (compared without regard to case), sorted without
// regard to case.
std::vector<HelpKeyword> keywordIndex(const HelpDocument& doc);
// The first keyword that begins with prefix (case ignored), else the first that sorts after it,
// else the last one; -1 for an empty index.
int keywordJump(const std::vector<HelpKeyword>& index, const QString& prefix);

// The words of a text as the search compares them: runs of letters and digits, case-folded,
// each once.
QStringList searchTerms(const QString& text);
// A word case-folded as the search folds it.
QString searchFold(QStringView word);
// Whether word (case-folded) is found by term: term begins it.
bool termFinds(QStringView term, QStringView word);

class HelpIndexBuild;

class HelpSearch {
public:
    // Builds the index of every word of every topic: title, keywords and body. The document is
    // not needed afterwards. shares: how many threads read the topics side by side (0: one for
    // a small document, up to four for a large one); the index is the same for any number.
    explicit HelpSearch(const HelpDocument& doc, int shares = 0);

    struct Hit {
        int topic;
        double score;
    };
    // The topics that hold every word of the query (each word found also as the beginning of a
    // longer one, so the last word can still be being typed), best first. A word in a topic's
    // title counts most, then in its keywords, then in its body; a whole word counts more than
    // a longer word it begins; words that few topics hold count more than common ones.
    std::vector<Hit> find(const QString& query) const;

private:
    struct Posting {
        std::uint32_t word;
        std::uint32_t topic;
        std::uint32_t title = 0;
        std::uint32_t keywords = 0;
        std::uint32_t body = 0;
    };
    using Word = std::u16string_view;
    struct Spelling {
        std::uint32_t offset;  // into spellings_
        std::uint32_t size;
    };

    friend class HelpIndexBuild;
    HelpSearch() = default;
    // Adds the words of the topics from..to (not included) to the index.
    void collect(const HelpDocument& doc, int from, int to, const std::atomic<bool>* stop);
    // Adds the words and postings of the indexes of the topics that follow, in order, and puts
    // the postings in order of word.
    void join(std::vector<std::unique_ptr<HelpSearch>>& later);
    // Adds the words of a text to a field of a topic; they are case-folded as they are read.
    void tokenize(QStringView text, std::uint32_t topic, std::uint32_t Posting::*field);
    std::uint32_t wordId(Word folded, std::uint64_t hash);
    Word word(std::uint32_t id) const;
    void grow();

    std::u16string spellings_;            // every word once, one after another: few cache misses
    std::vector<Spelling> words_;         // by word id
    std::vector<std::uint64_t> hashes_;   // by word id
    // Open addressing: the high half of the word's hash and its id + 1, 0 for a free slot; a
    // word is told from the others in its slot's run without a look at their hashes.
    std::vector<std::uint64_t> slots_;
    std::vector<std::uint32_t> lastTopic_, lastPosting_;  // while building: by word id
    std::vector<Posting> postings_;       // by word, then topic
    std::vector<std::uint32_t> first_;    // by word id: its first posting; one more at the end
    std::vector<std::uint32_t> sorted_;   // word ids in the order of their text
    int topicCount_ = 0;
};

// The index of a document being built by threads of its own, which take its topics piece by
// piece in turn, so that a thread held back by a busy machine holds back no other; a thread
// that needs the index reads the pieces not yet taken before it waits.
class HelpIndexBuild {
public:
    // threads: how many read side by side (0: one for a small document, up to four for a large
    // one). callerReads: one of them is the thread that calls take(); else all are started now.
    explicit HelpIndexBuild(std::shared_ptr<const HelpDocument> doc, int threads = 0, bool callerReads = false);
    // Stops the build and waits for its threads.
    ~HelpIndexBuild();
    HelpIndexBuild(const HelpIndexBuild&) = delete;
    HelpIndexBuild& operator=(const HelpIndexBuild&) = delete;

    // Leaves the index unfinished, of use to no one.
    void stop() { stop_ = true; }
    bool ready() const;
    // Reads pieces not yet taken, then waits for the index (null when stopped). Called once.
    std::unique_ptr<HelpSearch> take();

private:
    void work();
    void finish();

    std::shared_ptr<const HelpDocument> doc_;
    int pieces_ = 1;
    std::atomic<bool> stop_{false};
    std::atomic<int> untaken_{0};
    std::atomic<int> unread_{0};
    std::vector<std::unique_ptr<HelpSearch>> read_;  // by piece
    std::mutex failing_;
    std::exception_ptr failure_;
    std::promise<std::unique_ptr<HelpSearch>> promise_;
    std::future<std::unique_ptr<HelpSearch>> result_;
    std::vector<std::thread> threads_;
};

} // namespace platform
