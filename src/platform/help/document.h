// The help file: topics with titles, index keywords and a body, in Pictavo's own text format.
//
// A help file is UTF-8 text, read line by line (LF or CR LF). Lines that begin with '#' are
// comments. The first other line that is not blank names the format and its version; then come
// the file's settings, the topics, and a last line that says the file is complete:
//
//   @pictavo-help 1
//   @title Pictavo Help              the help window's caption
//   @contents welcome                the topic that Help opens (default: the first topic)
//
//   @topic copy Copying and moving   a topic: its id (letters, digits, '-', '_' and '.'), its title
//   @parent files                    the topic it stands under in the contents (default: the top)
//   @keywords copy; files, copying   index entries, separated by ';' (the line may repeat)
//   body lines ...
//
//   @end                             a file without it was cut short; what came before is read
//
// Body lines: a blank line ends a paragraph or list item; "= Heading" is a heading; "- item"
// starts a list item, and indented lines after it continue it; "| text" keeps a line as it
// stands, in a fixed-width font, and such lines in a row form one example; other lines join
// into one paragraph. In the text (not in examples), *words* are emphasised, [[id]] links to topic id under that topic's
// title and [[id|words]] under the words. A backslash makes the next character plain text:
// "\*", "\[", "\\" in the text, and "\@", "\#", "\-", "\=", "\|" at the start of a line.
//
// Reading never fails on bad input: a text that is no help file at all gives an error that says
// why; anything else gives what could be read, with a warning for each thing that could not
// (a line cut at the length limit, an unknown setting, a link to a missing topic, a contents
// loop, a missing @end).
#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace platform {

struct HelpSpan {
    QString text;
    bool emphasis = false;
    QString link;  // the id of the topic it leads to; empty for plain text
};

enum class HelpBlockKind { Paragraph, Heading, ListItem, Example };

struct HelpBlock {
    HelpBlockKind kind = HelpBlockKind::Paragraph;
    std::vector<HelpSpan> spans;
    int line = 0;  // where it starts in the file, from 1
};

// The blocks of a topic's body. The bodies of a large file are parsed when they are first asked
// for (from any thread; a body is parsed once), those of a small one as the file is read; the
// blocks are the same either way.
class HelpBody {
public:
    const std::vector<HelpBlock>& blocks() const;
    std::size_t size() const { return blocks().size(); }
    bool empty() const { return blocks().empty(); }
    const HelpBlock& operator[](std::size_t i) const { return blocks()[i]; }
    const HelpBlock& at(std::size_t i) const { return blocks().at(i); }
    const HelpBlock& front() const { return blocks().front(); }
    const HelpBlock& back() const { return blocks().back(); }
    std::vector<HelpBlock>::const_iterator begin() const { return blocks().begin(); }
    std::vector<HelpBlock>::const_iterator end() const { return blocks().end(); }
    // Whether the blocks have been made (a body read later is not, until it is asked for).
    bool parsed() const;

    struct Later;  // where a body read later stands in the file, and its blocks once read

private:
    friend struct HelpBodyAccess;
    std::vector<HelpBlock> blocks_;
    std::shared_ptr<Later> later_;  // null for a body parsed as the file was read
};

struct HelpTopic {
    QString id;
    QString title;
    QString parentId;  // as written; HelpDocument::parentOf has the place it really takes
    QStringList keywords;
    HelpBody blocks;
    int line = 0;
};

struct HelpDocument {
    HelpDocument() = default;
    // The texts of the spans point into storage: a document is not copied, only moved.
    HelpDocument(const HelpDocument&) = delete;
    HelpDocument& operator=(const HelpDocument&) = delete;
    HelpDocument(HelpDocument&& other) noexcept;
    HelpDocument& operator=(HelpDocument&& other) noexcept;

    QString title;
    std::vector<HelpTopic> topics;  // in file order
    // The parent of each topic in the contents, by index (-1: at the top). Parents that are
    // missing, that would close a loop or that nest too deep are left out.
    std::vector<int> parentOf;
    QHash<QString, int> byId;  // the first topic of each id
    int contents = 0;          // the topic Help opens
    QStringList warnings;      // "Line 12: ...", in file order, at most maxWarnings of them
    // The text of every span, one after another: the spans' texts are made from it without a
    // copy each, so one kept longer than the document must be copied first.
    std::vector<QString> storage;
    // The file's text (control characters blanked) in the parts it was read in, which bodies not
    // parsed yet are read from.
    std::vector<QString> source;
    int maxLineLength = 0;  // of the limits it was read with, for those bodies

    // The topic of that id, or null.
    const HelpTopic* find(const QString& id) const;
    int indexOf(const QString& id) const { return byId.value(id, -1); }
};

struct HelpLimits {
    qint64 maxBytes = qint64(64) << 20;
    int maxLineLength = 32768;
    int maxTopics = 100000;
    int maxDepth = 16;  // levels below the top of the contents
    int maxWarnings = 50;
    // A text this long or longer is read in parts side by side, on up to four threads.
    qsizetype partFrom = qsizetype(1) << 20;
    // In a text this long or longer, the bodies of topics are parsed when first asked for: the
    // file is opened with only its topics, their settings and the links of their bodies read.
    qsizetype lazyFrom = qsizetype(256) << 10;
};

struct HelpReadResult {
    std::shared_ptr<const HelpDocument> document;  // null when error is set
    QString error;                                 // why nothing could be read
};

// Reads a help file from its bytes.
HelpReadResult readHelpText(QByteArrayView bytes, const HelpLimits& limits = {});
// Opens the file and reads it; a file that cannot be opened gives the system's reason.
HelpReadResult readHelpFile(const QString& path, const HelpLimits& limits = {});

// The text of a block without its markup.
QString plainText(const HelpBlock& block);

// Calls text with every piece of the text of the topic's body as its spans hold it (links by the
// text they show), in pieces that split no word; a body not parsed yet is read from the file's
// text without being parsed.
void forEachBodyText(const HelpDocument& doc, const HelpTopic& topic, const std::function<void(QStringView)>& text);

} // namespace platform
