// The help file reader: what it makes of good files, of files that are no help file at all, and
// of damaged ones.
#include "platform/help/document.h"
#include "support/fixtures.h"

#include <QDir>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace platform;

namespace {

HelpReadResult read(const QByteArray& text, const HelpLimits& limits = {})
{
    return readHelpText(text, limits);
}

// A read that fails is recorded with the reader's own reason, and the null document is handed
// back. An ASSERT cannot stand here, since it only works in functions that return nothing, so
// callers test the pointer before they use it. Warnings do not count as failure, which lets the
// damaged files below come through here too.
std::shared_ptr<const HelpDocument> readGood(const QByteArray& text, const HelpLimits& limits = {})
{
    HelpReadResult r = read(text, limits);
    EXPECT_TRUE(r.document) << r.error.toStdString();
    return r.document;
}

// Matches any part of a warning, with case counting, so a test can name just the words it cares
// about, with or without the line number in front.
bool anyWarning(const HelpDocument& doc, const QString& part)
{
    for (const QString& w : doc.warnings)
        if (w.contains(part))
            return true;
    return false;
}

QString warnings(const HelpDocument& doc)
{
    return doc.warnings.join(u'\n');
}

// The blocks of a topic in short: "/" before each block, {plain}, *emphasis*, [words>target].
QString spansOf(const HelpTopic& topic)
{
    QString out;
    for (const HelpBlock& block : topic.blocks) {
        out += u'/';
        // The link is asked about before the emphasis, so a span that had both would come out as a
        // link. Stars inside a link's words are printed as they stand: [the *beta*>b] is one link
        // span, not an emphasised one.
        for (const HelpSpan& s : block.spans)
            out += !s.link.isEmpty() ? u'[' + s.text + u'>' + s.link + u']'
                : s.emphasis         ? u'*' + s.text + u'*'
                                     : u'{' + s.text + u'}';
    }
    return out;
}

} // namespace

