#include "platform/help/search.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

namespace platform {

namespace {

std::u16string_view view(QStringView s)
{
    return {reinterpret_cast<const char16_t*>(s.utf16()), std::size_t(s.size())};
}

// For the ASCII characters: the folded letter or digit, 0 for any other character.
struct AsciiWords {
    char16_t folded[128] = {};
    constexpr AsciiWords()
    {
        for (char16_t c = '0'; c <= '9'; ++c)
            folded[c] = c;
        for (char16_t c = 'a'; c <= 'z'; ++c)
            folded[c] = folded[c - 32] = c;
    }
};
constexpr AsciiWords kAscii;

// The hash of a folded word; the buffer has room for three characters more, which are cleared.
inline std::uint64_t hashOf(char16_t* word, std::size_t length)
{
    for (std::size_t k = length; k % 4 != 0; ++k)
        word[k] = 0;
    std::uint64_t hash = 0x9e3779b97f4a7c15ull ^ length;
    for (std::size_t k = 0; k < length; k += 4) {
        std::uint64_t block;
        std::memcpy(&block, word + k, sizeof block);
        hash = (hash ^ block) * 0xbf58476d1ce4e5b9ull;
        hash ^= hash >> 29;
    }
    return hash * 0x94d049bb133111ebull;
}

inline bool isWordChar(char16_t u)
{
    return u < 128 ? kAscii.folded[u] != 0 : QChar::isLetterOrNumber(char32_t(u));
}

inline char16_t fold(char16_t u)
{
    return u < 128 ? (kAscii.folded[u] ? kAscii.folded[u] : u) : char16_t(QChar::toCaseFolded(char32_t(u)));
}


// Calls f with each word of text.
template <class F>
void forEachWord(QStringView text, F&& f)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && !isWordChar(text[i].unicode()))
            ++i;
        const qsizetype start = i;
        while (i < n && isWordChar(text[i].unicode()))
            ++i;
        if (i > start)
            f(text.mid(start, i - start));
    }
}

bool lessNoCase(const QString& a, const QString& b)
{
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

} // namespace

std::vector<HelpKeyword> keywordIndex(const HelpDocument& doc)
{
    std::vector<HelpKeyword> index;
    QHash<QString, std::size_t> seen;
    for (std::size_t t = 0; t < doc.topics.size(); ++t) {
        for (const QString& keyword : doc.topics[t].keywords) {
            const QString key = keyword.toCaseFolded();
            auto it = seen.find(key);
            if (it == seen.end()) {
                it = seen.insert(key, index.size());
                index.push_back({keyword, {}});
            }
            std::vector<int>& topics = index[*it].topics;
            if (topics.empty() || topics.back() != int(t))
                topics.push_back(int(t));
        }
    }
    std::sort(index.begin(), index.end(),
              [](const HelpKeyword& a, const HelpKeyword& b) { return lessNoCase(a.text, b.text); });
    return index;
}

int keywordJump(const std::vector<HelpKeyword>& index, const QString& prefix)
{
    if (index.empty())
        return -1;
    const auto it = std::lower_bound(index.begin(), index.end(), prefix, [](const HelpKeyword& k, const QString& p) {
        return k.text.compare(p, Qt::CaseInsensitive) < 0;
    });
    if (it == index.end())
        return int(index.size()) - 1;
    return int(it - index.begin());
}

QString searchFold(QStringView word)
{
    QString folded(word.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < word.size(); ++i)
        folded[i] = QChar(fold(word[i].unicode()));
    return folded;
}

QStringList searchTerms(const QString& text)
{
    QStringList terms;
    forEachWord(text, [&](QStringView word) {
        const QString w = searchFold(word);
        if (!terms.contains(w))
            terms << w;
    });
    return terms;
}

bool termFinds(QStringView term, QStringView word)
{
    return word.startsWith(term);
}

HelpSearch::HelpSearch(const HelpDocument& doc, int shares)
{
    // The document outlives the build: it is not held.
    HelpIndexBuild build(std::shared_ptr<const HelpDocument>(std::shared_ptr<const HelpDocument>(), &doc), shares, true);
    *this = std::move(*build.take());
}

HelpIndexBuild::HelpIndexBuild(std::shared_ptr<const HelpDocument> doc, int threads, bool callerReads)
    : doc_(std::move(doc))
{
    const int count = int(doc_->topics.size());
    if (threads <= 0)
        threads = count >= 256 ? int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)) : 1;
    threads = std::clamp(threads, 1, std::max(count, 1));
    pieces_ = std::min(threads == 1 ? 1 : threads * 3, std::max(count, 1));
    read_.resize(std::size_t(pieces_));
    unread_ = pieces_;
    result_ = promise_.get_future();
    for (int k = callerReads ? 1 : 0; k < threads; ++k)
        threads_.emplace_back([this] { work(); });
}

