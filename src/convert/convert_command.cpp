#include "convert/convert_command.h"

#include "catalogue/catalogue.h"
#include "convert/convert_dialog.h"
#include "convert/encode_ahead.h"
#include "imaging/multi_image.h"
#include "platform/application.h"
#include "platform/busy.h"
#include "platform/dirs.h"
#include "platform/disposal.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/messagedlg.h"
#include "view_print/viewer_window.h"

#include <QDir>
#include <QLineEdit>
#include <QRadioButton>

namespace convert {

namespace {

void showError(const QString& text)
{
    platform::MessageDlg(text, platform::MsgDlgType::mtError, platform::mbOK, 0);
}

// The dialog, its checks and the run; the caller makes the browsing directory current again.
void askAndConvert(Catalogue& catalogue, TForm6& dialog, TOKBottomDlg& viewer, const QString& browsing)
{
    if (platform::modal().showModal(dialog) != platform::mrOk)
        return;

    // A target that is checked but disabled (left from a use while another kind was browsed)
    // is no choice either.
    const TForm6::Target* target = nullptr;
    for (const TForm6::Target& t : TForm6::targets())
        if ((dialog.*t.radio)->isChecked() && (dialog.*t.radio)->isEnabled())
            target = &t;
    const QString dir = dialog.Edit1->text();
    if (!target || dir.isEmpty()) {
        if (!target)
            showError(QStringLiteral("You Have Not Selected An Image Type"));
        if (dir.isEmpty())
            showError(QStringLiteral("You Have Not Specified A Target Directory For The Converted Images"));
        return;
    }

    platform::app().ProcessMessages();
    platform::BusyScope busy = catalogue.busy();
    // A relative target is taken from the browsing directory, which is current here.
    try {
        platform::ChDir(dir);
        platform::ChDir(browsing);
    } catch (const std::exception&) {
        showError(QStringLiteral("Error Cannot Access Path ") + dir);
        return;
    }

    const QStringList captions = catalogue.selectedCaptions();
    QStringList paths;
    for (const QString& caption : captions)
        paths << QDir(browsing).absoluteFilePath(caption);

    imaging::TPMultiImage& component = *viewer.PMultiImage1;
    EncodeAhead::Settings settings;
    const ImageKind kind = catalogue.currentKind();
    settings.source = kind == ImageKind::Wmf ? EncodeAhead::Source::Metafile
                    : kind == ImageKind::Icon ? EncodeAhead::Source::Icon
                                              : EncodeAhead::Source::Raster;
    const KindInfo& written = kindInfo(target->kind);
    settings.readBits = component.readBits();
    settings.dither = component.ImageDither;
    settings.format = *written.format;
    settings.options = component.encodeOptions(*written.format);
    settings.targetFolder = QDir::cleanPath(QDir(browsing).absoluteFilePath(dir));
    settings.extension = written.outputExtension;
    // The names put in place are made durable together once the run is over.
    struct FolderSync {
        QString folder;
        ~FolderSync()
        {
            try {
                platform::syncFolder(folder);
            } catch (const std::exception&) {
                // The files are in place; only the durability of their names is unconfirmed.
            }
        }
    } folderSync{settings.targetFolder};
    EncodeAhead ahead(paths, settings, catalogue.decodeThreads);

    for (int i = 0; i < captions.size(); ++i) {
        const QString& caption = captions[i];
        try {
            EncodeAhead::File file = ahead.take(i);
            if (file.unreadable)
                throw platform::EInvalidGraphic(file.error);
            // The picture of the file before is freed off this thread, which the next turns
            // would otherwise wait for.
            std::shared_ptr<imaging::Graphic> previous = component.picture().release();
            component.applyLoad(std::move(file.outcome));
            platform::disposeLater(std::move(previous));
            platform::ChDir(dir);
            component.saveEncoded(convertedName(caption, written.outputExtension), file.encoded);
        } catch (const std::exception&) {
            showError(QStringLiteral("Error Reading File ") + caption);
        }
        try {
            platform::ChDir(browsing);
        } catch (const std::exception&) {
            showError(QStringLiteral("Error Cannot Access Path ") + dir);
            return;
        }
    }
}

} // namespace

void convertSelected(Catalogue& catalogue, TForm6& dialog, TOKBottomDlg& viewer)
{
    if (catalogue.selectedCount() == 0)
        return;
    // The kind being browsed is never offered: its files would be written over themselves.
    for (const TForm6::Target& t : TForm6::targets())
        (dialog.*t.radio)->setEnabled(t.kind != catalogue.currentKind());
    const QString browsing = platform::GetCurrentDir();
    dialog.Edit1->setText(browsing);

    // The chooser and the run both move the current directory.
    platform::returningTo(browsing, [&] { askAndConvert(catalogue, dialog, viewer, browsing); });
}

} // namespace convert