TEST(HelpFile, ReadsTopicsKeywordsBlocksAndLinks)
{
    // The text starts with a byte order mark and a comment ahead of the version line, and its
    // lines end in CR LF. None of the three may cause a warning or leave a trace in the text.
    const auto doc = readGood(
        "\xef\xbb\xbf# a comment\r\n"
        "@pictavo-help 1\r\n"
        "@title Test Help\r\n"
        "@contents second\r\n"
        "\r\n"
        "@topic first First Topic\r\n"
        "@keywords alpha; beta, gamma\r\n"
        "@keywords delta\r\n"
        "A paragraph that\r\n"
        "goes on with *bold words* and a [[second]] link.\r\n"
        "\r\n"
        "= A Heading\r\n"
        "- one item\r\n"
        "  continued\r\n"
        "- [[second|another]] item\r\n"
        "\\- not an item, \\*not bold\\* and \\[[not a link]]\r\n"
        "| kept   as\r\n"
        "|  it stands\r\n"
        "@topic second\r\n"
        "@parent first\r\n"
        "Second body.\r\n"
        "@end\r\n"
        "anything after the end is not read\r\n");
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->warnings.isEmpty()) << warnings(*doc).toStdString();
    EXPECT_EQ(doc->title, QStringLiteral("Test Help"));
    ASSERT_EQ(doc->topics.size(), 2u);
    // An index into topics, not an id. The file names its second topic, so the 1 also shows that
    // the first topic is not simply taken.
    EXPECT_EQ(doc->contents, 1);
    // Runs parallel to topics: each entry is the index of the parent, and -1 means none. Topic 1
    // has "@parent first", hence 0.
    EXPECT_EQ(doc->parentOf, (std::vector<int>{-1, 0}));

    const HelpTopic& first = doc->topics[0];
    EXPECT_EQ(first.id, QStringLiteral("first"));
    EXPECT_EQ(first.title, QStringLiteral("First Topic"));
    // Only the semicolon parts keywords, so "beta, gamma" stays one entry with its comma. A second
    // @keywords line adds to the first instead of replacing it.
    EXPECT_EQ(first.keywords, (QStringList{"alpha", "beta, gamma", "delta"}));
    // Paragraph, heading, two items, escaped paragraph and example. An indented line goes on with
    // the item above it, while a new marker starts a new block without a blank line between. The
    // two lines with a bar share one block.
    ASSERT_EQ(first.blocks.size(), 6u);

    const HelpBlock& para = first.blocks[0];
    EXPECT_EQ(para.kind, HelpBlockKind::Paragraph);
    EXPECT_EQ(plainText(para), QStringLiteral("A paragraph that goes on with bold words and a second link."));
    // Plain text and marked text alternate: the opening words, the bold words, " and a ", the
    // link, and " link.". That is why the marked spans are 1 and 3.
    ASSERT_EQ(para.spans.size(), 5u);
    EXPECT_TRUE(para.spans[1].emphasis);
    EXPECT_EQ(para.spans[1].text, QStringLiteral("bold words"));
    EXPECT_EQ(para.spans[3].link, QStringLiteral("second"));
    EXPECT_EQ(para.spans[3].text, QStringLiteral("second"));  // the target's title, here its id

    EXPECT_EQ(first.blocks[1].kind, HelpBlockKind::Heading);
    EXPECT_EQ(plainText(first.blocks[1]), QStringLiteral("A Heading"));
    EXPECT_EQ(first.blocks[2].kind, HelpBlockKind::ListItem);
    EXPECT_EQ(plainText(first.blocks[2]), QStringLiteral("one item continued"));
    // In [[second|another]] the target stands before the bar and the words to show after it. The
    // item begins with the link, so it is the front span.
    EXPECT_EQ(first.blocks[3].spans.front().text, QStringLiteral("another"));
    EXPECT_EQ(first.blocks[4].kind, HelpBlockKind::Paragraph);
    EXPECT_EQ(plainText(first.blocks[4]), QStringLiteral("- not an item, *not bold* and [[not a link]]"));
    // The plain text of a link looks like ordinary words, so the spans themselves are asked
    // whether the backslashes kept both kinds of markup from taking effect.
    for (const HelpSpan& s : first.blocks[4].spans)
        EXPECT_TRUE(!s.emphasis && s.link.isEmpty());
    EXPECT_EQ(first.blocks[5].kind, HelpBlockKind::Example);
    // The bar and one space after it are dropped and nothing else. The second line has two spaces
    // after its bar, so one is left, and the line break is kept where a paragraph would join the
    // lines.
    EXPECT_EQ(plainText(first.blocks[5]), QStringLiteral("kept   as\n it stands"));

    EXPECT_EQ(doc->topics[1].title, QStringLiteral("second"));  // no title: the id stands for it
    EXPECT_EQ(plainText(doc->topics[1].blocks.at(0)), QStringLiteral("Second body."));
    // The result points into the document's own topics, so it is compared by address and is good
    // only as long as the document lives. An unknown id gives null.
    EXPECT_EQ(doc->find(QStringLiteral("second")), &doc->topics[1]);
    EXPECT_EQ(doc->find(QStringLiteral("third")), nullptr);
}

