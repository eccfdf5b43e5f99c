// A status bar of fixed-width text panels.
#pragma once

#include <QString>
#include <QWidget>
#include <vector>

class QLabel;

namespace platform {

class StatusBar : public QWidget {
    Q_OBJECT
public:
    explicit StatusBar(QWidget* parent = nullptr);

    // width -1: the panel takes the rest of the bar.
    void addPanel(int width);
    QString panelText(int index) const;
    void setPanelText(int index, const QString& text);
    // A hidden panel leaves its room to the panel that takes the rest.
    void setPanelVisible(int index, bool visible);
    // Repaints at once, for operations that process no events while they work.
    void repaintNow();

private:
    std::vector<QLabel*> panels_;
};

} // namespace platform
