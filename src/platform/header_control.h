// A header strip of sections whose dividers the user drags.
#pragma once

#include <QHeaderView>
#include <QString>

class QStandardItemModel;

namespace platform {

class HeaderControl : public QHeaderView {
    Q_OBJECT
public:
    explicit HeaderControl(QWidget* parent = nullptr);

    void addSection(const QString& text, int width);
    int sectionCount() const { return count(); }
    QString sectionText(int index) const;
    int sectionWidth(int index) const { return sectionSize(index); }
    // Sets a width as a drag would: sectionResize is emitted.
    void setSectionWidth(int index, int width) { resizeSection(index, width); }

signals:
    // OnSectionResize: a section has changed width.
    void sectionResize(int index);

private:
    QStandardItemModel* model_;
    bool adding_ = false;  // addSection's own sizing emits no sectionResize
};

} // namespace platform
