#include "platform/help/document.h"

#include <QFile>

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>

namespace platform {

const HelpTopic* HelpDocument::find(const QString& id) const
{
    const int i = indexOf(id);
    return i < 0 ? nullptr : &topics[std::size_t(i)];
}

namespace {

// A link's target is looked for this far after its "[[", so that a line full of brackets
// costs no more than a line of text.
constexpr int kMaxLinkLength = 256;

bool isIdChar(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-'
        || u == '_' || u == '.';
}

bool isId(QStringView s)
{
    if (s.isEmpty() || s.size() > 100)
        return false;
    for (QChar c : s)
        if (!isIdChar(c))
            return false;
    return true;
}

bool isEscapable(QChar c)
{
    return QStringView(u"*[]\\@#-=|").contains(c);
}

// A link's markup after its opening "[[": where the closing "]]" starts (-1 when the window
// holds none), and the target and label between them (the label empty when there is none).
struct LinkMarkup {
    qsizetype close = -1;
    QStringView id, label;
    bool isLink() const { return close >= 0 && isId(id); }
};

LinkMarkup readLink(QStringView window)
{
    LinkMarkup mark;
    for (qsizetype j = 0; j + 1 < window.size(); ++j) {
        if (window[j] == u']' && window[j + 1] == u']') {
            mark.close = j;
            break;
        }
    }
    if (mark.close < 0)
        return mark;
    const QStringView inner = window.left(mark.close);
    const qsizetype bar = inner.indexOf(u'|');
    mark.id = (bar < 0 ? inner : inner.left(bar)).trimmed();
    if (bar >= 0)
        mark.label = inner.mid(bar + 1).trimmed();
    return mark;
}

// Goes through the inline markup of one line of a body as parseSpans does, for its links and
// escapes only (emphasis changes no text): text gets the plain text in pieces (cut at escapes,
// which cut no word), link the target and label of each link. Returns false, having stopped,
// at a "[[" that the line alone cannot tell to be a link or not: one whose target may go on
// into the next line of the block.
template <class Text, class Link>
bool scanInline(QStringView line, Text&& text, Link&& link)
{
    const qsizetype n = line.size();
    qsizetype run = 0;
    qsizetype nextEscape = -1, nextBracket = -1;
    for (qsizetype i = 0;;) {
        if (nextEscape < i && nextEscape != n) {
            nextEscape = line.indexOf(u'\\', i);
            if (nextEscape < 0)
                nextEscape = n;
        }
        if (nextBracket < i && nextBracket != n) {
            nextBracket = line.indexOf(u'[', i);
            if (nextBracket < 0)
                nextBracket = n;
        }
        i = std::min(nextEscape, nextBracket);
        if (i >= n)
            break;
        if (line[i] == u'\\') {
            if (i + 1 < n && isEscapable(line[i + 1])) {
                text(line.mid(run, i - run));
                run = i + 1;  // the escaped character starts the next run
                i += 2;
                continue;
            }
        } else if (i + 1 < n && line[i + 1] == u'[') {
            const QStringView window = line.mid(i + 2, kMaxLinkLength);
            const LinkMarkup mark = readLink(window);
            if (mark.isLink()) {
                text(line.mid(run, i - run));
                link(mark.id, mark.label);
                i += 2 + mark.close + 2;
                run = i;
                continue;
            }
            if (mark.close < 0 && window.size() < kMaxLinkLength) {
                // The block may go on with more of the window: a link unless the target
                // already holds what no id does.
                const qsizetype bar = window.indexOf(u'|');
                const QStringView target = bar < 0 ? window : window.left(bar);
                if (std::all_of(target.begin(), target.end(), [](QChar c) { return isIdChar(c) || c.isSpace(); }))
                    return false;
            }
        }
        ++i;
    }
    text(line.mid(run));
    return true;
}

// Calls f with each line of a topic's body (from begin, the line after its @topic line, to end)
// that is body text, and its number: comments and settings are passed over, and a line longer
// than the limit is cut there, as when the file is read.
template <class F>
void forEachBodyLine(QStringView source, qsizetype begin, qsizetype end, int topicLine, int maxLineLength, F&& f)
{
    int number = topicLine;
    for (qsizetype pos = begin; pos < end;) {
        qsizetype stop = source.indexOf(u'\n', pos);
        if (stop < 0 || stop > end)
            stop = end;
        QStringView line = source.mid(pos, stop - pos);
        pos = stop + 1;
        ++number;
        if (line.size() > maxLineLength)
            line = line.left(maxLineLength);
        if (line.startsWith(u'#') || line.startsWith(u'@'))
            continue;
        f(line, number);
    }
}

// Whether a part of text holds markup that scanInline acts on: the places of the next
// backslash and bracket are looked for once for many lines, not line by line.
class MarkupFinder {
public:
    explicit MarkupFinder(QStringView text) : text_(text) {}