HelpIndexBuild::~HelpIndexBuild()
{
    stop_ = true;
    for (std::thread& thread : threads_)
        thread.join();
}

bool HelpIndexBuild::ready() const
{
    return result_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

std::unique_ptr<HelpSearch> HelpIndexBuild::take()
{
    work();
    return result_.get();
}

void HelpIndexBuild::work()
{
    const int count = int(doc_->topics.size());
    const auto start = [&](int piece) { return int(qint64(count) * piece / pieces_); };
    for (int piece; (piece = untaken_.fetch_add(1)) < pieces_;) {
        try {
            std::unique_ptr<HelpSearch> read(new HelpSearch);
            read->topicCount_ = count;
            read->collect(*doc_, start(piece), start(piece + 1), &stop_);
            read_[std::size_t(piece)] = std::move(read);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(failing_);
            if (!failure_)
                failure_ = std::current_exception();
        }
        if (unread_.fetch_sub(1) == 1)  // the last piece: the thread that read it joins them
            finish();
    }
}

void HelpIndexBuild::finish()
{
    if (failure_) {
        promise_.set_exception(failure_);
        return;
    }
    if (stop_) {
        promise_.set_value(nullptr);
        return;
    }
    try {
        std::unique_ptr<HelpSearch> index = std::move(read_.front());
        std::vector<std::unique_ptr<HelpSearch>> later(std::make_move_iterator(read_.begin() + 1),
                                                       std::make_move_iterator(read_.end()));
        read_.clear();
        index->join(later);
        promise_.set_value(std::move(index));
    } catch (...) {
        promise_.set_exception(std::current_exception());
    }
}

void HelpSearch::join(std::vector<std::unique_ptr<HelpSearch>>& rest)
{
    // The words of the later pieces by their ids here.
    std::vector<std::vector<std::uint32_t>> ids;
    for (const auto& share : rest) {
        std::vector<std::uint32_t>& map = ids.emplace_back(share->words_.size());
        for (std::size_t id = 0; id < map.size(); ++id)
            map[id] = wordId(share->word(std::uint32_t(id)), share->hashes_[id]);
    }
    lastTopic_ = {};
    lastPosting_ = {};
    // Every word is known now: they are put in the order of their text on a thread of their
    // own while the postings are put in order here.
    std::future<void> sorting = std::async(rest.empty() ? std::launch::deferred : std::launch::async, [this] {
        sorted_.resize(words_.size());
        for (std::size_t i = 0; i < sorted_.size(); ++i)
            sorted_[i] = std::uint32_t(i);
        std::sort(sorted_.begin(), sorted_.end(), [this](std::uint32_t a, std::uint32_t b) { return word(a) < word(b); });
    });
    // Postings by word, each word's piece by piece (a stable counting sort keeps each word's
    // topics in order).
    first_.assign(words_.size() + 1, 0);
    for (const Posting& p : postings_)
        ++first_[p.word + 1];
    for (std::size_t k = 0; k < rest.size(); ++k)
        for (const Posting& p : rest[k]->postings_)
            ++first_[ids[k][p.word] + 1];
    for (std::size_t w = 0; w < words_.size(); ++w)
        first_[w + 1] += first_[w];
    std::vector<Posting> byWord(first_.back());
    std::vector<std::uint32_t> next(first_.begin(), first_.end() - 1);
    for (const Posting& p : postings_)
        byWord[next[p.word]++] = p;
    for (std::size_t k = 0; k < rest.size(); ++k) {
        for (Posting p : rest[k]->postings_) {
            p.word = ids[k][p.word];
            byWord[next[p.word]++] = p;
        }
        rest[k].reset();
    }
    postings_ = std::move(byWord);
    sorting.get();
}

void HelpSearch::collect(const HelpDocument& doc, int from, int to, const std::atomic<bool>* stop)
{
    if (slots_.empty())
        slots_.assign(1u << 14, 0);
    for (int t = from; t < to && !(stop && stop->load(std::memory_order_relaxed)); ++t) {
        const HelpTopic& topic = doc.topics[std::size_t(t)];
        tokenize(topic.title, std::uint32_t(t), &Posting::title);
        for (const QString& k : topic.keywords)
            tokenize(k, std::uint32_t(t), &Posting::keywords);
        forEachBodyText(doc, topic, [&](QStringView text) { tokenize(text, std::uint32_t(t), &Posting::body); });
    }
}

HelpSearch::Word HelpSearch::word(std::uint32_t id) const
{
    const Spelling s = words_[id];
    return {spellings_.data() + s.offset, s.size};
}

void HelpSearch::tokenize(QStringView text, std::uint32_t topic, std::uint32_t Posting::*field)
{
    // Each word is folded into a small buffer, then hashed four characters at a time; a word
    // longer than the buffer is indexed by its beginning, which the search, finding words by
    // their beginnings, still finds.
    constexpr std::size_t kLongest = 64;
    char16_t folded[kLongest + 3];
    const char16_t* chars = reinterpret_cast<const char16_t*>(text.utf16());
    const std::size_t n = std::size_t(text.size());
    std::size_t i = 0;
    while (i < n) {
        while (i < n && !isWordChar(chars[i]))
            ++i;
        std::size_t length = 0;
        for (; i < n; ++i) {
            const char16_t u = chars[i];
            char16_t c = u < 128 ? kAscii.folded[u] : 0;
            if (c == 0) {
                if (u < 128 || !QChar::isLetterOrNumber(char32_t(u)))
                    break;
                c = fold(u);
            }
            if (length < kLongest)
                folded[length++] = c;
        }
        if (length == 0)
            continue;
        const std::uint32_t id = wordId(Word(folded, length), hashOf(folded, length));
        if (lastTopic_[id] != topic + 1) {
            lastTopic_[id] = topic + 1;
            lastPosting_[id] = std::uint32_t(postings_.size());
            postings_.push_back({id, topic});
        }
        ++(postings_[lastPosting_[id]].*field);
    }
}

std::uint32_t HelpSearch::wordId(Word w, std::uint64_t hash)
{
    const std::size_t mask = slots_.size() - 1;
    const std::uint64_t high = hash & ~std::uint64_t(0xffffffff);
    for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
        const std::uint64_t slot = slots_[s];
        if (slot == 0) {
            const auto id = std::uint32_t(words_.size());
            slots_[s] = high | (id + 1);
            words_.push_back({std::uint32_t(spellings_.size()), std::uint32_t(w.size())});
            spellings_.append(w);
            hashes_.push_back(hash);
            lastTopic_.push_back(0);
            lastPosting_.push_back(0);
            if (words_.size() * 2 > slots_.size())
                grow();
            return id;
        }
        const auto id = std::uint32_t(slot) - 1;
        if ((slot & ~std::uint64_t(0xffffffff)) == high && words_[id].size == w.size()) {
            const char16_t* spelling = spellings_.data() + words_[id].offset;
            std::size_t k = 0;
            while (k < w.size() && spelling[k] == w[k])
                ++k;
            if (k == w.size())
                return id;
        }
    }
}

