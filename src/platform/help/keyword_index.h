// The finder's keyword index: every keyword of a help document, with the topics it names.
#pragma once

#include "platform/help/document.h"

#include <QString>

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

} // namespace platform
