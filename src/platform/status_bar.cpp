#include "platform/status_bar.h"

#include <QHBoxLayout>
#include <QLabel>

namespace platform {

StatusBar::StatusBar(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    // No margin above and below: the panels of a 16-pixel bar then hold a whole line of the
    // 8-point font, underscores and descenders included.
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(2);
    layout->addStretch();  // keeps fixed panels at the left when no panel stretches
}

void StatusBar::addPanel(int width)
{
    auto* panel = new QLabel(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setTextFormat(Qt::PlainText);
    auto* box = static_cast<QHBoxLayout*>(layout());
    if (width >= 0) {
        panel->setFixedWidth(width);
        box->insertWidget(box->count() - 1, panel);
    } else {
        // A long text must not widen the window.
        panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        box->insertWidget(box->count() - 1, panel, 1);
    }
    panels_.push_back(panel);
}

QString StatusBar::panelText(int index) const
{
    return panels_.at(std::size_t(index))->text();
}

void StatusBar::setPanelText(int index, const QString& text)
{
    panels_.at(std::size_t(index))->setText(text);
}

void StatusBar::setPanelVisible(int index, bool visible)
{
    panels_.at(std::size_t(index))->setVisible(visible);
}

void StatusBar::repaintNow()
{
    repaint();
    for (QLabel* panel : panels_)
        panel->repaint();
}

} // namespace platform