TEST(HelpFile, InlineMarkupAtItsEdges)
{
    // Each row is the body of topic a and what spansOf makes of it. In the fourth row a doubled
    // backslash yields one backslash and leaves the link after it alive, while a single one turns
    // the brackets into text. "not a link" has spaces, so it is no id and stays text. [[a|[[b]]
    // ends at the first closing brackets and gives a link to a with the words "[[b". In the row
    // with the example, the bar keeps brackets and stars as they are.
    const struct {
        const char* body;
        const char* spans;
    } cases[] = {
        {"see [[\n  b]] here", "/{see }[Beta>b]{ here}"},  // the lines of a paragraph join first
        {"[[b|the *beta*]] and [[ b ]]", "/[the *beta*>b]{ and }[Beta>b]"},
        {"[[b|]] or [[b|  ]]", "/[Beta>b]{ or }[Beta>b]"},  // no words: the target's title
        {"\\\\[[b]] \\[[b]] [[not a link]] [[a|[[b]]", "/{\\}[Beta>b]{ [[b]] [[not a link]] }[[[b>a]"},
        {"*a \\* b*c* d", "/*a * b*{c* d}"},  // a last star with no partner is a star
        {"2 * 3 is six", "/{2 * 3 is six}"},
        {"- item [[b]]\n  more\n| [[b]] *as is*", "/{item }[Beta>b]{ more}/{[[b]] *as is*}"},
        {"\\@x \\# \\- \\= \\|", "/{@x # - = |}"},
    };
    for (const auto& c : cases) {
        // Topic b follows the body, so a link to it points forward, and its title "Beta" can be
        // filled in only once the later topic has been read. It also gives the links a target,
        // without which they would cause warnings.
        const auto doc = readGood(QByteArray("@pictavo-help 1\n@topic a A\n") + c.body + "\n@topic b Beta\n@end\n");
        ASSERT_TRUE(doc) << c.body;
        EXPECT_TRUE(doc->warnings.isEmpty()) << c.body << ": " << warnings(*doc).toStdString();
        EXPECT_EQ(spansOf(doc->topics[0]), QString::fromUtf8(c.spans)) << c.body;
    }
}

TEST(HelpFile, TextThatIsNoHelpFileGivesTheReason)
{
    QByteArray binary(4096, '\0');
    // The fixed seed makes the same 4096 bytes on each run, so a failure can be repeated.
    QRandomGenerator rng(7);
    for (char& c : binary)
        c = char(rng.bounded(256));
    HelpLimits small;
    // One byte less than the 101 of the last row. Sizes are reported in whole megabytes, so this
    // tiny case reads "1 MB, where at most 0 MB".
    small.maxBytes = 100;
    const struct {
        const char* name;
        QByteArray bytes;
        HelpLimits limits;
        const char* error;
    } cases[] = {
        {"empty", "", {}, "The help file is empty."},
        {"blank lines and comments", "\n\n# nothing\n   \n", {}, "The help file is empty."},
        {"binary", binary, {}, "This is not a Pictavo help file."},
        {"another text", "[Main]\nThumbSizew=40\n", {}, "This is not a Pictavo help file."},
        {"no topics", "@pictavo-help 1\n@title T\n@end\n", {}, "The help file holds no topics."},
        {"cut before the first topic", "@pictavo-help 1\n@title T\n", {}, "it was cut short"},
        {"too large", QByteArray(101, 'x'), small, "too large: 1 MB, where at most 0 MB"},
    };
    for (const auto& c : cases) {
        // With no topic to show there is no document, only an error. The missing @end is an error
        // here for that reason, whereas after a first topic it is a mere warning.
        const HelpReadResult r = read(c.bytes, c.limits);
        EXPECT_FALSE(r.document) << c.name;
        EXPECT_TRUE(r.error.contains(QLatin1String(c.error))) << c.name << ": " << r.error.toStdString();
    }
}

