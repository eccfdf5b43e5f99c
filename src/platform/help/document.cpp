#include "platform/help/document.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <utility>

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
    return !s.isEmpty() && s.size() <= 100 && std::all_of(s.begin(), s.end(), isIdChar);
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
    mark.close = window.indexOf(u"]]");
    if (mark.close < 0)
        return mark;
    const QStringView inner = window.left(mark.close);
    const qsizetype bar = inner.indexOf(u'|');
    mark.id = (bar < 0 ? inner : inner.left(bar)).trimmed();
    if (bar >= 0)
        mark.label = inner.mid(bar + 1).trimmed();
    return mark;
}

// Inline markup of one block: emphasis, links and escapes.
std::vector<HelpSpan> parseSpans(QStringView text)
{
    std::vector<HelpSpan> spans;
    QString current;
    bool emphasis = false;
    qsizetype run = 0;  // where the plain text not yet in current begins
    const auto take = [&](qsizetype end) { current += text.mid(run, end - run); };
    const auto pushCurrent = [&] {
        if (!current.isEmpty())
            spans.push_back({current, emphasis, {}});
        current.clear();
    };
    // A star with no partner after it is a star, unless it closes emphasis.
    const qsizetype lastStar = text.lastIndexOf(u'*');
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'\\' && i + 1 < n && isEscapable(text[i + 1])) {
            take(i);
            run = ++i;  // the escaped character starts the next run
            continue;
        }
        if (c == u'[' && i + 1 < n && text[i + 1] == u'[') {
            const LinkMarkup mark = readLink(text.mid(i + 2, kMaxLinkLength));
            if (mark.isLink()) {
                take(i);
                pushCurrent();
                spans.push_back({mark.label.toString(), emphasis, mark.id.toString()});
                i += 2 + mark.close + 1;
                run = i + 1;
                continue;
            }
        }
        if (c == u'*' && (emphasis || i < lastStar)) {
            take(i);
            pushCurrent();
            emphasis = !emphasis;
            run = i + 1;
        }
    }
    take(n);
    pushCurrent();
    return spans;
}

// The blocks of a body, from its lines one at a time.
class BodyParser {
public:
    explicit BodyParser(int maxLineLength) : maxLineLength_(maxLineLength) {}

    // A line of the body and its number in the file; a block it ends goes to out.
    void line(QStringView line, int number, std::vector<HelpBlock>* out);
    // Ends the block being read, into out (nowhere when out is null).
    void flush(std::vector<HelpBlock>* out);

private:
    int maxLineLength_;
    QString pending_;  // the text of the block being read
    HelpBlockKind pendingKind_ = HelpBlockKind::Paragraph;
    int pendingLine_ = 0;
};

