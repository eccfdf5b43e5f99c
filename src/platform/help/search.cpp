/*
 * Splits text into case-folded words, builds an index from words to topics, and answers queries
 * with ranked topics. The constructor and the query share the same splitting and folding, so typed
 * text and indexed text compare unit by unit. The word list is sorted once at the end of
 * construction, and find then reads it as ranges of words with a common beginning.
 */
#include "platform/help/search.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>

namespace platform {

namespace {

// Letters and digits make words; the search goes by UTF-16 units, as QString holds them.
bool isWordChar(char16_t u)
{
    return QChar::isLetterOrNumber(char32_t(u));
}

char16_t fold(char16_t u)
{
    // One unit folds to one unit, so a word keeps its length; searchFold relies on this when it
    // sizes its result beforehand.
    return char16_t(QChar::toCaseFolded(char32_t(u)));
}

std::u16string_view view(QStringView s)
{
    // The result points into s and is good only while that string lives unchanged.
    return {reinterpret_cast<const char16_t*>(s.utf16()), std::size_t(s.size())};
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
        // Text that ends in separators leaves an empty run here, which is not a word.
        if (i > start)
            f(text.mid(start, i - start));
    }
}

} // namespace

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
        // A word typed twice would otherwise count twice in the score.
        if (!terms.contains(w))
            terms << w;
    });
    return terms;
}

bool termFinds(QStringView term, QStringView word)
{
    return word.startsWith(term);
}

HelpSearch::HelpSearch(const HelpDocument& doc) : topicCount_(int(doc.topics.size()))
{
    std::unordered_map<std::u16string, std::size_t> ids;  // into words_
    std::u16string folded;
    const auto add = [&](QStringView text, std::uint32_t topic, std::uint32_t Posting::*field) {
        forEachWord(text, [&](QStringView word) {
            // A longer word is indexed by its beginning, which the search, finding words by
            // their beginnings, still finds.
            constexpr qsizetype kLongest = 64;
            folded.clear();
            for (QChar c : word.left(kLongest))
                folded += fold(c.unicode());
            // For a new word, words_.size() is the position that the push_back below fills.
            auto [at, fresh] = ids.try_emplace(folded, words_.size());
            if (fresh)
                words_.push_back({folded, {}});
            std::vector<Posting>& postings = words_[at->second].postings;
            // A topic's parts are all added before the next topic starts, so only the last posting
            // can belong to this one.
            if (postings.empty() || postings.back().topic != topic)
                postings.push_back({topic});
            ++(postings.back().*field);
        });
    };
    for (std::size_t t = 0; t < doc.topics.size(); ++t) {
        const HelpTopic& topic = doc.topics[t];
        add(topic.title, std::uint32_t(t), &Posting::title);
        for (const QString& keyword : topic.keywords)
            add(keyword, std::uint32_t(t), &Posting::keywords);
        for (const HelpBlock& block : topic.blocks)
            for (const HelpSpan& span : block.spans)
                add(span.text, std::uint32_t(t), &Posting::body);
    }
    // Sorting makes the positions in ids wrong, so nothing may be added after it.
    std::sort(words_.begin(), words_.end(), [](const Word& a, const Word& b) { return a.text < b.text; });
}

std::vector<HelpSearch::Hit> HelpSearch::find(const QString& query) const
{
    const QStringList terms = searchTerms(query);
    if (terms.isEmpty() || topicCount_ == 0)
        return {};
    std::vector<double> total(std::size_t(topicCount_), 0.0);
    std::vector<int> matched(std::size_t(topicCount_), 0);
    // Holds the sums of one term only. Resetting just the touched topics spares clearing the whole
    // array for each term.
    std::vector<double> termScore(std::size_t(topicCount_), 0.0);
    std::vector<std::uint32_t> touched;
    for (const QString& term : terms) {
        const std::u16string_view t = view(term);
        touched.clear();
        auto it = std::lower_bound(words_.begin(), words_.end(), t,
                                   [](const Word& w, std::u16string_view key) { return w.text < key; });
        // Words with the same beginning stand together: for "conv" the walk takes "conversion" and
        // "convert" and stops at "copy".
        for (; it != words_.end() && std::u16string_view(it->text).starts_with(t); ++it) {
            const double whole = it->text.size() == t.size() ? 1.0 : 0.5;
            for (const Posting& p : it->postings) {
                // A word once in the title and once in the body weighs 10 + 1 = 11, or 5.5 when
                // the term only begins it. The logarithm keeps long bodies from outweighing
                // titles: 8 uses in the body give about 3.1.
                const double weight = 10.0 * p.title + 4.0 * p.keywords + (p.body ? 1.0 + std::log(double(p.body)) : 0.0);
                double& score = termScore[p.topic];
                if (score == 0.0)
                    touched.push_back(p.topic);
                score += weight * whole;
            }
        }
        // Each term must be found, so one without topics settles the whole query.
        if (touched.empty())
            return {};
        // Of 100 topics, a term found in one gets ln 101, about 4.6, and a term found in all gets
        // ln 2, about 0.7.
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
        // Equal scores fall back to file order, so the result does not depend on how std::sort
        // treats ties.
        return a.score != b.score ? a.score > b.score : a.topic < b.topic;
    });
    return hits;
}

} // namespace platform