TEST(HelpFile, DamagedFilesGiveWhatCouldBeReadWithAWarningForEachProblem)
{
    const QByteArray head = "@pictavo-help 1\n@topic a Alpha\nAlpha body.\n";
    const QByteArray megabyteLine = "@topic b Beta\n" + QByteArray(1 << 20, 'w') + "\n@end\n";
    // 70000 opening brackets and stars on one line, none of which closes a link: input that could
    // make a careless search for markup very slow.
    const QByteArray brackets = "@topic b Beta\n" + QByteArray(40000, '[') + QByteArray(30000, '*') + "\n@end\n";
    const struct {
        const char* name;
        QByteArray text;
        const char* warning;
        int topics;
    } cases[] = {
        {"cut short", head + "@topic b Beta\nBeta bo", "cut short", 2},
        {"unknown setting", head + "@colour red\n@end\n", "Line 4: @colour is not understood", 1},
        {"text before any topic", "@pictavo-help 1\nstray words\n@topic a Alpha\n@end\n",
         "Line 2: text outside a topic is left out", 1},
        {"link to a missing topic", head + "\nSee [[nowhere]].\n@end\n",
         "Line 5: the link to \"nowhere\" leads to no topic", 1},
        {"second topic of an id", head + "@topic a Again\n@end\n", "a second topic \"a\"", 2},
        {"bad topic id", head + "@topic a/b Slash\nlost\n@topic c C\n@end\n", "\"a/b\" is not a topic id", 2},
        {"missing contents topic", "@pictavo-help 1\n@contents gone\n@topic a Alpha\n@end\n",
         "Line 2: the contents topic \"gone\" is not in the file", 1},
        {"keywords outside a topic", "@pictavo-help 1\n@keywords x\n@topic a Alpha\n@end\n",
         "Line 2: @keywords outside a topic", 1},
        {"another version", "@pictavo-help 2\n@topic a Alpha\n@end\n", "Line 1: this help file is of another version", 1},
        {"a line of a megabyte", head + megabyteLine, "longer than 32768 characters", 2},
        {"a line of brackets and stars", head + brackets, "longer than 32768 characters", 2},
    };
    for (const auto& c : cases) {
        const auto doc = readGood(c.text);
        ASSERT_TRUE(doc) << c.name;
        // The count tells which damage costs a topic. Of two topics with one id both stay, but
        // "a/b" is dropped together with its text, leaving a and c.
        EXPECT_EQ(int(doc->topics.size()), c.topics) << c.name;
        EXPECT_TRUE(anyWarning(*doc, QString::fromUtf8(c.warning))) << c.name << ":\n" << warnings(*doc).toStdString();
        EXPECT_EQ(doc->topics.front().title, QStringLiteral("Alpha")) << c.name;
    }

    // What could be read of the damaged topics is kept.
    const auto cut = readGood(head + "@topic b Beta\nBeta bo");
    // The last line has no line break and no @end after it, yet its words are kept up to the cut.
    EXPECT_EQ(plainText(cut->topics[1].blocks.at(0)), QStringLiteral("Beta bo"));
    const auto wide = readGood(head + megabyteLine);
    // The line is cut at the length the warning names: 32768 of its 1048576 characters remain in
    // the block.
    EXPECT_EQ(plainText(wide->topics[1].blocks.at(0)).size(), 32768);
    const auto dangling = readGood(head + "\nSee [[nowhere]].\n@end\n");
    // Block 1, because the blank line parts it from "Alpha body.", and span 1, after "See ". The
    // link keeps its target although no topic has it, and the id serves as its words for want of a
    // title.
    EXPECT_EQ(dangling->topics[0].blocks[1].spans[1].link, QStringLiteral("nowhere"));
    EXPECT_EQ(dangling->topics[0].blocks[1].spans[1].text, QStringLiteral("nowhere"));
}

TEST(HelpFile, WarningsStopAtTheLimitWithACount)
{
    QByteArray text = "@pictavo-help 1\n@topic a A\n";
    for (int i = 0; i < 60; ++i)
        text += "@odd\n";
    text += "@end\n";
    const auto doc = readGood(text);
    // 60 unknown settings give 50 listed warnings and one closing line that counts the other 10.
    ASSERT_EQ(doc->warnings.size(), 51);
    EXPECT_EQ(doc->warnings.back(), QStringLiteral("10 more problems are not listed."));
}