    bool any(QStringView part)
    {
        const qsizetype from = part.data() - text_.data();
        return next(escape_, u'\\', from) < from + part.size() || next(bracket_, u'[', from) < from + part.size();
    }

private:
    qsizetype next(qsizetype& at, char16_t c, qsizetype from)
    {
        if (at < from && at != text_.size()) {
            at = text_.indexOf(QChar(c), from);
            if (at < 0)
                at = text_.size();
        }
        return at;
    }

    QStringView text_;
    qsizetype escape_ = -1, bracket_ = -1;
};

} // namespace

// A body read later: where it stands in the file, and once asked for, its blocks.
struct HelpBody::Later {
    const HelpDocument* doc = nullptr;
    int part = 0;  // of the file's text, which begin and end are in
    qsizetype begin = 0;
    qsizetype end = 0;
    int line = 0;  // of its @topic line
    // While the file is read: whether it must be parsed at once (a link the lines alone cannot
    // tell), and the targets of its links, to be looked for when every topic is known.
    bool now = false;
    std::vector<QStringView> links;
    std::vector<int> targets;  // then the topic of each link, in the order of the body


    std::once_flag once;
    std::atomic<bool> done{false};
    std::vector<HelpBlock> blocks;
    QString storage;
};

struct HelpBodyAccess {
    static std::vector<HelpBlock>& blocks(HelpBody& body) { return body.blocks_; }
    static std::shared_ptr<HelpBody::Later>& later(HelpBody& body) { return body.later_; }
    static const HelpBody::Later* later(const HelpBody& body) { return body.later_.get(); }
    static void parse(HelpBody::Later& later);
};

namespace {

// Inline markup of one block: emphasis, links and escapes. Plain text is taken in runs, not
// character by character.
template <class Keep>
std::vector<HelpSpan> parseSpans(QStringView text, QString& current, Keep&& keep)
{
    std::vector<HelpSpan> spans;
    current.truncate(0);
    bool emphasis = false;
    const QStringView all(text);
    qsizetype run = 0;  // where the plain text not yet in current begins
    auto take = [&](qsizetype end) {
        current += all.mid(run, end - run);
    };
    auto push = [&](HelpSpan span) {
        if (!span.text.isEmpty() || !span.link.isEmpty())
            spans.push_back(std::move(span));
    };
    auto pushCurrent = [&] {
        push({keep(current), emphasis, {}});
        current.truncate(0);
    };
    qsizetype lastStar = -2;  // found when the first star is met
    const qsizetype n = text.size();
    // The next of each marking character, found by the string search rather than a loop.
    qsizetype next[3] = {-1, -1, -1};
    const char16_t marks[3] = {u'\\', u'[', u'*'};
    for (qsizetype i = 0;; ++i) {
        for (int m = 0; m < 3; ++m) {
            if (next[m] < i && next[m] != n) {
                next[m] = all.indexOf(QChar(marks[m]), i);
                if (next[m] < 0)
                    next[m] = n;
            }
        }
        i = std::min({next[0], next[1], next[2]});
        if (i >= n)
            break;
        const QChar c = all[i];
        if (c == u'\\' && i + 1 < n && isEscapable(all[i + 1])) {
            take(i);
            run = ++i;  // the escaped character starts the next run
            continue;
        }
        if (c == u'[' && i + 1 < n && all[i + 1] == u'[') {
            const LinkMarkup mark = readLink(all.mid(i + 2, kMaxLinkLength));
            if (mark.isLink()) {
                take(i);
                pushCurrent();
                spans.push_back({mark.label.toString(), emphasis, mark.id.toString()});
                i += 2 + mark.close + 1;
                run = i + 1;
                continue;
            }
        }
        if (c == u'*' && lastStar == -2)
            lastStar = text.lastIndexOf(u'*');
        if (c == u'*' && (emphasis || i < lastStar)) {
            take(i);
            pushCurrent();
            emphasis = !emphasis;
            run = i + 1;
        }
    }
    if (run == 0 && spans.empty()) {  // no markup: the text as it stands
        push({keep(text), false, {}});
        return spans;
    }
    take(n);
    pushCurrent();
    return spans;
}

// The blocks of a body, from its lines one at a time.
class BodyParser {
public:
    // storage: where the spans' texts are kept while it has room (see keep()).
    BodyParser(int maxLineLength, QString& storage) : maxLineLength_(maxLineLength), storage_(storage) {}

    // A line of the body (not blank at its start is told by the caller), its number in the file;
    // a block it ends goes to out.
    void line(QStringView line, int number, std::vector<HelpBlock>* out);
    // Ends the block being read, into out.
    void flush(std::vector<HelpBlock>* out);

private:
    QString keep(QStringView text);

