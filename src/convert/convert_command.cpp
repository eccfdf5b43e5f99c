// The Convert command: the selected images re-encoded into one of six formats, written under
// their own names with the new extension into a chosen directory.
#include "app/main_window.h"

#include "catalogue/catalogue.h"
#include "convert/convert_dialog.h"
#include "convert/encode_ahead.h"
#include "platform/application.h"
#include "platform/busy.h"
#include "platform/dirs.h"
#include "platform/disposal.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/listview.h"
#include "platform/messagedlg.h"
#include "view_print/viewer_window.h"

#include <QDir>
#include <QLineEdit>
#include <QRadioButton>


namespace {

void showError(const QString& text)
{
    platform::MessageDlg(text, platform::MsgDlgType::mtError, platform::mbOK, 0);
}

// The dialog, its checks and the run; the caller makes the browsing directory current again.
void askAndConvert(TForm1& form, const QString& browsing)
{
    TForm6& dialog = *Form6;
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
    platform::BusyScope busy(form);
    // A relative target is taken from the browsing directory, which is current here.
    try {
        platform::ChDir(dir);
        platform::ChDir(browsing);
    } catch (const std::exception&) {
        showError(QStringLiteral("Error Cannot Access Path ") + dir);
        return;
    }

    QStringList captions;
    QStringList paths;
    for (int i = 0; i < form.ListView1->itemCount(); ++i) {
        if (!form.ListView1->isSelected(i))
            continue;
        captions << form.ListView1->caption(i);
        paths << QDir(browsing).absoluteFilePath(form.ListView1->caption(i));
    }

    imaging::TPMultiImage& component = *OKBottomDlg->PMultiImage1;
    EncodeAhead::Settings settings;
    const ImageKind kind = form.catalogue().currentKind();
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
    EncodeAhead ahead(paths, settings, form.catalogue().decodeThreads);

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

void TForm1::Convert1Click()
{
    if (ListView1->selCount() == 0)
        return;
    // The kind being browsed is never offered: its files would be written over themselves.
    for (const TForm6::Target& t : TForm6::targets())
        (Form6->*t.radio)->setEnabled(t.kind != catalogue().currentKind());
    const QString browsing = platform::GetCurrentDir();
    Form6->Edit1->setText(browsing);

    // The chooser and the run both move the current directory.
    platform::returningTo(browsing, [&] { askAndConvert(*this, browsing); });
}
