// The directory list (the path from the root to the current directory, then its
// subdirectories) and the drive picker bound to it.
#pragma once

#include <QComboBox>
#include <QListWidget>
#include <QMap>
#include <QString>

namespace platform {

class DriveComboBox;

class DirectoryListBox : public QListWidget {
    Q_OBJECT
public:
    // Shows the process's current directory.
    explicit DirectoryListBox(QWidget* parent = nullptr);

    QString Directory() const { return directory_; }
    // Equal to the shown directory (compared as the file system does, with case): nothing.
    // Otherwise makes it current (ChDir, which raises on failure), re-reads the tree, tells
    // the drive picker and emits changed().
    void setDirectory(const QString& dir);
    void setDriveCombo(DriveComboBox* combo) { drives_ = combo; }

    // Re-reads the entries of the shown directory.
    void Update();

    // The directory that the item at row stands for.
    QString pathOfRow(int row) const;
    // What a double-click on a row does: moves there (failures go to the general error report).
    void openRow(int row);

signals:
    void changed();

private:
    QString directory_;
    DriveComboBox* drives_ = nullptr;
};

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