    int maxLineLength_;
    QString& storage_;
    QString pending_;   // the text of the block being read
    QString spanText_;  // the span being taken from it
    HelpBlockKind pendingKind_ = HelpBlockKind::Paragraph;
    int pendingLine_ = 0;
};

QString BodyParser::keep(QStringView text)
{
    // Into the document's storage without an allocation of its own, while there is room.
    QString& storage = storage_;
    if (text.isEmpty() || storage.capacity() - storage.size() < text.size())
        return text.toString();
    const qsizetype at = storage.size();
    storage.append(text);
    return QString::fromRawData(storage.constData() + at, text.size());
}

void BodyParser::flush(std::vector<HelpBlock>* out)
{
    if (pending_.isEmpty())
        return;
    HelpBlock block;
    block.kind = pendingKind_;
    block.line = pendingLine_;
    const auto keep = [this](QStringView text) { return this->keep(text); };
    if (pendingKind_ == HelpBlockKind::Example)
        block.spans.push_back({keep(pending_), false, {}});
    else
        block.spans = parseSpans(pending_, spanText_, keep);
    pending_.truncate(0);  // its room is used again
    if (!block.spans.empty() && out)
        out->push_back(std::move(block));
}

void BodyParser::line(QStringView line, int number, std::vector<HelpBlock>* out)
{
    const QStringView text = line.trimmed();
    if (text.isEmpty()) {
        flush(out);
        return;
    }
    const bool indented = line.front().isSpace();
    if (line.startsWith(u'|')) {
        // Blanks at the end of a line do not show (the CR of a CR LF line has become one).
        QStringView example = line.mid(line.startsWith(u"| ") ? 2 : 1);
        while (!example.isEmpty() && example.back().isSpace())
            example.chop(1);
        if (pendingKind_ == HelpBlockKind::Example && !pending_.isEmpty() && pending_.size() < maxLineLength_) {
            pending_ += u'\n';
        } else {
            flush(out);
            pendingKind_ = HelpBlockKind::Example;
            pendingLine_ = number;
        }
        pending_ += example;
        if (pending_.isEmpty())
            pending_ += u' ';
        return;
    }
    if (text.startsWith(u'=')) {
        flush(out);
        qsizetype i = 0;
        while (i < text.size() && text.at(i) == u'=')
            ++i;
        pendingKind_ = HelpBlockKind::Heading;
        pendingLine_ = number;
        pending_.truncate(0);
        pending_ += text.mid(i).trimmed();
        flush(out);
        return;
    }
    if (text.startsWith(u"- ") || text == u"-") {
        flush(out);
        pendingKind_ = HelpBlockKind::ListItem;
        pendingLine_ = number;
        pending_.truncate(0);
        pending_ += text.mid(1).trimmed();
        if (pending_.isEmpty())
            pending_ += u' ';
        return;
    }
    // A very long run of lines is split into several paragraphs rather than one huge one.
    const bool continues = !pending_.isEmpty() && pending_.size() < maxLineLength_
        && (pendingKind_ == HelpBlockKind::Paragraph || (pendingKind_ == HelpBlockKind::ListItem && indented));
    if (!continues) {
        flush(out);
        pendingKind_ = HelpBlockKind::Paragraph;
        pendingLine_ = number;
    } else {
        pending_ += u' ';
    }
    pending_ += text;
}

// The blocks of a body from its place in the file, their links still without their text.
void parseBody(const HelpDocument& doc, const HelpBody::Later& later, int topicLine, QString& storage,
               std::vector<HelpBlock>& out)
{
    // The spans' texts are no longer than the text they come from, all told.
    storage.reserve(later.end - later.begin + 1);
    BodyParser parser(doc.maxLineLength, storage);
    forEachBodyLine(doc.source[std::size_t(later.part)], later.begin, later.end, topicLine, doc.maxLineLength,
                    [&](QStringView line, int number) { parser.line(line, number, &out); });
    parser.flush(&out);
}

// The first topic of each id, for the links of bodies read later: there are thousands of them in
// a large file, each looked up when it is opened and again when its index is made.
class IdTable {
public:
    explicit IdTable(const std::vector<HelpTopic>& topics) : topics_(topics)
    {
        std::size_t size = 16;
        while (size < topics.size() * 2)
            size *= 2;
        slots_.assign(size, -1);
        for (std::size_t i = 0; i < topics.size(); ++i) {
            std::size_t s = slot(topics[i].id);
            if (s != kNone && slots_[s] < 0)
                slots_[s] = int(i);
        }
    }

    int find(QStringView id) const
    {
        const std::size_t s = slot(id);
        return s == kNone ? -1 : slots_[s];
    }

private:
    static constexpr std::size_t kNone = std::size_t(-1);

    // The slot of id, or the free slot where it would go.
    std::size_t slot(QStringView id) const
    {
        std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
        for (QChar c : id)
            hash = (hash ^ c.unicode()) * 1099511628211ull;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t s = hash & mask, tries = 0; tries < slots_.size(); s = (s + 1) & mask, ++tries)
            if (slots_[s] < 0 || topics_[std::size_t(slots_[s])].id == id)
                return s;
        return kNone;
    }

