/*
 * Keeps a strip of titled sections in a private item model with no rows, and passes on width
 * changes except those made while adding a section.
 */
#include "platform/header_control.h"

#include <QStandardItemModel>

namespace platform {

HeaderControl::HeaderControl(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), model_(new QStandardItemModel(0, 0, this))
{
    setModel(model_);
    setSectionsClickable(false);
    setSectionsMovable(false);
    setStretchLastSection(false);
    setSectionResizeMode(QHeaderView::Interactive);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Otherwise the style's minimum would widen narrow sections.
    setMinimumSectionSize(0);
    connect(this, &QHeaderView::sectionResized, this, [this](int logical, int, int) {
        if (!adding_)
            emit sectionResize(logical);
    });
}

void HeaderControl::addSection(const QString& text, int width)
{
    // A section's first width is part of the layout, not a resize.
    adding_ = true;
    // The count before insertion is the new last index: 0 for the first section.
    const int index = model_->columnCount();
    model_->insertColumn(index);
    model_->setHorizontalHeaderItem(index, new QStandardItem(text));
    // sectionResized fires inside this call, so adding_ must stay set until it returns.
    resizeSection(index, width);
    adding_ = false;
}

QString HeaderControl::sectionText(int index) const
{
    // An index out of range gives an empty string.
    return model_->headerData(index, Qt::Horizontal).toString();
}

} // namespace platform
