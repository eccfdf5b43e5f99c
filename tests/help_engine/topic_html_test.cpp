// A topic as the help window shows it, with the words a search found highlighted.
#include "platform/help/search.h"
#include "platform/help/topic_html.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(TopicHtml, TopicsBecomeRichTextWithTheFoundWordsHighlighted)
{
    // The title holds the three characters that HTML would take as markup, and the link has two
    // words, of which the search below finds only one.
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
    // Without search terms nothing is marked.
    EXPECT_FALSE(plain.contains(QStringLiteral("background-color")));
    EXPECT_EQ(hrefTopic(QStringLiteral("topic:b")), QStringLiteral("b"));
    // Only addresses of the form topicHtml writes, "topic:" and an id, give a topic; others give
    // an empty string.
    EXPECT_EQ(hrefTopic(QStringLiteral("file:///etc/passwd")), QString());

    // The term is folded and matches the beginnings of words, so "PRINT" finds "Printing",
    // "printer", "prints" and "printing".
    const QString marked = topicHtml(topic, searchTerms(QStringLiteral("PRINT")));
    // The title, the emphasised word and the link text are marked; "prints" too, "A" not.
    EXPECT_EQ(marked.count(QStringLiteral("background-color")), 4);
    // Only the first of the four marks carries the anchor, giving the view one place to scroll to.
    EXPECT_EQ(marked.count(QStringLiteral("<a name=\"hit\">")), 1);
    EXPECT_LT(marked.indexOf(QStringLiteral("<a name=\"hit\">")), marked.indexOf(QStringLiteral(">Printing<")));
    // The mark covers the whole word, not just the typed letters, and sits inside the link, so the
    // link stays in one piece.
    EXPECT_TRUE(marked.contains(QStringLiteral("<a href=\"topic:b\"><span style=\"background-color:#ffe45c\">printing</span> one</a>")));
}
