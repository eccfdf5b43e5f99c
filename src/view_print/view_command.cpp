// The view command: the first selected catalogue item at its own size in a viewer window.
#include "app/main_window.h"

#include "imaging/image.h"
#include "imaging/multi_image.h"
#include "platform/list_view.h"
#include "platform/messagedlg.h"
#include "platform/status_bar.h"
#include "view_print/metafile_viewer.h"
#include "view_print/viewer_window.h"

#include <QToolButton>

void TForm1::ViewButtonClick()
{
    if (ListView1->selCount() == 0)
        return;
    const QString name = ListView1->caption(ListView1->firstSelected());
    try {
        if (WmfButton->isChecked()) {
            Form7->Image1->loadFromFile(name);
            Form7->setWindowTitle(name);
            Form7->StatusBar1->setPanelText(0, name);
            Form7->show();
            Form7->raise();
            Form7->activateWindow();
        } else {
            OKBottomDlg->PMultiImage1->setImageName(name);
            OKBottomDlg->setWindowTitle(name);
            OKBottomDlg->StatusBar1->setPanelText(0, name);
            OKBottomDlg->Show();
        }
    } catch (const std::exception&) {
        platform::MessageDlg(QStringLiteral("Error Loading Image"), platform::MsgDlgType::mtError, platform::mbOK, 0);
    }
}