    const std::vector<HelpTopic>& topics_;
    std::vector<int> slots_;  // topic index, -1 for a free slot
};

// Reads a help file, or one part of it: a large file is cut before some of its @topic lines
// into parts that are read side by side and then joined, as if read in one go.
class Reader {
public:
    // part: which part of the file's text it reads (later: not the first, so it begins with an
    // @topic line). bodiesLater: the bodies are left to be parsed when asked for.
    Reader(HelpDocument& doc, const HelpLimits& limits, int part, bool bodiesLater, bool later = false)
        : doc_(doc), limits_(limits), headerSeen_(later), part_(part), bodiesLater_(bodiesLater),
          parser_(limits.maxLineLength, storage_)
    {
    }

    // Reads the lines of a part. Returns false when the text is no help file at all.
    bool readLines(QStringView text, QString& error);
    // Joins the part that follows this one (read by its own reader) to this one.
    void join(Reader& next);
    bool ended() const { return ended_; }
    bool headerSeen() const { return headerSeen_; }
    // After the last part: everything that needs the whole file. Returns false when it holds
    // no topics.
    bool complete(QString& error);

private:
    void warn(int line, const QString& what);
    void directive(QStringView name, QStringView rest);
    void body(QStringView line);
    void flush();
    // Ends the body being read later where the line being read begins.
    void endLater(qsizetype at);
    void finish();
    void resolveParents();

