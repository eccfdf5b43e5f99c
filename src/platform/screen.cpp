/*
 * Reports the screen's colour depth, the settings folder and the list of drives. Each has a setter
 * that stores an override in a variable of this file, and the getter prefers that override to
 * asking Qt. Without one, the answer is worked out afresh on each call, so newly mounted volumes
 * show up in the next driveList.
 */
#include "platform/screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QStringList>

#include <algorithm>

namespace platform {

namespace {

// Zero, like the empty string and empty list below, means that no override is set.
int g_colorDepth = 0;
QString g_settingsFolder;
std::vector<QString> g_drives;

bool isRealFileSystem(const QString& type, const QString& mountPoint)
{
    static const QSet<QString> types = {
        "ext2", "ext3", "ext4", "xfs", "btrfs", "vfat", "exfat", "fuseblk", "cifs", "smb3",
        "iso9660", "udf", "zfs", "f2fs", "jfs", "reiserfs", "hfsplus",
    };
    // The prefixes also take in variants such as ntfs3 and nfs4.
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
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        const QString mountPoint = volume.rootPath();
        if (mountPoint != "/" && mountPoint.startsWith('/')
            && isRealFileSystem(QString::fromLatin1(volume.fileSystemType()), mountPoint))
            drives.push_back(mountPoint);
    }
    // Sorting starts after the first entry so that "/" stays in front, and it brings duplicates
    // together for unique: "/", "/mnt/b", "/media/a", "/mnt/b" becomes "/", "/media/a", "/mnt/b".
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
    // Reached when there is no primary screen to ask.
    return 24;
}

// Zero or a negative value brings back the screen's own depth.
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

// An empty list removes the override, so it cannot be used to report that there are no drives.
void setDriveList(std::vector<QString> drives)
{
    g_drives = std::move(drives);
}

} // namespace platform
