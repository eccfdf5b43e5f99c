#include "platform/screen.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>

namespace platform {

namespace {

int g_colorDepth = 0;
QString g_settingsFolder;
std::vector<QString> g_drives;

// /proc/self/mounts writes blanks, tabs, newlines and backslashes in paths as \ooo.
QString unescapeMountField(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const QByteArray oct = field.mid(i + 1, 3);
            bool ok = false;
            const int c = oct.toInt(&ok, 8);
            if (ok) {
                out.append(char(c));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QFile::decodeName(out);
}

bool isRealFileSystem(const QString& type, const QString& mountPoint)
{
    static const QSet<QString> types = {
        "ext2", "ext3", "ext4", "xfs", "btrfs", "vfat", "exfat", "fuseblk", "cifs", "smb3",
        "iso9660", "udf", "zfs", "f2fs", "jfs", "reiserfs", "hfsplus",
    };
    if (types.contains(type) || type.startsWith("ntfs") || type.startsWith("nfs"))
        return true;
    // tmpfs is removable media only where desktops mount such media.
    if (type == "tmpfs")
        return mountPoint.startsWith("/media/") || mountPoint.startsWith("/mnt/") ||
               mountPoint.startsWith("/run/media/");
    // Containers run on an overlay root.
    if (type == "overlay")
        return mountPoint == "/";
    return false;
}

std::vector<QString> readMountTable()
{
    std::vector<QString> drives{QStringLiteral("/")};
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    if (mounts.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = mounts.readAll().split('\n');
        for (const QByteArray& line : lines) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 3)
                continue;
            const QString mountPoint = unescapeMountField(fields[1]);
            const QString type = QString::fromLatin1(fields[2]);
            if (mountPoint != "/" && mountPoint.startsWith('/') && isRealFileSystem(type, mountPoint))
                drives.push_back(mountPoint);
        }
    }
    std::sort(drives.begin() + 1, drives.end());
    drives.erase(std::unique(drives.begin() + 1, drives.end()), drives.end());
    return drives;
}

} // namespace

int screenColorDepth()
{
    if (g_colorDepth > 0)
        return g_colorDepth;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return screen->depth();
    return 24;
}

void setScreenColorDepth(int bits)
{
    g_colorDepth = bits;
}

QString settingsFolder()
{
    if (!g_settingsFolder.isEmpty())
        return g_settingsFolder;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

void setSettingsFolder(const QString& folder)
{
    g_settingsFolder = folder;
}

std::vector<QString> driveList()
{
    if (!g_drives.empty())
        return g_drives;
    return readMountTable();
}

void setDriveList(std::vector<QString> drives)
{
    g_drives = std::move(drives);
}

} // namespace platform