    HelpDocument& doc_;
    const HelpLimits& limits_;
    bool headerSeen_;
    int part_;
    bool bodiesLater_;
    int line_ = 0;  // the lines read, counted from the beginning of the part
    qsizetype lineStart_ = 0, lineEnd_ = 0;  // of the line being read; lineEnd_ after its LF
    std::vector<std::pair<int, QString>> warnings_;  // by line (0: no line), at most maxWarnings
    int unlisted_ = 0;
    QString storage_;  // of the spans' texts
    bool ended_ = false;
    bool inTopic_ = false;     // lines belong to the last topic of doc_
    bool skipping_ = false;    // the lines of a topic that could not be taken are passed over
    bool warnedOutside_ = false;
    QString contentsId_;
    int contentsLine_ = 0;
    BodyParser parser_;
    HelpBody::Later* later_ = nullptr;
    MarkupFinder markup_{QStringView()};  // in the part being read  // the body of the topic being read, when it is read later
};

void Reader::warn(int line, const QString& what)
{
    // The first maxWarnings in file order are kept (those of the whole file last), in whatever
    // order they are found: a part read on its own, or the whole file when it is complete, may
    // find one that stands before some kept already.
    const auto place = [](int l) { return l > 0 ? l : INT_MAX; };
    const auto at = std::upper_bound(warnings_.begin(), warnings_.end(), place(line),
                                     [&](int key, const auto& w) { return key < place(w.first); });
    if (int(warnings_.size()) >= limits_.maxWarnings) {
        ++unlisted_;
        if (at == warnings_.end())
            return;
        const auto index = at - warnings_.begin();
        warnings_.pop_back();
        warnings_.insert(warnings_.begin() + index, {line, what});
        return;
    }
    warnings_.insert(at, {line, what});
}

void Reader::flush()
{
    parser_.flush(doc_.topics.empty() ? nullptr : &HelpBodyAccess::blocks(doc_.topics.back().blocks));
}

void Reader::endLater(qsizetype at)
{
    if (later_)
        later_->end = at;
    later_ = nullptr;
}

void Reader::directive(QStringView name, QStringView rest)
{
    if (name == u"topic") {
        flush();
        endLater(lineStart_);
        skipping_ = false;
        if (int(doc_.topics.size()) >= limits_.maxTopics) {
            if (inTopic_)
                warn(line_, QStringLiteral("more than %1 topics; the rest are left out").arg(limits_.maxTopics));
            inTopic_ = false;
            skipping_ = true;
            return;
        }
        const qsizetype space = rest.indexOf(u' ');
        const QStringView id = space < 0 ? rest : rest.left(space);
        if (!isId(id)) {
            warn(line_, id.isEmpty() ? QStringLiteral("a topic without an id is left out")
                                     : QStringLiteral("\"%1\" is not a topic id; the topic is left out").arg(id));
            inTopic_ = false;
            skipping_ = true;
            return;
        }
        HelpTopic topic;
        topic.id = id.toString();
        topic.title = space < 0 ? QString() : rest.mid(space + 1).trimmed().toString();
        if (topic.title.isEmpty())
            topic.title = topic.id;
        topic.line = line_;
        if (doc_.byId.contains(topic.id))
            warn(line_, QStringLiteral("a second topic \"%1\"; links lead to the first").arg(topic.id));
        else
            doc_.byId.insert(topic.id, int(doc_.topics.size()));
        if (bodiesLater_) {
            auto later = std::make_shared<HelpBody::Later>();
            later->part = part_;
            later->begin = later->end = lineEnd_;
            later_ = later.get();
            HelpBodyAccess::later(topic.blocks) = std::move(later);
        }
        doc_.topics.push_back(std::move(topic));
        inTopic_ = true;
        return;
    }
    if (name == u"end") {
        flush();
        endLater(lineStart_);
        ended_ = true;
        return;
    }
    if (name == u"keywords" || name == u"parent") {
        if (skipping_)
            return;
        if (!inTopic_) {
            warn(line_, QStringLiteral("@%1 outside a topic is left out").arg(name));
            return;
        }
        HelpTopic& topic = doc_.topics.back();
        if (name == u"parent") {
            topic.parentId = rest.trimmed().toString();
            return;
        }
        for (QStringView word : rest.split(u';')) {
            word = word.trimmed();
            if (!word.isEmpty())
                topic.keywords << word.toString();
        }
        return;
    }
    if ((name == u"title" || name == u"contents") && !inTopic_ && !skipping_) {
        if (name == u"title") {
            doc_.title = rest.trimmed().toString();
        } else {
            contentsId_ = rest.trimmed().toString();
            contentsLine_ = line_;
        }
        return;
    }
    if (name == u"pictavo-help") {
        warn(line_, QStringLiteral("a second @pictavo-help line is left out"));
        return;
    }
    if (!skipping_)
        warn(line_, QStringLiteral("@%1 is not understood here; the line is left out").arg(name));
}

void Reader::body(QStringView line)
{
    if (!inTopic_) {
        if (!skipping_ && !line.trimmed().isEmpty() && !warnedOutside_) {
            warn(line_, QStringLiteral("text outside a topic is left out"));
            warnedOutside_ = true;
        }
        return;
    }
    if (!later_) {
        parser_.line(line, line_, &HelpBodyAccess::blocks(doc_.topics.back().blocks));
        return;
    }
    // Read later: only its links now, to tell one that leads nowhere when the file is opened.
    if (later_->now || line.startsWith(u'|') || !markup_.any(line))
        return;
    std::vector<QStringView>& links = later_->links;
    if (!scanInline(line.trimmed(), [](QStringView) {}, [&](QStringView id, QStringView) { links.push_back(id); }))
        later_->now = true;
}

bool Reader::readLines(QStringView text, QString& error)
{
    // The spans' texts are no longer than the text they come from, all told.
    if (!bodiesLater_)
        storage_.reserve(text.size() + 1);
    qsizetype pos = 0;
    const qsizetype n = text.size();
    markup_ = MarkupFinder(text);
    if (!headerSeen_ && text.startsWith(QChar(0xfeff)))
        pos = 1;
    while (pos <= n && !ended_) {
        qsizetype end = text.indexOf(u'\n', pos);
        if (end < 0)
            end = n;
        QStringView line = text.mid(pos, end - pos);
        lineStart_ = pos;
        lineEnd_ = std::min(end + 1, n);
        pos = end + 1;
        if (end == n && line.isEmpty())
            break;
        ++line_;
        if (line.size() > limits_.maxLineLength) {
            warn(line_, QStringLiteral("the line is longer than %1 characters; the rest of it is left out")
                            .arg(limits_.maxLineLength));
            line = line.left(limits_.maxLineLength);
        }
        if (line.startsWith(u'#'))
            continue;
        if (!headerSeen_) {
            if (line.trimmed().isEmpty())
                continue;
            if (!line.startsWith(u"@pictavo-help")) {
                error = QStringLiteral("This is not a Pictavo help file.");
                return false;
            }
            bool ok = false;
            const int version = line.mid(13).trimmed().toInt(&ok);
            if (!ok || version != 1)
                warn(line_, QStringLiteral("this help file is of another version; some of it may not be shown right"));
            headerSeen_ = true;
            continue;
        }
        if (line.startsWith(u'@')) {
            const QStringView rest = line.mid(1);
            qsizetype space = 0;
            while (space < rest.size() && !rest.at(space).isSpace())
                ++space;
            directive(rest.left(space), rest.mid(space).trimmed());
            continue;
        }
        body(line);
    }
    if (inTopic_)
        flush();
    endLater(n);
    return true;
}

void Reader::join(Reader& next)
{
    const int offset = line_;
    const int first = int(doc_.topics.size());
    std::vector<std::pair<int, QString>> seconds;  // topics of an id an earlier part has
    for (HelpTopic& topic : next.doc_.topics) {
        topic.line += offset;
        for (HelpBlock& block : HelpBodyAccess::blocks(topic.blocks))
            block.line += offset;
        const int index = int(doc_.topics.size());
        const bool firstOfPart = next.doc_.byId.value(topic.id, -1) == index - first;
        if (!doc_.byId.contains(topic.id))
            doc_.byId.insert(topic.id, index);
        else if (firstOfPart)  // a second one within the part was told there already
            seconds.emplace_back(topic.line, QStringLiteral("a second topic \"%1\"; links lead to the first").arg(topic.id));
        doc_.topics.push_back(std::move(topic));
    }
    for (auto& [line, what] : next.warnings_)
        line = line > 0 ? line + offset : 0;
    // Told in file order, each after what the part found on its line (as when read in one go).
    std::vector<std::pair<int, QString>> all;
    std::merge(next.warnings_.begin(), next.warnings_.end(), seconds.begin(), seconds.end(), std::back_inserter(all),
               [](const auto& a, const auto& b) { return (a.first > 0 ? a.first : INT_MAX) < (b.first > 0 ? b.first : INT_MAX); });
    for (auto& [line, what] : all)
        warn(line, what);
    unlisted_ += next.unlisted_;
    doc_.storage.push_back(std::move(next.storage_));
    line_ += next.line_;
    ended_ = next.ended_;
}

bool Reader::complete(QString& error)
{
    if (!headerSeen_) {
        error = QStringLiteral("The help file is empty.");
        return false;
    }
    if (int(doc_.topics.size()) > limits_.maxTopics) {
        warn(doc_.topics[std::size_t(limits_.maxTopics)].line,
             QStringLiteral("more than %1 topics; the rest are left out").arg(limits_.maxTopics));
        doc_.topics.resize(std::size_t(limits_.maxTopics));
        for (auto it = doc_.byId.begin(); it != doc_.byId.end();)
            it = *it >= limits_.maxTopics ? doc_.byId.erase(it) : std::next(it);
    }
    finish();
    doc_.storage.push_back(std::move(storage_));
    // In file order; those of the whole file last.
    std::stable_sort(warnings_.begin(), warnings_.end(), [](const auto& a, const auto& b) {
        return (a.first > 0 ? a.first : INT_MAX) < (b.first > 0 ? b.first : INT_MAX);
    });
    for (const auto& [line, what] : warnings_)
        doc_.warnings << (line > 0 ? QStringLiteral("Line %1: %2").arg(line).arg(what) : what);
    if (unlisted_ > 0)
        doc_.warnings << QStringLiteral("%1 more problems are not listed.").arg(unlisted_);
    if (doc_.topics.empty()) {
        error = ended_ ? QStringLiteral("The help file holds no topics.")
                       : QStringLiteral("The help file holds no topics: it was cut short.");
        return false;
    }
    return true;
}

void Reader::resolveParents()
{
    const int count = int(doc_.topics.size());
    doc_.parentOf.assign(std::size_t(count), -1);
    for (int i = 0; i < count; ++i) {
        HelpTopic& t = doc_.topics[std::size_t(i)];
        if (t.parentId.isEmpty())
            continue;
        const int p = doc_.indexOf(t.parentId);
        if (p < 0)
            warn(t.line, QStringLiteral("the parent topic \"%1\" is not in the file; \"%2\" stands at the top")
                             .arg(t.parentId, t.id));
        else if (p == i)
            warn(t.line, QStringLiteral("\"%1\" names itself as its parent; it stands at the top").arg(t.id));
        else
            doc_.parentOf[std::size_t(i)] = p;
    }
    // Loops: follow each chain once; meeting a topic of the chain being followed closes a
    // loop, which is broken above the topic where it was met.
    std::vector<char> state(std::size_t(count), 0);  // 0 new, 1 on the chain, 2 done
    std::vector<int> chain;
    for (int start = 0; start < count; ++start) {
        chain.clear();
        int i = start;
        while (i >= 0 && state[std::size_t(i)] == 0) {
            state[std::size_t(i)] = 1;
            chain.push_back(i);
            const int p = doc_.parentOf[std::size_t(i)];
            if (p >= 0 && state[std::size_t(p)] == 1) {
                const HelpTopic& t = doc_.topics[std::size_t(p)];
                warn(t.line, QStringLiteral("the contents go round in a circle through \"%1\"; it stands at the top")
                                 .arg(t.id));
                doc_.parentOf[std::size_t(p)] = -1;
                break;
            }
            i = p;
        }
        for (int c : chain)
            state[std::size_t(c)] = 2;
    }
    // Depth: parents before children, so a topic cut loose takes its subtree up with it.
    std::vector<int> depth(std::size_t(count), -1);
    for (int start = 0; start < count; ++start) {
        chain.clear();
        for (int i = start; i >= 0 && depth[std::size_t(i)] < 0; i = doc_.parentOf[std::size_t(i)])
            chain.push_back(i);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const int p = doc_.parentOf[std::size_t(*it)];
            int d = p < 0 ? 0 : depth[std::size_t(p)] + 1;
            if (d > limits_.maxDepth) {
                const HelpTopic& t = doc_.topics[std::size_t(*it)];
                warn(t.line, QStringLiteral("\"%1\" is nested too deep in the contents; it stands at the top").arg(t.id));
                doc_.parentOf[std::size_t(*it)] = -1;
                d = 0;
            }
            depth[std::size_t(*it)] = d;
        }
    }
}