void BodyParser::flush(std::vector<HelpBlock>* out)
{
    if (pending_.isEmpty())
        return;
    HelpBlock block;
    block.kind = pendingKind_;
    block.line = pendingLine_;
    if (pendingKind_ == HelpBlockKind::Example)
        block.spans.push_back({pending_, false, {}});
    else
        block.spans = parseSpans(pending_);
    pending_.clear();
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
        pending_ = text.mid(i).trimmed().toString();
        flush(out);
        return;
    }
    if (text.startsWith(u"- ") || text == u"-") {
        flush(out);
        pendingKind_ = HelpBlockKind::ListItem;
        pendingLine_ = number;
        pending_ = text.mid(1).trimmed().toString();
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

// Reads the lines of a help file into a document, then what needs the whole file: parents,
// links, the contents topic.
class Reader {
public:
    Reader(HelpDocument& doc, const HelpLimits& limits) : doc_(doc), limits_(limits), parser_(limits.maxLineLength) {}

    // Returns false when the text is no help file at all.
    bool readLines(QStringView text, QString& error);
    // Returns false when the file holds no topics.
    bool complete(QString& error);

private:
    void warn(int line, const QString& what);
    void directive(QStringView name, QStringView rest);
    void body(QStringView line);
    void flush();
    void resolveParents();
    void resolveLinks();

    HelpDocument& doc_;
    const HelpLimits& limits_;
    BodyParser parser_;
    int line_ = 0;
    std::vector<std::pair<int, QString>> warnings_;  // by line (0: no line), at most maxWarnings
    int unlisted_ = 0;
    bool headerSeen_ = false;
    bool ended_ = false;
    bool inTopic_ = false;   // lines belong to the last topic of doc_
    bool skipping_ = false;  // the lines of a topic that could not be taken are passed over
    bool warnedOutside_ = false;
    QString contentsId_;
    int contentsLine_ = 0;
};

void Reader::warn(int line, const QString& what)
{
    // The first maxWarnings in file order are kept (those of the whole file last); those found
    // once the file is read (parents, links) may stand before some kept already.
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
    parser_.flush(doc_.topics.empty() ? nullptr : &doc_.topics.back().blocks);
}

void Reader::directive(QStringView name, QStringView rest)
{
    if (name == u"topic") {
        flush();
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
        doc_.topics.push_back(std::move(topic));
        inTopic_ = true;
        return;
    }
    if (name == u"end") {
        flush();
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
    if (inTopic_) {
        parser_.line(line, line_, &doc_.topics.back().blocks);
        return;
    }
    if (!skipping_ && !line.trimmed().isEmpty() && !warnedOutside_) {
        warn(line_, QStringLiteral("text outside a topic is left out"));
        warnedOutside_ = true;
    }
}

bool Reader::readLines(QStringView text, QString& error)
{
    qsizetype pos = text.startsWith(QChar(0xfeff)) ? 1 : 0;
    const qsizetype n = text.size();
    while (pos < n && !ended_) {
        qsizetype end = text.indexOf(u'\n', pos);
        if (end < 0)
            end = n;
        QStringView line = text.mid(pos, end - pos);
        pos = end + 1;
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

void Reader::resolveLinks()
{
    // A link without words of its own shows its target's title (its id when there is none).
    for (HelpTopic& topic : doc_.topics) {
        for (HelpBlock& block : topic.blocks) {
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
}

bool Reader::complete(QString& error)
{
    if (!headerSeen_) {
        error = QStringLiteral("The help file is empty.");
        return false;
    }
    if (!ended_)
        warn(0, QStringLiteral("The help file ends early: it may have been cut short."));
    resolveParents();
    resolveLinks();
    if (!contentsId_.isEmpty()) {
        const int i = doc_.indexOf(contentsId_);
        if (i < 0)
            warn(contentsLine_, QStringLiteral("the contents topic \"%1\" is not in the file").arg(contentsId_));
        doc_.contents = std::max(i, 0);
    }
    if (doc_.title.isEmpty())
        doc_.title = QStringLiteral("Help");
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

// Control characters (tabs, the CR of CR LF, or the debris of a damaged file) read as blanks.
bool isBlank(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\n') || u == 0x7f;
}

QString tooLarge(qint64 size, const HelpLimits& limits)
{
    return QStringLiteral("The help file is too large: %1 MB, where at most %2 MB are read.")
        .arg((size + (1 << 20) - 1) >> 20)
        .arg(limits.maxBytes >> 20);
}

} // namespace

QString plainText(const HelpBlock& block)
{
    QString text;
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
    QByteArray cleaned = bytes.toByteArray();
    std::replace_if(cleaned.begin(), cleaned.end(), isBlank, ' ');
    const QString text = QString::fromUtf8(cleaned);

    auto doc = std::make_shared<HelpDocument>();
    Reader reader(*doc, limits);
    QString error;
    if (!reader.readLines(text, error) || !reader.complete(error))
        return {nullptr, error};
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
    if (file.size() > limits.maxBytes)
        return {nullptr, tooLarge(file.size(), limits)};
    // Only as much as the limit and one byte more is read, so a huge file costs no memory.
    const QByteArray bytes = file.read(limits.maxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return {nullptr, QStringLiteral("The file cannot be read: %1.").arg(file.errorString())};
    if (bytes.size() > limits.maxBytes)
        return {nullptr, tooLarge(std::max(file.size(), qint64(bytes.size())), limits)};
    return readHelpText(bytes, limits);
}

} // namespace platform
