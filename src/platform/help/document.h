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
// into one paragraph. In the text (not in examples), *words* are emphasised, [[id]] links to
// topic id under that topic's title and [[id|words]] under the words. A backslash makes the next
// character plain text: "\*", "\[", "\\" in the text, and "\@", "\#", "\-", "\=", "\|" at the
// start of a line.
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

struct HelpTopic {
    QString id;
    QString title;
    QString parentId;  // as written; HelpDocument::parentOf has the place it really takes
    QStringList keywords;
    std::vector<HelpBlock> blocks;
    int line = 0;
};

struct HelpDocument {
    QString title;
    std::vector<HelpTopic> topics;  // in file order
    // The parent of each topic in the contents, by index (-1: at the top). Parents that are
    // missing, that would close a loop or that nest too deep are left out.
    std::vector<int> parentOf;
    QHash<QString, int> byId;  // the first topic of each id
    int contents = 0;          // the topic Help opens
    QStringList warnings;      // "Line 12: ...", in file order, at most maxWarnings of them

    // The topic of that id, or null.
    const HelpTopic* find(const QString& id) const;
    int indexOf(const QString& id) const { return byId.value(id, -1); }
};

// Bounds on what a damaged or hostile file can make the reader hold.
struct HelpLimits {
    qint64 maxBytes = qint64(64) << 20;
    int maxLineLength = 32768;
    int maxTopics = 100000;
    int maxDepth = 16;  // levels below the top of the contents
    int maxWarnings = 50;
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

} // namespace platform