void Reader::finish()
{
    if (!ended_)
        warn(0, QStringLiteral("The help file ends early: it may have been cut short."));
    resolveParents();
    doc_.maxLineLength = limits_.maxLineLength;
    const IdTable ids(doc_.topics);
    for (HelpTopic& topic : doc_.topics) {
        std::shared_ptr<HelpBody::Later>& later = HelpBodyAccess::later(topic.blocks);
        if (later) {
            // A body whose links all lead somewhere is read when it is asked for; any other
            // is read now, for the warnings of its links.
            bool now = later->now;
            later->targets.reserve(later->links.size());
            for (QStringView id : later->links) {
                const int target = ids.find(id);
                now = now || target < 0;
                later->targets.push_back(target);
            }
            later->links = {};
            if (!now) {
                later->doc = &doc_;
                later->line = topic.line;
                continue;
            }
            doc_.storage.emplace_back();
            parseBody(doc_, *later, topic.line, doc_.storage.back(),
                      HelpBodyAccess::blocks(topic.blocks));
            later.reset();
        }
        for (HelpBlock& block : HelpBodyAccess::blocks(topic.blocks)) {
            for (HelpSpan& span : block.spans) {
                if (span.link.isEmpty())
                    continue;
                const HelpTopic* target = doc_.find(span.link);
                if (!target)
                    warn(block.line, QStringLiteral("the link to \"%1\" leads to no topic").arg(span.link));
                if (span.text.isEmpty())
                    span.text = target ? target->title : span.link;
            }
        }
    }
    if (!contentsId_.isEmpty()) {
        const int i = doc_.indexOf(contentsId_);
        if (i < 0)
            warn(contentsLine_, QStringLiteral("the contents topic \"%1\" is not in the file").arg(contentsId_));
        doc_.contents = std::max(i, 0);
    }
    if (doc_.title.isEmpty())
        doc_.title = QStringLiteral("Help");
}