TEST(HelpFile, ContentsLoopsAndDeepNestingAreBrokenUp)
{
    // Topics a, b and c form a ring, and d hangs on it from outside. Then come a topic that is its
    // own parent and one whose parent is missing.
    QByteArray text = "@pictavo-help 1\n"
                      "@topic a A\n@parent b\n"
                      "@topic b B\n@parent c\n"
                      "@topic c C\n@parent a\n"
                      "@topic d D\n@parent b\n"
                      "@topic self Self\n@parent self\n"
                      "@topic orphan Orphan\n@parent gone\n";
    // A chain in which n0 has no parent and each later topic names the one before, so the number
    // of a topic is also its depth.
    for (int i = 0; i < 20; ++i)
        text += "@topic n" + QByteArray::number(i) + " N\n" + (i ? "@parent n" + QByteArray::number(i - 1) + "\n" : "");
    text += "@end\n";
    HelpLimits limits;
    // n16 is just within the limit and n17, at depth 17, is the first beyond it.
    limits.maxDepth = 16;
    const auto doc = readGood(text, limits);
    ASSERT_TRUE(doc);
    EXPECT_TRUE(anyWarning(*doc, QStringLiteral("go round in a circle through")));
    EXPECT_TRUE(anyWarning(*doc, QStringLiteral("\"self\" names itself as its parent")));
    EXPECT_TRUE(anyWarning(*doc, QStringLiteral("the parent topic \"gone\" is not in the file")));
    EXPECT_TRUE(anyWarning(*doc, QStringLiteral("\"n17\" is nested too deep")));

    // Every chain now ends at the top within the depth limit.
    for (std::size_t i = 0; i < doc->topics.size(); ++i) {
        int depth = 0;
        // Walks up to the top and counts the steps. If a ring were left the count would pass the
        // limit, so the assertion also keeps this loop from running for ever.
        for (int p = doc->parentOf[i]; p >= 0; p = doc->parentOf[std::size_t(p)])
            ASSERT_LE(++depth, limits.maxDepth) << doc->topics[i].id.toStdString();
    }
    // The loop is broken at one place only: two of its three topics keep their parents.
    const int kept = (doc->parentOf[0] >= 0) + (doc->parentOf[1] >= 0) + (doc->parentOf[2] >= 0);
    // The sum leaves open which of the three is cut loose.
    EXPECT_EQ(kept, 2);
    EXPECT_EQ(doc->parentOf[3], 1);
    // Cut loose at the limit, a topic takes what stands below it along.
    EXPECT_EQ(doc->parentOf[std::size_t(doc->indexOf(QStringLiteral("n17")))], -1);
    // n18 still hangs below n17, which is now a top topic, so n18 stands at depth 1 and needs no
    // cut of its own.
    EXPECT_EQ(doc->parentOf[std::size_t(doc->indexOf(QStringLiteral("n18")))], doc->indexOf(QStringLiteral("n17")));
}

TEST(HelpFile, OpeningAFileSaysWhyItCannotBeRead)
{
    testing_support::ScratchDir dir;
    testing_support::writeFile(dir.file(QStringLiteral("good.hlp")), "@pictavo-help 1\n@topic a A\n@end\n");
    testing_support::writeFile(dir.file(QStringLiteral("big.hlp")), QByteArray(3 << 20, 'x'));
    QDir(dir.path()).mkdir(QStringLiteral("folder.hlp"));
    HelpLimits limits;
    // 2 MB against a file of 3 MB. That file holds nothing but x and is no help file either, so
    // the message expected below also shows that the size is judged before the content.
    limits.maxBytes = 2 << 20;

    EXPECT_TRUE(readHelpFile(dir.file(QStringLiteral("good.hlp"))).document);
    EXPECT_EQ(readHelpFile(dir.file(QStringLiteral("none.hlp"))).error, QStringLiteral("The file is not there."));
    EXPECT_EQ(readHelpFile(dir.file(QStringLiteral("folder.hlp"))).error, QStringLiteral("It is a folder, not a file."));
    EXPECT_EQ(readHelpFile(dir.file(QStringLiteral("big.hlp")), limits).error,
              QStringLiteral("The help file is too large: 3 MB, where at most 2 MB are read."));
}
