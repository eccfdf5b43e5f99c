/*
 * Keeps a combo box of mount points and a directory list in step, both ways. A pick goes through
 * setDrive to the list's setDirectory, which calls back directoryMoved to record the directory
 * under its drive and select that entry. Until setDirList attaches a list, setDrive does nothing.
 */
#include "platform/drive_combo_box.h"

#include "platform/application.h"
#include "platform/directory_list_box.h"
#include "platform/screen.h"

#include <QStyle>

namespace platform {

DriveComboBox::DriveComboBox(QWidget* parent) : QComboBox(parent)
{
    reloadDrives();
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (!updating_)
            guarded([&] { setDrive(itemText(index)); });
    });
}

void DriveComboBox::setDirList(DirectoryListBox* list)
{
    list_ = list;
    if (list_) {
        list_->setDriveCombo(this);
        directoryMoved(list_->Directory());
    }
}

QString DriveComboBox::driveOf(const QString& dir) const
{
    QString best = QStringLiteral("/");
    for (int i = 0; i < count(); ++i) {
        const QString d = itemText(i);
        // The added slash keeps /mnt/a from claiming /mnt/ab; the root already ends in one.
        const bool holds = dir == d || dir.startsWith(d.endsWith(u'/') ? d : d + u'/');
        if (holds && d.size() > best.size())
            best = d;
    }
    return best;
}

void DriveComboBox::directoryMoved(const QString& dir)
{
    const QString d = driveOf(dir);
    lastDirectory_[d] = dir;
    updating_ = true;
    setCurrentIndex(findText(d));
    updating_ = false;
}

void DriveComboBox::setDrive(const QString& drive)
{
    if (!list_)
        return;
    // A drive without a remembered directory falls back to its own mount point.
    const QString target = lastDirectory_.value(drive, drive);
    try {
        list_->setDirectory(target);
    } catch (const std::exception& e) {
        // A remembered directory that has gone would bar the drive for the rest of the run.
        lastDirectory_.remove(drive);
        // A failed ChDir leaves the list's directory unchanged, so the selection returns to the
        // drive still shown.
        directoryMoved(list_->Directory());
        app().ShowException(e);
    }
}

void DriveComboBox::reloadDrives()
{
    updating_ = true;
    clear();
    const QIcon icon = style()->standardIcon(QStyle::SP_DriveHDIcon, nullptr, this);
    for (const QString& d : driveList())
        addItem(icon, d);
    updating_ = false;
    if (list_)
        directoryMoved(list_->Directory());
}

} // namespace platform