// Control characters (tabs, the CR of CR LF, or the debris of a damaged file) read as blanks.
bool isBlank(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\n') || u == 0x7f;
}

// Where the parts of a large file begin: before @topic lines near equal shares of its bytes.
std::vector<qsizetype> partStarts(QByteArrayView bytes, const HelpLimits& limits)
{
    std::vector<qsizetype> starts{0};
    if (bytes.size() < limits.partFrom)
        return starts;
    const int parts = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    for (int k = 1; k < parts; ++k) {
        qsizetype at = std::max(bytes.size() * k / parts, starts.back());
        for (;;) {
            at = bytes.indexOf("\n@topic", at);
            if (at < 0)
                return starts;
            const qsizetype after = at + 7;
            if (after == bytes.size() || bytes[after] == ' ' || bytes[after] == '\n' || isBlank(bytes[after]))
                break;
            at = after;
        }
        starts.push_back(at + 1);
    }
    return starts;
}

QString tooLarge(qint64 size, const HelpLimits& limits)
{
    return QStringLiteral("The help file is too large: %1 MB, where at most %2 MB are read.")
        .arg((size + (1 << 20) - 1) >> 20)
        .arg(limits.maxBytes >> 20);
}

} // namespace

HelpDocument::HelpDocument(HelpDocument&& other) noexcept
{
    *this = std::move(other);
}

HelpDocument& HelpDocument::operator=(HelpDocument&& other) noexcept
{
    title = std::move(other.title);
    topics = std::move(other.topics);
    parentOf = std::move(other.parentOf);
    byId = std::move(other.byId);
    contents = other.contents;
    warnings = std::move(other.warnings);
    storage = std::move(other.storage);
    source = std::move(other.source);
    maxLineLength = other.maxLineLength;
    // The bodies still to be read are read from this document now.
    for (HelpTopic& topic : topics)
        if (const std::shared_ptr<HelpBody::Later>& later = HelpBodyAccess::later(topic.blocks); later && later->doc)
            later->doc = this;
    return *this;
}

void HelpBodyAccess::parse(HelpBody::Later& later)
{
    const HelpDocument& doc = *later.doc;
    parseBody(doc, later, later.line, later.storage, later.blocks);
    for (HelpBlock& block : later.blocks) {
        for (HelpSpan& span : block.spans) {
            if (!span.link.isEmpty() && span.text.isEmpty()) {
                const HelpTopic* target = doc.find(span.link);
                span.text = target ? target->title : span.link;
            }
        }
    }
    later.done.store(true, std::memory_order_release);
}

const std::vector<HelpBlock>& HelpBody::blocks() const
{
    if (!later_)
        return blocks_;
    Later& later = *later_;
    std::call_once(later.once, [&later] { HelpBodyAccess::parse(later); });
    return later.blocks;
}

bool HelpBody::parsed() const
{
    return !later_ || later_->done.load(std::memory_order_acquire);
}

void forEachBodyText(const HelpDocument& doc, const HelpTopic& topic, const std::function<void(QStringView)>& text)
{
    const HelpBody::Later* later = HelpBodyAccess::later(topic.blocks);
    if (!later || topic.blocks.parsed()) {
        for (const HelpBlock& block : topic.blocks)
            for (const HelpSpan& span : block.spans)
                text(span.text);
        return;
    }
    // Every line of the body on its own: in a body read later, no link goes on past its line.
    std::size_t next = 0;  // the links come in the order they were found when the file was read
    const auto link = [&](QStringView id, QStringView label) {
        const int target = next < later->targets.size() ? later->targets[next] : -1;
        ++next;
        if (!label.isEmpty())
            text(label);
        else
            text(target >= 0 ? QStringView(doc.topics[std::size_t(target)].title) : id);
    };
    const QStringView source = doc.source[std::size_t(later->part)];
    MarkupFinder markup(source.mid(later->begin, later->end - later->begin));
    forEachBodyLine(source, later->begin, later->end, later->line, doc.maxLineLength, [&](QStringView line, int) {
        if (line.startsWith(u'|') || !markup.any(line))
            text(line);  // an example as it stands, or a line without links or escapes
        else
            scanInline(line.trimmed(), text, link);
    });
}

