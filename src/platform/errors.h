// Exceptions of the program and the texts of the run-time I/O errors.
#pragma once

#include <QString>
#include <exception>
#include <optional>
#include <string>

namespace platform {

// Base of every failure the program raises; the text is what the user is shown.
class Error : public std::exception {
public:
    explicit Error(QString message);
    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    QString message_;
    std::string utf8_;
};

// A failed run-time file function; the text follows from the code (ioErrorText).
class EInOutError : public Error {
public:
    explicit EInOutError(int code);
    // The error of a failed system call: the mapped code's text (ioCodeFromErrno), or
    // "I/O error <errno>" for an errno without one, even where its number is such a code.
    static EInOutError fromErrno(int err);
    int errorCode() const noexcept { return code_; }

private:
    EInOutError(int code, QString text);
    int code_;
};

// A string that is not a number ("'%s' is not a valid integer value").
class EConvertError : public Error {
public:
    using Error::Error;
};

// A profile-file write that did not reach the disk ("Unable to write to %s").
class EIniFileException : public Error {
public:
    using Error::Error;
};

// A file that is not a picture of the kind its extension names.
class EInvalidGraphic : public Error {
public:
    using Error::Error;
};

// 2 "File not found", 3 "Invalid filename", 4 "Too many open files", 5 "File access denied",
// 100 "Read beyond end of file", 101 "Disk full", 106 "Invalid numeric input",
// any other code "I/O error %d".
QString ioErrorText(int code);

// Maps an errno value to the run-time error code: ENOENT 2, ENOTDIR and ENAMETOOLONG 3,
// EMFILE and ENFILE 4, EACCES, EPERM and EROFS 5, ENOSPC 101; nothing for any other.
std::optional<int> ioCodeFromErrno(int err);

// Decimal, or hexadecimal after "0x"/"0X" or "$"; an optional sign; surrounding blanks ignored.
// Raises EConvertError with "'<text>' is not a valid integer value" otherwise or on overflow.
int StrToInt(const QString& text);
// As StrToInt, but returns fallback instead of raising.
int StrToIntDef(const QString& text, int fallback);

} // namespace platform
