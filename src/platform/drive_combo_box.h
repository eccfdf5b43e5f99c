// The drive picker: the mounted file systems, bound to a directory list that it moves to a
// drive's root, or to the directory last shown on that drive in this run.
#pragma once

#include <QComboBox>
#include <QMap>
#include <QString>

namespace platform {

class DirectoryListBox;

class DriveComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit DriveComboBox(QWidget* parent = nullptr);

    void setDirList(DirectoryListBox* list);
    // The drive (mount point) that holds dir: the longest mount point that is a prefix of it.
    QString driveOf(const QString& dir) const;
    QString drive() const { return currentText(); }
    // Selects a drive: moves the directory list to that drive's root, or to the directory last
    // shown on it in this run.
    void setDrive(const QString& drive);
    // Called by the directory list when it moved.
    void directoryMoved(const QString& dir);
    void reloadDrives();

private:
    DirectoryListBox* list_ = nullptr;
    QMap<QString, QString> lastDirectory_;
    bool updating_ = false;
};

} // namespace platform
