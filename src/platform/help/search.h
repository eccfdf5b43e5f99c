// The finder's full-text search of one help document.
#pragma once

#include "platform/help/document.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The words of a text as the search compares them: runs of letters and digits, case-folded,
// each once.
QStringList searchTerms(const QString& text);
// A word case-folded as the search folds it.
QString searchFold(QStringView word);
// Whether word (case-folded) is found by term: term begins it.
bool termFinds(QStringView term, QStringView word);

class HelpSearch {
public:
    // Builds the index of every word of every topic: title, keywords and body. The document is
    // not needed afterwards.
    explicit HelpSearch(const HelpDocument& doc);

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
    // How often a word stands in each part of one topic.
    struct Posting {
        std::uint32_t topic;
        std::uint32_t title = 0;
        std::uint32_t keywords = 0;
        std::uint32_t body = 0;
    };
    struct Word {
        std::u16string text;  // case-folded
        std::vector<Posting> postings;  // by topic
    };

    std::vector<Word> words_;  // sorted by their text once the index is built
    int topicCount_ = 0;
};

} // namespace platform