void HelpSearch::grow()
{
    slots_.assign(slots_.size() * 2, 0);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t id = 0; id < words_.size(); ++id) {
        std::size_t s = hashes_[id] & mask;
        while (slots_[s] != 0)
            s = (s + 1) & mask;
        slots_[s] = (hashes_[id] & ~std::uint64_t(0xffffffff)) | (id + 1);
    }
}

std::vector<HelpSearch::Hit> HelpSearch::find(const QString& query) const
{
    const QStringList terms = searchTerms(query);
    if (terms.isEmpty() || topicCount_ == 0)
        return {};
    std::vector<double> total(std::size_t(topicCount_), 0.0);
    std::vector<int> matched(std::size_t(topicCount_), 0);
    std::vector<double> termScore(std::size_t(topicCount_), 0.0);
    std::vector<std::uint32_t> touched;
    for (const QString& term : terms) {
        const Word t = view(term);
        touched.clear();
        auto it = std::lower_bound(sorted_.begin(), sorted_.end(), t,
                                   [this](std::uint32_t id, Word w) { return word(id) < w; });
        for (; it != sorted_.end() && word(*it).starts_with(t); ++it) {
            const double whole = word(*it).size() == t.size() ? 1.0 : 0.5;
            for (std::uint32_t i = first_[*it]; i < first_[*it + 1]; ++i) {
                const Posting& p = postings_[i];
                const double weight = 10.0 * p.title + 4.0 * p.keywords + (p.body ? 1.0 + std::log(double(p.body)) : 0.0);
                double& score = termScore[p.topic];
                if (score == 0.0)
                    touched.push_back(p.topic);
                score += weight * whole;
            }
        }
        if (touched.empty())
            return {};
        const double rarity = std::log(1.0 + double(topicCount_) / double(touched.size()));
        for (std::uint32_t topic : touched) {
            total[topic] += termScore[topic] * rarity;
            ++matched[topic];
            termScore[topic] = 0.0;
        }
    }
    std::vector<Hit> hits;
    for (int topic = 0; topic < topicCount_; ++topic)
        if (matched[std::size_t(topic)] == terms.size())
            hits.push_back({topic, total[std::size_t(topic)]});
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        return a.score != b.score ? a.score > b.score : a.topic < b.topic;
    });
    return hits;
}

} // namespace platform
