// Feeds arbitrary bytes to the help file reader, and what it reads to everything the help window
// does with a document: the contents tree, the keyword index, a search for words taken from the
// input, and the rich text of the topics with those words highlighted. The same bytes read in
// parts, or with the bodies parsed only when asked for, must give the same document and search.
#include "platform/help/document.h"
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
        HelpLimits inParts = limits;
        inParts.partFrom = 0;
        if (read.error.isEmpty() || readHelpText(bytes, inParts).error != read.error)
            __builtin_trap();  // nothing read must say why, and say it read either way
        return 0;
    }
    // Read in parts side by side, the same bytes must give the same document.
    HelpLimits inParts = limits;
    inParts.partFrom = 0;
    const HelpReadResult parts = readHelpText(bytes, inParts);
    if (!parts.document || parts.document->topics.size() != read.document->topics.size()
        || parts.document->warnings != read.document->warnings || parts.document->parentOf != read.document->parentOf)
        __builtin_trap();
    const HelpDocument& doc = *read.document;
    const int count = int(doc.topics.size());
    // With the bodies left to be parsed when asked for (and read in parts), the same document
    // again, and the same search before any body has been asked for.
    HelpLimits later = limits;
    later.lazyFrom = 0;
    later.partFrom = 0;
    const HelpReadResult lazy = readHelpText(bytes, later);
    if (!lazy.document || lazy.document->warnings != doc.warnings || lazy.document->topics.size() != doc.topics.size())
        __builtin_trap();
    const qsizetype lastLine = bytes.lastIndexOf('\n') + 1;
    const QString query = QString::fromUtf8(bytes.sliced(lastLine, std::min<qsizetype>(64, bytes.size() - lastLine)));
    const std::vector<HelpSearch::Hit> lazyHits = HelpSearch(*lazy.document, 2).find(query);
    for (int i = 0; i < count; ++i) {
        const HelpBody& a = doc.topics[std::size_t(i)].blocks;
        const HelpBody& b = lazy.document->topics[std::size_t(i)].blocks;
        if (a.size() != b.size())
            __builtin_trap();
        for (std::size_t k = 0; k < a.size(); ++k) {
            if (a[k].kind != b[k].kind || a[k].line != b[k].line || a[k].spans.size() != b[k].spans.size())
                __builtin_trap();
            for (std::size_t j = 0; j < a[k].spans.size(); ++j)
                if (a[k].spans[j].text != b[k].spans[j].text || a[k].spans[j].link != b[k].spans[j].link
                    || a[k].spans[j].emphasis != b[k].spans[j].emphasis)
                    __builtin_trap();
        }
    }
    if (count == 0 || doc.contents < 0 || doc.contents >= count || int(doc.parentOf.size()) != count)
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
    const HelpSearch search(doc);
    const std::vector<HelpSearch::Hit> hits = search.find(query);
    if (hits.size() != lazyHits.size())
        __builtin_trap();
    for (std::size_t i = 0; i < hits.size(); ++i)
        if (hits[i].topic < 0 || hits[i].topic >= count || (i > 0 && hits[i].score > hits[i - 1].score)
            || hits[i].topic != lazyHits[i].topic || hits[i].score != lazyHits[i].score)
            __builtin_trap();
    const QStringList terms = searchTerms(query);
    for (int i = 0; i < std::min(count, 64); ++i)
        topicHtml(doc.topics[std::size_t(i)], terms);
    return 0;
}
