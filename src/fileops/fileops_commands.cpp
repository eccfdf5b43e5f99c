// Copy and Move, Delete, Rename and Select All: the main window's commands on the files of the
// selected catalogue items.
#include "app/main_window.h"

#include "fileops/copy_dialog.h"
#include "fileops/copy_one_file.h"
#include "fileops/rename_dialog.h"
#include "platform/application.h"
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
#include <exception>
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
    const int answer = platform::modal().showModal(*Form5);
    if (answer != platform::mrOk || !TargetPathGiven) {
        // The directory chooser may have moved the current directory.
        platform::ChDir(source);
        return;
    }

    std::exception_ptr failure;
    try {
        QString target = Form5->Edit1->text();
        if (!target.startsWith(u'/'))
            target = platform::AddBackslash(source) + target;
        bool go = true;
        try {
            platform::ChDir(target);
        } catch (const platform::EInOutError&) {
            go = false;
            if (MessageDlg(QStringLiteral("Path does not exist ") + target + QStringLiteral(" Create ?"),
                           MsgDlgType::mtConfirmation, platform::mbOK, 0) == platform::mrOk) {
                try {
                    platform::ForceDirectories(target);
                    go = true;
                } catch (const platform::EInOutError&) {
                    MessageDlg(QStringLiteral("Error cannot create path ") + target, MsgDlgType::mtError,
                               platform::mbOK, 0);
                }
            }
        }
        // Every file would be asked about as its own target, and a move would remove the only
        // copy: refused before any file is touched.
        if (go && sameDirectory(target, source)) {
            go = false;
            MessageDlg(QStringLiteral("Source and target are the same directory ") + target, MsgDlgType::mtError,
                       platform::mbOK, 0);
        }
        if (go) {
            StatusBar1->setPanelText(0, QStringLiteral("Copying Files"));
            disablewindow();
            CopyBatch batch;
            const int count = ListView1->itemCount();
            for (int i = 0; i < count; ++i) {
                platform::app().ProcessMessages();
                if (ListView1->isSelected(i))
                    CopyOneFile(ListView1->caption(i), source, target, move, batch);
            }
            batch.finish();
        }
    } catch (...) {
        failure = std::current_exception();
    }

    // The ending, however the work ended. A browsing directory that cannot be entered again
    // leaves an empty catalogue, never one whose names would be taken in the target.
    try {
        platform::ChDir(source);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    enablewindow();
    if (move)
        UpdateListbox();
    if (failure)
        std::rethrow_exception(failure);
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
