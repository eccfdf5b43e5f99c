/*
 * Holds the program's exceptions, the texts of its I/O error codes and the parsing of integers. A
 * failed system call enters at fromErrno, which turns errno into a run-time code where
 * ioCodeFromErrno knows one and takes the text from ioErrorText. StrToInt and StrToIntDef share
 * parseInt and differ only in what they do with text it rejects.
 */
#include "platform/errors.h"

#include <cerrno>
#include <limits>
#include <optional>

namespace platform {

// utf8_ is built from the member, since the parameter has been moved from; this relies on message_
// being declared first. Keeping the bytes lets what() return a pointer that lasts as long as the
// exception.
Error::Error(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) {}

EInOutError::EInOutError(int code) : Error(ioErrorText(code)), code_(code) {}

EInOutError::EInOutError(int code, QString text) : Error(std::move(text)), code_(code) {}

EInOutError EInOutError::fromErrno(int err)
{
    if (const std::optional<int> code = ioCodeFromErrno(err))
        return EInOutError(*code);
    // The text is given directly because the number is an errno here: EIO is 5 on Linux, and
    // ioErrorText(5) would say "File access denied".
    return EInOutError(err, QStringLiteral("I/O error %1").arg(err));
}

QString ioErrorText(int code)
{
    switch (code) {
    case 2: return QStringLiteral("File not found");
    case 3: return QStringLiteral("Invalid filename");
    case 4: return QStringLiteral("Too many open files");
    case 5: return QStringLiteral("File access denied");
    case 100: return QStringLiteral("Read beyond end of file");
    case 101: return QStringLiteral("Disk full");
    case 106: return QStringLiteral("Invalid numeric input");
    default: return QStringLiteral("I/O error %1").arg(code);
    }
}

std::optional<int> ioCodeFromErrno(int err)
{
    switch (err) {
    case ENOENT: return 2;
    case ENOTDIR:
    case ENAMETOOLONG: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS: return 5;
    case ENOSPC: return 101;
    default: return std::nullopt;
    }
}

namespace {

std::optional<int> parseInt(const QString& text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) {
        negative = t[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < t.size() && t[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < t.size() && t[i] == u'0' && (t[i + 1] == u'x' || t[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // No digits are left after the sign or prefix, as in "", "-", "$" or "0x".
    if (i >= t.size())
        return std::nullopt;
    // 64-bit accumulation; the bound keeps it far from overflow.
    const long long limit = negative ? -static_cast<long long>(std::numeric_limits<int>::min())
                                     : std::numeric_limits<int>::max();
    // limit is positive for both signs: 2147483647, or 2147483648 after a minus, so the smallest
    // int is accepted.
    long long value = 0;
    for (; i < t.size(); ++i) {
        const int d = t[i] >= u'0' && t[i] <= u'9' ? t[i].unicode() - '0'
                      : base == 16 && t[i] >= u'a' && t[i] <= u'f' ? t[i].unicode() - 'a' + 10
                      : base == 16 && t[i] >= u'A' && t[i] <= u'F' ? t[i].unicode() - 'A' + 10
                                                                     : -1;
        if (d < 0)
            return std::nullopt;
        // "$1F" gives 1, then 1 * 16 + 15 = 31. "$FFFFFFFF" passes the limit and is rejected; it
        // does not wrap to -1.
        value = value * base + d;
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<int>(negative ? -value : value);
}

} // namespace

int StrToInt(const QString& text)
{
    if (const auto v = parseInt(text))
        return *v;
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

int StrToIntDef(const QString& text, int fallback)
{
    // The fallback stands in only for rejected text; a parsed "0" is returned as 0.
    return parseInt(text).value_or(fallback);
}

} // namespace platform
