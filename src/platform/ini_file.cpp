#include "platform/ini_file.h"

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/screen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <limits>
#include <optional>

namespace platform {

namespace {

// The file as lines, each without its line ending; eol is what the file uses, so that a
// rewritten file keeps its style.
struct IniText {
    QStringList lines;
    QString eol = QStringLiteral("\n");
    bool unreadable = false;  // the file is there but could not be read
};

IniText load(const QString& path)
{
    IniText text;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        text.unreadable = file.exists();
        return text;
    }
    const QString all = QString::fromUtf8(file.readAll());
    if (all.contains(QStringLiteral("\r\n")))
        text.eol = QStringLiteral("\r\n");
    text.lines = all.split(u'\n');
    // A final line ending leaves an empty piece that is no line of the file.
    if (!text.lines.isEmpty() && text.lines.last().isEmpty())
        text.lines.removeLast();
    for (QString& line : text.lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
    return text;
}

std::optional<QString> sectionName(const QString& line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = t.indexOf(u']');
    if (close < 0)
        return std::nullopt;
    return t.mid(1, close - 1).trimmed();
}

bool isComment(const QString& line)
{
    const QString t = line.trimmed();
    return t.startsWith(u';');
}

// Where a section's lines are: header line and one past its last line (the next header or
// the end of the file). header is -1 when the section is absent.
struct SectionSpan {
    int header = -1;
    int end = -1;
};

SectionSpan findSection(const QStringList& lines, const QString& section)
{
    SectionSpan span;
    for (int i = 0; i < lines.size(); ++i) {
        const auto name = sectionName(lines[i]);
        if (!name)
            continue;
        if (span.header >= 0) {
            span.end = i;
            return span;
        }
        if (name->compare(section, Qt::CaseInsensitive) == 0)
            span.header = i;
    }
    if (span.header >= 0)
        span.end = int(lines.size());
    return span;
}

// The line of key within the span, or -1.
int findKey(const QStringList& lines, const SectionSpan& span, const QString& key)
{
    if (span.header < 0)
        return -1;
    for (int i = span.header + 1; i < span.end; ++i) {
        const QString& line = lines[i];
        if (isComment(line))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        if (line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

std::optional<QString> lookup(const QString& path, const QString& section, const QString& key)
{
    const IniText text = load(path);
    const int line = findKey(text.lines, findSection(text.lines, section), key);
    if (line < 0)
        return std::nullopt;
    const QString& l = text.lines[line];
    return l.mid(l.indexOf(u'=') + 1).trimmed();
}

// Decimal with an optional sign, or hexadecimal after "0x"/"0X"; nothing else.
std::optional<int> parseProfileInt(const QString& value)
{
    if (value.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
        const QString digits = value.mid(2);
        const bool hex = !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](QChar c) {
            return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        });
        if (!hex)
            return std::nullopt;
        bool ok = false;
        const uint v = digits.toUInt(&ok, 16);
        if (!ok || v > uint(std::numeric_limits<int>::max()))
            return std::nullopt;
        return int(v);
    }
    bool ok = false;
    const int v = value.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return v;
}

} // namespace

IniFile::IniFile(const QString& fileName)
    : fileName_(fileName),
      path_(fileName.contains(u'/') ? fileName : settingsFolder() + u'/' + fileName)
{
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& fallback) const
{
    return lookup(path_, section, key).value_or(fallback);
}

int IniFile::ReadInteger(const QString& section, const QString& key, int fallback) const
{
    const auto value = lookup(path_, section, key);
    if (!value)
        return fallback;
    return parseProfileInt(*value).value_or(fallback);
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    IniText text = load(path_);
    // Rewriting a file that could not be read would lose every line of it.
    if (text.unreadable)
        throw EIniFileException(QStringLiteral("Unable to write to %1").arg(fileName_));
    QStringList& lines = text.lines;
    const SectionSpan span = findSection(lines, section);
    const int line = findKey(lines, span, key);
    if (line >= 0) {
        const QString& old = lines[line];
        lines[line] = old.left(old.indexOf(u'=')).trimmed() + u'=' + value;
    } else if (span.header >= 0) {
        // After the section's last line that is not blank, so that a blank line before the
        // next section stays where it is.
        int at = span.end;
        while (at > span.header + 1 && lines[at - 1].trimmed().isEmpty())
            --at;
        lines.insert(at, key + u'=' + value);
    } else {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines.append(QString());
        lines.append(u'[' + section + u']');
        lines.append(key + u'=' + value);
    }

    const QString folder = QFileInfo(path_).absolutePath();
    bool written = QDir().mkpath(folder);
    if (written) {
        try {
            writeFileReplacing(path_, (lines.join(text.eol) + text.eol).toUtf8());
        } catch (const Error&) {
            written = false;
        }
    }
    if (!written)
        throw EIniFileException(QStringLiteral("Unable to write to %1").arg(fileName_));
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

} // namespace platform
