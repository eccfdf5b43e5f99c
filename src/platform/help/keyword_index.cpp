/*
 * Builds the sorted keyword list of a help document and finds the place in it for typed letters.
 * The binary search in keywordJump relies on the caseless order that keywordIndex sorts by, so the
 * two comparisons must change together.
 */
#include "platform/help/keyword_index.h"

#include <QHash>

#include <algorithm>

namespace platform {

std::vector<HelpKeyword> keywordIndex(const HelpDocument& doc)
{
    std::vector<HelpKeyword> index;
    QHash<QString, std::size_t> seen;
    for (std::size_t t = 0; t < doc.topics.size(); ++t) {
        for (const QString& keyword : doc.topics[t].keywords) {
            const QString key = keyword.toCaseFolded();
            auto it = seen.find(key);
            if (it == seen.end()) {
                // The stored positions hold only until the sort below. The first spelling wins:
                // "Copy" in topic 2 and "copy" in topic 5 give one entry "Copy" with topics 2 and
                // 5.
                it = seen.insert(key, index.size());
                index.push_back({keyword, {}});
            }
            std::vector<int>& topics = index[*it].topics;
            // Topics are visited in rising order, so a repeat can only be the last one.
            if (topics.empty() || topics.back() != int(t))
                topics.push_back(int(t));
        }
    }
    // Ties without regard to case are broken with regard to it: one order every time.
    std::sort(index.begin(), index.end(), [](const HelpKeyword& a, const HelpKeyword& b) {
        const int c = a.text.compare(b.text, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.text < b.text;
    });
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

} // namespace platform
