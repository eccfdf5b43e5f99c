// What the help window's finder looks things up in: the keyword index and the full-text search
// of one help document.
#pragma once

#include "platform/help_file.h"

#include <QString>
#include <QStringList>

#include <string_view>
#include <unordered_map>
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

// The words of a text as the search compares them: runs of letters and digits, case-folded.
QStringList searchTerms(const QString& text);
// Whether word (case-folded) is found by term: term begins it.
bool termFinds(QStringView term, QStringView word);

class HelpSearch {
public:
    // Builds the index of every word of every topic: title, keywords and body. The document
    // must outlive the search.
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
    struct Posting {
        int topic;
        int title = 0;
        int keywords = 0;
        int body = 0;
    };
    using Word = std::u16string_view;  // into folded_, which does not change

    int wordId(Word word);
    void add(int topic, const QString& folded, int Posting::*field);

    std::vector<QString> folded_;
    std::unordered_map<Word, int> ids_;
    std::vector<Word> words_;
    std::vector<std::vector<Posting>> postings_;
    std::vector<int> sorted_;  // word ids in the order of their text
    int topicCount_ = 0;
};

} // namespace platform