QString plainText(const HelpBlock& block)
{
    // Room first, so that the text is a copy even of a single span (whose text points into the
    // document's storage).
    qsizetype size = 0;
    for (const HelpSpan& span : block.spans)
        size += span.text.size();
    QString text;
    text.reserve(size + 1);
    for (const HelpSpan& span : block.spans)
        text += span.text;
    return text;
}

HelpReadResult readHelpText(QByteArrayView bytes, const HelpLimits& limits)
{
    if (bytes.isEmpty())
        return {nullptr, QStringLiteral("The help file is empty.")};
    if (bytes.size() > limits.maxBytes)
        return {nullptr, tooLarge(bytes.size(), limits)};
    auto doc = std::make_shared<HelpDocument>();
    const bool bodiesLater = bytes.size() >= limits.lazyFrom;
    std::vector<qsizetype> starts = partStarts(bytes, limits);
    starts.push_back(bytes.size());
    // Each part is cleaned and decoded by the thread that reads it: the control characters
    // blanked in one pass over its bytes, then the UTF-8 decoded. A part ends after a line feed,
    // so no character is cut in two.
    doc->source.resize(starts.size() - 1);
    const auto decode = [&bytes, &starts, &source = doc->source](std::size_t k) {
        QByteArray cleaned(bytes.data() + starts[k], starts[k + 1] - starts[k]);
        char* p = cleaned.data();
        for (qsizetype i = 0, n = cleaned.size(); i < n; ++i)
            p[i] = isBlank(p[i]) ? ' ' : p[i];
        source[k] = QString::fromUtf8(cleaned);
    };

    // The parts after the first are read on threads of their own, into documents of their own.
    const std::size_t later = starts.size() - 2;
    std::vector<HelpDocument> parts(later);
    std::vector<std::unique_ptr<Reader>> readers;
    std::vector<std::future<void>> reading;
    for (std::size_t k = 0; k < later; ++k) {
        readers.push_back(std::make_unique<Reader>(parts[k], limits, int(k + 1), bodiesLater, true));
        reading.push_back(std::async(std::launch::async, [&decode, &doc, reader = readers.back().get(), k] {
            decode(k + 1);
            QString unused;
            reader->readLines(doc->source[k + 1], unused);
        }));
    }
    decode(0);
    Reader first(*doc, limits, 0, bodiesLater);
    QString error;
    bool ok = first.readLines(doc->source[0], error);
    for (std::future<void>& r : reading)
        r.wait();
    if (ok && !first.headerSeen() && later > 0) {
        error = QStringLiteral("This is not a Pictavo help file.");  // the first part was blank
        ok = false;
    }
    if (!ok)
        return {nullptr, error};
    for (std::unique_ptr<Reader>& reader : readers) {
        if (first.ended())
            break;  // nothing after @end is read
        first.join(*reader);
    }
    if (!first.complete(error))
        return {nullptr, error};
    if (!bodiesLater)
        doc->source.clear();  // every body has been parsed
    return {std::move(doc), {}};
}

HelpReadResult readHelpFile(const QString& path, const HelpLimits& limits)
{
    const QFileInfo info(path);
    if (info.isDir())
        return {nullptr, QStringLiteral("It is a folder, not a file.")};
    QFile file(path);
    if (!file.exists())
        return {nullptr, QStringLiteral("The file is not there.")};
    if (!file.open(QIODevice::ReadOnly))
        return {nullptr, QStringLiteral("The file cannot be opened: %1.").arg(file.errorString())};
    // A file of a known size is read where the system maps it, without a copy of its own.
    const qint64 size = file.size();
    if (size > limits.maxBytes)
        return {nullptr, tooLarge(size, limits)};
    if (size > 0) {
        if (const uchar* mapped = file.map(0, size)) {
            HelpReadResult read = readHelpText(QByteArrayView(mapped, size), limits);
            file.unmap(const_cast<uchar*>(mapped));
            return read;
        }
    }
    // Only as much as the limit and one byte more is read, so a huge file costs no memory.
    const QByteArray bytes = file.read(limits.maxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return {nullptr, QStringLiteral("The file cannot be read: %1.").arg(file.errorString())};
    if (bytes.size() > limits.maxBytes) {
        return {nullptr, tooLarge(std::max(file.size(), qint64(bytes.size())), limits)};
    }
    return readHelpText(bytes, limits);
}

} // namespace platform
