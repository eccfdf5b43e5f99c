#include "fileops/copy_one_file.h"

#include "platform/dirs.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/messagedlg.h"

#include <cerrno>

void CopyOneFile(const QString& FileName, const QString& SourceDir, const QString& TargetDir, bool MoveFile)
{
    using namespace platform;
    try {
        ChDir(TargetDir);
        if (FileExists(FileName) &&
            MessageDlg(QStringLiteral("File already exists ") + FileName + QStringLiteral(" Overwrite ?"),
                       MsgDlgType::mtConfirmation, mbNo | mbOK, 0) != mrOk)
            return;

        ChDir(SourceDir);
        InputFile source = openInputFile(FileName);
        ChDir(TargetDir);
        FileReplacement copy(FileName, source.status.st_mode & 0777);
        // A name in the target that leads back to the source itself (a link): the copy would
        // take the place of its own source, and a move would then remove the only copy.
        if (const auto& replaced = copy.replaced();
            replaced && replaced->st_dev == source.status.st_dev && replaced->st_ino == source.status.st_ino)
            throw EInOutError::fromErrno(EINVAL);
        copy.copyFrom(source.fd.get());
        source.fd = FileDescriptor();
        copy.commit();

        ChDir(SourceDir);
        if (MoveFile)
            deleteFile(FileName);
    } catch (const std::exception&) {
        MessageDlg(QStringLiteral("Error copying file ") + FileName, MsgDlgType::mtError, mbOK, 0);
    }
}
