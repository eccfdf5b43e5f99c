#include "view_print/view_command.h"

#include "catalogue/catalogue.h"
#include "imaging/image.h"
#include "imaging/multi_image.h"
#include "platform/messagedlg.h"
#include "platform/status_bar.h"
#include "view_print/metafile_viewer.h"
#include "view_print/viewer_window.h"

namespace view_print {

void viewFirstSelected(const Catalogue& catalogue, TOKBottomDlg& viewer, TForm7& metafileViewer)
{
    const int first = catalogue.firstSelected();
    if (first < 0)
        return;
    const QString name = catalogue.caption(first);
    try {
        if (catalogue.currentKind() == ImageKind::Wmf) {
            metafileViewer.Image1->loadFromFile(name);
            metafileViewer.setWindowTitle(name);
            metafileViewer.StatusBar1->setPanelText(0, name);
            metafileViewer.show();
            metafileViewer.raise();
            metafileViewer.activateWindow();
        } else {
            viewer.PMultiImage1->setImageName(name);
            viewer.setWindowTitle(name);
            viewer.StatusBar1->setPanelText(0, name);
            viewer.Show();
        }
    } catch (const std::exception&) {
        platform::MessageDlg(QStringLiteral("Error Loading Image"), platform::MsgDlgType::mtError, platform::mbOK, 0);
    }
}

} // namespace view_print
