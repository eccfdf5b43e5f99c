#include "view_print/viewer_window.h"

#include "imaging/codecs/colour_transform.h"
#include "imaging/multi_image.h"
#include "platform/application.h"
#include "platform/dialog_layout.h"
#include "platform/display_profile.h"
#include "platform/status_bar.h"
#include "platform/windowframe.h"

#include <QEvent>

TOKBottomDlg* OKBottomDlg = nullptr;

namespace {

constexpr int kStatusBarHeight = 16;

} // namespace

TOKBottomDlg::TOKBottomDlg(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("OKBottomDlg"));
    setWindowTitle(QStringLiteral("Image"));
    setFont(platform::programFont());
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    PMultiImage1 = new imaging::TPMultiImage(this);
    PMultiImage1->setObjectName(QStringLiteral("PMultiImage1"));
    PMultiImage1->setGeometry(0, 0, 483, 384);
    PMultiImage1->setFocusPolicy(Qt::NoFocus);
    PMultiImage1->setAutoSize(true);
    PMultiImage1->setCenter(true);
    PMultiImage1->Color = palette().color(QPalette::Button);
    PMultiImage1->ImageDither = true;
    PMultiImage1->ImageReadRes = imaging::lAutoMatic;
    PMultiImage1->ImageWriteRes = imaging::sAutoMatic;
    PMultiImage1->TifSaveCompress = imaging::sLZW;
    PMultiImage1->JPegSaveQuality = 25;
    PMultiImage1->JPegSaveSmooth = 0;
    PMultiImage1->PNGInterLaced = true;

    // Pictures are shown in the screen's own colours where it publishes a profile, and again
    // in the new ones when that changes.
    const auto followScreen = [this] {
        const QByteArray& published = platform::displayProfile().published();
        PMultiImage1->setShownProfile(imaging::codecs::displayProfile(
            {reinterpret_cast<const std::uint8_t*>(published.constData()), std::size_t(published.size())}));
    };
    followScreen();
    connect(&platform::displayProfile(), &platform::DisplayProfile::changed, this, followScreen);

    StatusBar1 = new platform::StatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->addPanel(-1);

    move(245, 108);
    resize(496, 435);
}

void TOKBottomDlg::FormActivate()
{
    platform::setOuterSize(*this, QSize(PMultiImage1->width() + 10, PMultiImage1->height() + 45));
}

void TOKBottomDlg::Show()
{
    // A window that is the active one already gets no activation to fit it by.
    const bool active = isVisible() && isActiveWindow();
    show();
    raise();
    activateWindow();
    if (active)
        FormActivate();
}

bool TOKBottomDlg::event(QEvent* e)
{
    if (e->type() == QEvent::Show && !shownBefore_) {
        // Sent before the window is mapped, so it appears in its place.
        shownBefore_ = true;
        platform::setOuterSize(*this, QSize(496, 435));
        platform::centreOnScreen(*this);
    }
    if (e->type() == QEvent::WindowActivate)
        platform::guarded([this] { FormActivate(); });
    return QWidget::event(e);
}

void TOKBottomDlg::resizeEvent(QResizeEvent* e)
{
    // Along the bottom edge, across the whole width, whatever the image makes of the window.
    StatusBar1->setGeometry(0, height() - kStatusBarHeight, width(), kStatusBarHeight);
    QWidget::resizeEvent(e);
}
