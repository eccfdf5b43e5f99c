// Profile (ini) files: "[Section]" lines and "key=value" lines.
//
// Section and key names match without regard to case. Every read parses the file as it is on
// disk now; every write goes to disk at once, updates the key's line in place, keeps every
// other line, and creates the file on the first write. Writes replace the file through a
// temporary file in the same folder, so a failed write never truncates it.
#pragma once

#include <QString>

namespace platform {

class IniFile {
public:
    // A bare name lives in settingsFolder(); a name with a '/' is used as it stands.
    explicit IniFile(const QString& fileName);

    const QString& fileName() const { return fileName_; }
    QString path() const { return path_; }

    // The value as written, blanks around it removed; fallback when the key is missing.
    // A present key with an empty value gives the empty string.
    QString ReadString(const QString& section, const QString& key, const QString& fallback) const;
    // Decimal or "0x" hexadecimal; fallback when missing or not a number.
    int ReadInteger(const QString& section, const QString& key, int fallback) const;

    // Raise EIniFileException("Unable to write to <fileName>") when the file cannot be written.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);

private:
    QString fileName_;
    QString path_;
};

} // namespace platform
