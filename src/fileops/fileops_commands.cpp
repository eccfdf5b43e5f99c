// Copy and Move, Delete, Rename and Select All: the main window's commands on the files of the
// selected catalogue items.
#include "app/main_window.h"

#include "fileops/copy_dialog.h"
#include "fileops/copy_one_file.h"
#include "fileops/rename_dialog.h"
#include "platform/application.h"
#include "platform/busy.h"
#include "platform/dirs.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/listview.h"
#include "platform/messagedlg.h"
#include "platform/modal.h"
#include "platform/statusbar.h"

#include <QAction>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <cerrno>
#include <sys/stat.h>

using platform::MessageDlg;
using platform::MsgDlgType;

namespace {

// The same directory under whatever path: the device and the inode decide.
bool sameDirectory(const QString& a, const QString& b)
{
    struct stat sa {}, sb {};
    return ::stat(platform::encodeFileName(a).constData(), &sa) == 0 &&
           ::stat(platform::encodeFileName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The target's checks, then the walk over the selected items. The caller makes the browsing
// directory current again.
void copySelected(TForm1& form, const QString& source, bool move)
{
    QString target = Form5->Edit1->text();
    if (!target.startsWith(u'/'))
        target = platform::AddBackslash(source) + target;
    try {
        platform::ChDir(target);
    } catch (const platform::EInOutError&) {
        if (MessageDlg(QStringLiteral("Path does not exist ") + target + QStringLiteral(" Create ?"),
                       MsgDlgType::mtConfirmation, platform::mbOK, 0) != platform::mrOk)
            return;
        try {
            platform::ForceDirectories(target);
        } catch (const platform::EInOutError&) {
            MessageDlg(QStringLiteral("Error cannot create path ") + target, MsgDlgType::mtError, platform::mbOK, 0);
            return;
        }
    }
    // Every file would be asked about as its own target, and a move would remove the only
    // copy: refused before any file is touched.
    if (sameDirectory(target, source)) {
        MessageDlg(QStringLiteral("Source and target are the same directory ") + target, MsgDlgType::mtError,
                   platform::mbOK, 0);
        return;
    }
    form.StatusBar1->setPanelText(0, QStringLiteral("Copying Files"));
    platform::BusyScope busy(form);
    CopyBatch batch;
    const int count = form.ListView1->itemCount();
    for (int i = 0; i < count; ++i) {
        platform::app().ProcessMessages();
        if (form.ListView1->isSelected(i))
            CopyOneFile(form.ListView1->caption(i), source, target, move, batch);
    }
    batch.finish();
}

} // namespace

void TForm1::Copy1Click(QObject* Sender)
{
    const QString source = platform::GetCurrentDir();
    const bool move = Sender == static_cast<QObject*>(MoveButton) || Sender == static_cast<QObject*>(Move1);
    Form5->setWindowTitle(move ? QStringLiteral("Move") : QStringLiteral("Copy"));
    Form5->Label1->setText(move ? QStringLiteral("Location to Move Files") : QStringLiteral("Location to Copy Files"));
    if (ListView1->selCount() == 0)
        return;

    Form5->Edit1->clear();
    // The directory chooser and the walk both move the current directory. A browsing directory
    // that cannot be entered again leaves an empty catalogue after a move, never one whose
    // names would be taken in the target.
    bool confirmed = false;
    auto rebuildAfterMove = [&] {
        if (confirmed && move)
            UpdateListbox();
    };
    try {
        platform::returningTo(source, [&] {
            confirmed = platform::modal().showModal(*Form5) == platform::mrOk && TargetPathGiven;
            if (confirmed)
                copySelected(*this, source, move);
        });
    } catch (...) {
        rebuildAfterMove();
        throw;
    }
    rebuildAfterMove();
}

void TForm1::Delete1Click()
{
    if (ListView1->selCount() == 0) {
        MessageDlg(QStringLiteral("No Files Selected"), MsgDlgType::mtError, platform::mbOK, 0);
        return;
    }
    if (MessageDlg(QStringLiteral("Confirm File Delete"), MsgDlgType::mtConfirmation, platform::mbOKCancel, 0) !=
        platform::mrOk)
        return;

    try {
        const int count = ListView1->itemCount();
        for (int i = 0; i < count; ++i) {
            if (!ListView1->isSelected(i))
                continue;
            const QString name = ListView1->caption(i);
            try {
                platform::deleteFile(name);
            } catch (const platform::EInOutError&) {
                MessageDlg(QStringLiteral("Error deleting File ") + name, MsgDlgType::mtError, platform::mbOK, 0);
            }
        }
    } catch (...) {
        UpdateListbox();
        throw;
    }
    UpdateListbox();
}

void TForm1::Rename1Click()
{
    if (ListView1->selCount() == 0)
        return;
    const int index = ListView1->firstSelected();
    const QString oldName = ListView1->caption(index);
    Form4->Label2->setText(oldName);
    Form4->Edit1->clear();
    if (platform::modal().showModal(*Form4) != platform::mrOk)
        return;

    const QString newName = Form4->Edit1->text();
    const QString taken = QStringLiteral("File Already Exists ") + newName;
    if (platform::FileExists(newName)) {
        MessageDlg(taken, MsgDlgType::mtError, platform::mbOK, 0);
        return;
    }
    try {
        // The test above and the rename are not one step: a file that has taken the name
        // meanwhile is refused by the rename itself and never replaced.
        platform::renameFileNoReplace(oldName, newName);
    } catch (const platform::EInOutError& e) {
        const bool file = e.errorCode() == EEXIST && !platform::DirectoryExists(newName);
        MessageDlg(file ? taken : QStringLiteral("Cannot Rename File"), MsgDlgType::mtError, platform::mbOK, 0);
        return;
    }
    ListView1->setCaption(index, newName);
}

void TForm1::SelectAll1Click()
{
    const int count = ListView1->itemCount();
    if (count == 0)
        return;
    // One range, so that selecting many items costs one change and not one each.
    QAbstractItemModel* model = ListView1->model();
    ListView1->selectionModel()->select(QItemSelection(model->index(0, 0), model->index(count - 1, 0)),
                                        QItemSelectionModel::Select);
}
