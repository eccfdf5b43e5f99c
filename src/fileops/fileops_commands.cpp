#include "fileops/fileops_commands.h"

#include "catalogue/catalogue.h"
#include "fileops/copy_dialog.h"
#include "fileops/copy_one_file.h"
#include "fileops/rename_dialog.h"
#include "platform/application.h"
#include "platform/busy.h"
#include "platform/dirs.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/messagedlg.h"
#include "platform/modal.h"

#include <QLabel>
#include <QLineEdit>

#include <cerrno>
#include <optional>
#include <sys/stat.h>

using platform::MessageDlg;
using platform::MsgDlgType;

namespace fileops {

namespace {

// The same directory under whatever path: the device and the inode decide.
bool sameDirectory(const QString& a, const QString& b)
{
    struct stat sa {}, sb {};
    return ::stat(platform::encodeFileName(a).constData(), &sa) == 0 &&
           ::stat(platform::encodeFileName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The target's checks, then the walk over the selected items in the busy state, which the
// caller leaves after its rebuild. The caller makes the browsing directory current again.
void copySelected(Catalogue& catalogue, const QString& typed, const QString& source, bool move,
                  std::optional<platform::BusyScope>& busy)
{
    QString target = typed;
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
    catalogue.showStatus(QStringLiteral("Copying Files"));
    busy.emplace(catalogue.window());
    const QStringList names = catalogue.selectedCaptions();
    CopyBatch batch(names, source, target);
    for (const QString& name : names) {
        platform::app().ProcessMessages();
        CopyOneFile(name, source, target, move, batch);
    }
    batch.finish();
}

} // namespace

void copyOrMove(Catalogue& catalogue, TForm5& dialog, Mode mode)
{
    const QString source = platform::GetCurrentDir();
    const bool move = mode == Mode::Move;
    dialog.setWindowTitle(move ? QStringLiteral("Move") : QStringLiteral("Copy"));
    dialog.Label1->setText(move ? QStringLiteral("Location to Move Files") : QStringLiteral("Location to Copy Files"));
    if (catalogue.selectedCount() == 0)
        return;

    dialog.Edit1->clear();
    // The directory chooser and the walk both move the current directory. A browsing directory
    // that cannot be entered again leaves an empty catalogue after a move, never one whose
    // names would be taken in the target.
    bool confirmed = false;
    // From the first file to the end of a move's rebuild, so that nothing done meanwhile is
    // acted on against the new catalogue.
    std::optional<platform::BusyScope> busy;
    auto ending = [&] {
        // A folder made on the way (by the question, or by the chooser even when the dialog
        // was then cancelled) shows in the tree at once.
        catalogue.rereadDirectories();
        if (confirmed && move)
            catalogue.rebuild();
    };
    try {
        platform::returningTo(source, [&] {
            confirmed = platform::modal().showModal(dialog) == platform::mrOk && TargetPathGiven;
            if (confirmed)
                copySelected(catalogue, dialog.Edit1->text(), source, move, busy);
        });
    } catch (...) {
        ending();
        throw;
    }
    ending();
}

void deleteSelected(Catalogue& catalogue)
{
    if (catalogue.selectedCount() == 0) {
        MessageDlg(QStringLiteral("No Files Selected"), MsgDlgType::mtError, platform::mbOK, 0);
        return;
    }
    if (MessageDlg(QStringLiteral("Confirm File Delete"), MsgDlgType::mtConfirmation, platform::mbOKCancel, 0) !=
        platform::mrOk)
        return;

    // The deletions and the rebuild are one busy run: a click or a Del meanwhile would
    // otherwise be acted on against the new catalogue.
    const platform::BusyScope busy = catalogue.busy();
    try {
        for (const QString& name : catalogue.selectedCaptions()) {
            try {
                platform::deleteFile(name);
            } catch (const platform::EInOutError&) {
                MessageDlg(QStringLiteral("Error deleting File ") + name, MsgDlgType::mtError, platform::mbOK, 0);
            }
        }
    } catch (...) {
        catalogue.rebuild();
        throw;
    }
    catalogue.rebuild();
}

void renameFirstSelected(Catalogue& catalogue, TForm4& dialog)
{
    const int index = catalogue.firstSelected();
    if (index < 0)
        return;
    const QString oldName = catalogue.caption(index);
    dialog.Label2->setText(oldName);
    dialog.Edit1->clear();
    if (platform::modal().showModal(dialog) != platform::mrOk)
        return;

    const QString newName = dialog.Edit1->text();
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
    catalogue.setCaption(index, newName);
}

} // namespace fileops
