// The finder's keyword index and full-text search, and the highlighting of what was found.
#include "platform/help/search.h"
#include "platform/help/topic_html.h"

#include <QRandomGenerator>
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

TEST(HelpRender, TopicsBecomeRichTextWithTheFoundWordsHighlighted)
{
    HelpReadResult r = readHelpText("@pictavo-help 1\n"
                                    "@topic a Printing <sheets> & more\n"
                                    "A *printer* prints; see [[b|printing one]].\n"
                                    "- item\n"
                                    "| a < b\n"
                                    "@topic b B\n"
                                    "@end\n");
    ASSERT_TRUE(r.document);
    const HelpTopic& topic = r.document->topics[0];

    const QString plain = topicHtml(topic);
    EXPECT_TRUE(plain.contains(QStringLiteral("<h2>Printing &lt;sheets&gt; &amp; more</h2>")));
    EXPECT_TRUE(plain.contains(QStringLiteral("<b>printer</b>")));
    EXPECT_TRUE(plain.contains(QStringLiteral("<a href=\"topic:b\">printing one</a>")));
    EXPECT_TRUE(plain.contains(QStringLiteral("<ul>\n<li>item</li>\n</ul>")));
    EXPECT_TRUE(plain.contains(QStringLiteral("<pre>a &lt; b</pre>")));
    EXPECT_FALSE(plain.contains(QStringLiteral("background-color")));
    EXPECT_EQ(hrefTopic(QStringLiteral("topic:b")), QStringLiteral("b"));
    EXPECT_EQ(hrefTopic(QStringLiteral("file:///etc/passwd")), QString());

    const QString marked = topicHtml(topic, searchTerms(QStringLiteral("PRINT")));
    // The title, the emphasised word and the link text are marked; "prints" too, "A" not.
    EXPECT_EQ(marked.count(QStringLiteral("background-color")), 4);
    EXPECT_EQ(marked.count(QStringLiteral("<a name=\"hit\">")), 1);
    EXPECT_LT(marked.indexOf(QStringLiteral("<a name=\"hit\">")), marked.indexOf(QStringLiteral(">Printing<")));
    EXPECT_TRUE(marked.contains(QStringLiteral("<a href=\"topic:b\"><span style=\"background-color:#ffe45c\">printing</span> one</a>")));
}

TEST(HelpSearch, AnIndexReadInSharesIsTheIndexReadInOneGo)
{
    QByteArray text = "@pictavo-help 1\n";
    QRandomGenerator rng(3);
    const char* words[] = {"alpha", "beta", "gamma", "delta", "Über", "eta", "theta", "iota", "kappa", "lambda"};
    for (int t = 0; t < 300; ++t) {
        text += "@topic t" + QByteArray::number(t) + ' ' + words[rng.bounded(10)] + "\n@keywords "
            + words[rng.bounded(10)] + "\n";
        for (int w = 0; w < 40; ++w)
            text += QByteArray(words[rng.bounded(10)]) + (w % 9 == 8 ? " [[t" + QByteArray::number(rng.bounded(300)) + "]]\n" : " ");
        text += "\n";
    }
    HelpLimits later;
    later.lazyFrom = 0;
    const HelpReadResult r = readHelpText(text, later);
    ASSERT_TRUE(r.document) << r.error.toStdString();
    const HelpSearch one(*r.document, 1), four(*r.document, 4), many(*r.document, 7);
    for (const char* query : {"a", "alpha", "t", "t1", "über bet", "kappa lambda eta", "zeta"}) {
        const auto x = one.find(QString::fromUtf8(query));
        for (const HelpSearch* other : {&four, &many}) {
            const auto y = other->find(QString::fromUtf8(query));
            ASSERT_EQ(x.size(), y.size()) << query;
            for (std::size_t h = 0; h < x.size(); ++h) {
                EXPECT_EQ(x[h].topic, y[h].topic) << query;
                EXPECT_EQ(x[h].score, y[h].score) << query;
            }
        }
    }
    EXPECT_FALSE(one.find(QStringLiteral("alpha")).empty());
    // The index was made from the file's text: no body has been parsed for it.
    for (const HelpTopic& t : r.document->topics)
        EXPECT_FALSE(t.blocks.parsed()) << t.id.toStdString();
}
