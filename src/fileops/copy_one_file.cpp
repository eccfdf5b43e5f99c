#include "fileops/copy_one_file.h"

#include "platform/dirs.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/messagedlg.h"

#include <cerrno>
#include <set>

namespace {

// Copies a batch holds before it settles them: few enough to keep their files open.
constexpr std::size_t kBatchSize = 256;

void reportFailure(const QString& name)
{
    platform::MessageDlg(QStringLiteral("Error copying file ") + name, platform::MsgDlgType::mtError,
                         platform::mbOK, 0);
}

} // namespace

struct CopyBatch::Pending {
    QString name;
    QString source;  // the source's full path
    bool move;
    std::unique_ptr<platform::FileReplacement> copy;
    bool failed = false;
};

CopyBatch::CopyBatch() = default;
CopyBatch::~CopyBatch() = default;

void CopyBatch::finish()
{
    std::vector<Pending> work = std::move(pending_);
    pending_.clear();
    auto step = [](Pending& p, auto&& action) {
        if (p.failed)
            return;
        try {
            action();
        } catch (const std::exception&) {
            p.failed = true;
        }
    };
    for (Pending& p : work)
        step(p, [&] { p.copy->sync(); });
    for (Pending& p : work)
        step(p, [&] { p.copy->replace(); });
    std::set<QString> unsynced;
    std::set<QString> synced;
    for (Pending& p : work) {
        if (p.failed)
            continue;
        const QString folder = p.copy->folder();
        if (!synced.count(folder) && !unsynced.count(folder)) {
            try {
                platform::syncFolder(folder);
                synced.insert(folder);
            } catch (const std::exception&) {
                unsynced.insert(folder);
            }
        }
        // A copy whose name may not outlast a crash is not one to remove the source for.
        p.failed = unsynced.count(folder) > 0;
    }
    for (Pending& p : work)
        if (p.move)
            step(p, [&] { platform::deleteFile(p.source); });
    for (const Pending& p : work)
        if (p.failed)
            reportFailure(p.name);
}

void CopyOneFile(const QString& FileName, const QString& SourceDir, const QString& TargetDir, bool MoveFile,
                 CopyBatch& batch)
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
        auto copy = std::make_unique<FileReplacement>(FileName, source.status.st_mode & 0777);
        // A name in the target that leads back to the source itself (a link): the copy would
        // take the place of its own source, and a move would then remove the only copy.
        if (const auto& replaced = copy->replaced();
            replaced && replaced->st_dev == source.status.st_dev && replaced->st_ino == source.status.st_ino)
            throw EInOutError::fromErrno(EINVAL);
        copy->copyFrom(source.fd.get());
        source.fd = FileDescriptor();
        ChDir(SourceDir);
        const QString sourcePath = SourceDir.endsWith(u'/') ? SourceDir + FileName : SourceDir + u'/' + FileName;
        batch.pending_.push_back({FileName, sourcePath, MoveFile, std::move(copy)});
    } catch (const std::exception&) {
        reportFailure(FileName);
        return;
    }
    if (batch.pending_.size() >= kBatchSize)
        batch.finish();
}
