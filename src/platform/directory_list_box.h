// The directory list: the path from the root to the current directory, then its
// subdirectories. The drive picker (drive_combo_box.h) is bound to it.
#pragma once

#include <QListWidget>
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

} // namespace platform
