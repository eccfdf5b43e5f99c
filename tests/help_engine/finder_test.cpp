// The finder's keyword index and full-text search.
#include "platform/help/keyword_index.h"
#include "platform/help/search.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

std::shared_ptr<const HelpDocument> fixture()
{
    // Each topic holds "printer" in one place only: body, keywords or title.
    const QByteArray text = "@pictavo-help 1\n"
                            "@topic body Sheets\n"
                            "@keywords sheets; Copy\n"
                            "The printer takes the sheets. Viewer windows.\n"
                            "@topic keyword Set-up\n"
                            "@keywords printer; set-up; copy\n"
                            "Choose the paper.\n"
                            "@topic title Printer choice\n"
                            "@keywords Copy\n"
                            "Pick one. The view command. Über große Bilder.\n"
                            "@topic other Converting\n"
                            "@keywords convert; conversion\n"
                            "Convert and copy files; move them.\n"
                            "@end\n";
    HelpReadResult r = readHelpText(text);
    EXPECT_TRUE(r.document) << r.error.toStdString();
    return r.document;
}

std::vector<QString> found(const HelpDocument& doc, const HelpSearch& search, const QString& query)
{
    std::vector<QString> ids;
    for (const HelpSearch::Hit& hit : search.find(query))
        ids.push_back(doc.topics[std::size_t(hit.topic)].id);
    return ids;
}

using Ids = std::vector<QString>;

} // namespace

TEST(HelpSearch, FindsTopicsHoldingEveryWordBestFirst)
{
    const auto doc = fixture();
    const HelpSearch search(*doc);
    const struct {
        const char* query;
        Ids ids;
    } cases[] = {
        {"printer", {"title", "keyword", "body"}},  // title over keywords over body
        {"PRINTER", {"title", "keyword", "body"}},  // case does not count
        {"prin", {"title", "keyword", "body"}},     // the last word may be unfinished
        {"conv", {"other"}},
        {"copy move", {"other"}},                   // every word must be there
        {"copy printer", {"title", "keyword", "body"}},
        {"view", {"title", "body"}},                // the whole word before the longer one
        {"über", {"title"}},
        {"GROSSE", {}},                             // folded, not transliterated
        {"große", {"title"}},
        {"paper nothing", {}},
        {"", {}},
        {" ,.;- ", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(found(*doc, search, QString::fromUtf8(c.query)), c.ids) << c.query;
}

TEST(HelpSearch, AWordFewTopicsHoldCountsMoreThanACommonOne)
{
    // Both topics hold one word twice and the other once; "copy" is in every topic, "sheets" in
    // these two only, so twice "sheets" counts for more than twice "copy".
    QByteArray text = "@pictavo-help 1\n"
                      "@topic many Many\ncopy copy sheets\n"
                      "@topic rare Rare\ncopy sheets sheets\n";
    for (int i = 0; i < 8; ++i)
        text += "@topic filler" + QByteArray::number(i) + " Filler\ncopy\n";
    text += "@end\n";
    HelpReadResult r = readHelpText(text);
    ASSERT_TRUE(r.document);
    const HelpSearch search(*r.document);
    EXPECT_EQ(found(*r.document, search, QStringLiteral("copy sheets")), (Ids{"rare", "many"}));
}

TEST(HelpKeywords, OneEntryPerWordSortedWithoutCaseWithJumpsByPrefix)
{
    const auto doc = fixture();
    const std::vector<HelpKeyword> index = keywordIndex(*doc);
    QStringList texts;
    for (const HelpKeyword& k : index)
        texts << k.text;
    EXPECT_EQ(texts, (QStringList{"conversion", "convert", "Copy", "printer", "set-up", "sheets"}));
    EXPECT_EQ(index[2].topics, (std::vector<int>{0, 1, 2}));  // "Copy" and "copy" are one entry

    const struct {
        const char* prefix;
        int entry;
    } jumps[] = {{"", 0}, {"co", 0}, {"cop", 2}, {"COP", 2}, {"p", 3}, {"q", 4}, {"zz", 5}, {"sh", 5}};
    for (const auto& j : jumps)
        EXPECT_EQ(keywordJump(index, QString::fromUtf8(j.prefix)), j.entry) << j.prefix;
    EXPECT_EQ(keywordJump({}, QStringLiteral("a")), -1);
}
