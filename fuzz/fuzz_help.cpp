// Feeds arbitrary bytes to the help file reader, and what it reads to everything the help window
// does with a document: the contents tree, the keyword index, a search for words taken from the
// input, and the rich text of the topics with those words highlighted.
#include "platform/help/document.h"
#include "platform/help/keyword_index.h"
#include "platform/help/search.h"
#include "platform/help/topic_html.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace platform;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const HelpLimits limits;
    const HelpReadResult read = readHelpText(bytes, limits);
    if (!read.document) {
        if (read.error.isEmpty())
            __builtin_trap();  // nothing read must say why
        return 0;
    }
    const HelpDocument& doc = *read.document;
    const int count = int(doc.topics.size());
    if (count == 0 || doc.contents < 0 || doc.contents >= count || int(doc.parentOf.size()) != count
        || doc.warnings.size() > limits.maxWarnings + 1)
        __builtin_trap();
    for (int i = 0; i < count; ++i) {
        int depth = 0;
        for (int p = doc.parentOf[std::size_t(i)]; p >= 0; p = doc.parentOf[std::size_t(p)])
            if (p >= count || ++depth > limits.maxDepth)
                __builtin_trap();  // a loop, or nesting past the limit, in the contents
    }
    for (const HelpKeyword& keyword : keywordIndex(doc))
        for (int t : keyword.topics)
            if (t < 0 || t >= count)
                __builtin_trap();

    // The last line of the input stands for what a user types into the search.
    const qsizetype lastLine = bytes.lastIndexOf('\n') + 1;
    const QString query = QString::fromUtf8(bytes.sliced(lastLine, std::min<qsizetype>(64, bytes.size() - lastLine)));
    const HelpSearch search(doc);
    const std::vector<HelpSearch::Hit> hits = search.find(query);
    for (std::size_t i = 0; i < hits.size(); ++i)
        if (hits[i].topic < 0 || hits[i].topic >= count || (i > 0 && hits[i].score > hits[i - 1].score))
            __builtin_trap();
    const QStringList terms = searchTerms(query);
    for (int i = 0; i < std::min(count, 64); ++i)
        topicHtml(doc.topics[std::size_t(i)], terms);
    return 0;
}
