/*
 * Turns one help document into two lookups: a sorted keyword list with a jump by typed prefix, and
 * a ranked full-text search. Both the text being indexed and the query are case-folded and split
 * by the same word splitter, so their words compare unit by unit. The search is built once, topic
 * by topic, into a list of postings per distinct word, and the words are then sorted so that a
 * query term's matches lie side by side. A query walks that stretch for each term, adds up scores
 * per topic and keeps the topics that matched every term.
 */
#include "platform/help_finder.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

std::u16string_view view(QStringView s)
{
    return {reinterpret_cast<const char16_t*>(s.utf16()), std::size_t(s.size())};
}

bool isWordChar(QChar c)
{
    // ASCII is decided here without a Unicode table lookup. An underscore or apostrophe separates
    // words, so "don't" gives "don" and "t".
    const ushort u = c.unicode();
    if (u < 128)
        return (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z');
    return c.isLetterOrNumber();
}

// Calls f with each word of text.
template <class F>
void forEachWord(QStringView text, F&& f)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && !isWordChar(text[i]))
            ++i;
        const qsizetype start = i;
        while (i < n && isWordChar(text[i]))
            ++i;
        if (i > start)
            f(text.mid(start, i - start));
    }
}

bool lessNoCase(const QString& a, const QString& b)
{
    const int c = a.compare(b, Qt::CaseInsensitive);
    // Texts that differ only in case are ordered by exact comparison, which keeps the sort result
    // definite.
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
                // The map holds positions, not pointers, because push_back may move the entries.
                // The positions hold only until the sort below. The spelling met first is the one
                // kept.
                it = seen.insert(key, index.size());
                index.push_back({keyword, {}});
            }
            std::vector<int>& topics = index[*it].topics;
            // Topics are visited in ascending order, so looking at the last entry is enough to
            // drop a keyword repeated within one topic.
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
    // Needs the order made by keywordIndex. With "Brush", "Colour", "Zoom", the prefix "co" gives
    // 1, "d" gives 2, and "zz" runs off the end and also gives 2.
    const auto it = std::lower_bound(index.begin(), index.end(), prefix, [](const HelpKeyword& k, const QString& p) {
        return k.text.compare(p, Qt::CaseInsensitive) < 0;
    });
    if (it == index.end())
        return int(index.size()) - 1;
    return int(it - index.begin());
}

QStringList searchTerms(const QString& text)
{
    QStringList terms;
    const QString folded = text.toCaseFolded();
    forEachWord(folded, [&](QStringView word) {
        const QString w = word.toString();
        // A repeated query word would otherwise add its score twice.
        if (!terms.contains(w))
            terms << w;
    });
    return terms;
}

bool termFinds(QStringView term, QStringView word)
{
    return word.startsWith(term);
}

HelpSearch::HelpSearch(const HelpDocument& doc)
    : topicCount_(int(doc.topics.size()))
{
    folded_.reserve(doc.topics.size() * 3);
    for (int t = 0; t < topicCount_; ++t) {
        const HelpTopic& topic = doc.topics[std::size_t(t)];
        QString body;
        for (const HelpBlock& block : topic.blocks) {
            for (const HelpSpan& span : block.spans)
                body += span.text;
            // Spans are joined directly, so a word whose formatting changes midway stays whole;
            // the line break keeps words of neighbouring blocks apart.
            body += u'\n';
        }
        add(t, topic.title.toCaseFolded(), &Posting::title);
        add(t, topic.keywords.join(u'\n').toCaseFolded(), &Posting::keywords);
        add(t, body.toCaseFolded(), &Posting::body);
    }
    sorted_.resize(words_.size());
    for (std::size_t i = 0; i < sorted_.size(); ++i)
        sorted_[i] = int(i);
    // Only the ids are sorted; words_ and postings_ stay in id order, because an id is the
    // position in both.
    std::sort(sorted_.begin(), sorted_.end(), [this](int a, int b) { return words_[a] < words_[b]; });
}

int HelpSearch::wordId(Word word)
{
    const auto [it, added] = ids_.try_emplace(word, int(words_.size()));
    if (added) {
        words_.push_back(word);
        postings_.emplace_back();
    }
    return it->second;
}

void HelpSearch::add(int topic, const QString& folded, int Posting::*field)
{
    // The string's characters stay where they are for the life of the search: the words are
    // views into them.
    folded_.push_back(folded);
    forEachWord(folded_.back(), [&](QStringView word) {
        std::vector<Posting>& list = postings_[std::size_t(wordId(view(word)))];
        // The three add calls for a topic come in succession, so its counts gather in one posting
        // at the end of the list.
        if (list.empty() || list.back().topic != topic)
            list.push_back({topic});
        ++(list.back().*field);
    });
}

std::vector<HelpSearch::Hit> HelpSearch::find(const QString& query) const
{
    const QStringList terms = searchTerms(query);
    if (terms.isEmpty() || topicCount_ == 0)
        return {};
    std::vector<double> total(std::size_t(topicCount_), 0.0);
    std::vector<int> matched(std::size_t(topicCount_), 0);
    std::vector<double> termScore(std::size_t(topicCount_), 0.0);
    std::vector<int> touched;
    for (const QString& term : terms) {
        const Word t = view(term);
        touched.clear();
        auto it = std::lower_bound(sorted_.begin(), sorted_.end(), t,
                                   [this](int id, Word w) { return words_[std::size_t(id)] < w; });
        for (; it != sorted_.end() && words_[std::size_t(*it)].starts_with(t); ++it) {
            // A longer word that the term merely begins counts half.
            const double whole = words_[std::size_t(*it)].size() == t.size() ? 1.0 : 0.5;
            for (const Posting& p : postings_[std::size_t(*it)]) {
                // One title hit and three in the body give 10 + 1 + ln 3, about 12.1. The
                // logarithm damps repetition in long topics.
                const double weight = 10.0 * p.title + 4.0 * p.keywords + (p.body ? 1.0 + std::log(p.body) : 0.0);
                double& score = termScore[std::size_t(p.topic)];
                // A posting has at least one count, so its weight is above zero and a zero score
                // means the topic is new for this term.
                if (score == 0.0)
                    touched.push_back(p.topic);
                score += weight * whole;
            }
        }
        if (touched.empty())
            return {};
        // With 100 topics, a term found in all of them gets ln 2, about 0.69, and one found in a
        // single topic ln 101, about 4.6.
        const double rarity = std::log(1.0 + double(topicCount_) / double(touched.size()));
        for (int topic : touched) {
            total[std::size_t(topic)] += termScore[std::size_t(topic)] * rarity;
            ++matched[std::size_t(topic)];
            // Clears the scratch score for the next term, touching only the topics used.
            termScore[std::size_t(topic)] = 0.0;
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
