#include "platform/list_view.h"

#include "platform/image_list.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QItemSelectionModel>
#include <QLocale>
#include <QScrollBar>

#include <QStyledItemDelegate>

#include <algorithm>
#include <optional>

namespace platform {

namespace {

constexpr int kImageIndexRole = Qt::UserRole + 1;
constexpr int kStateIndexRole = Qt::UserRole + 2;

// Items take their whole grid cell, so that a caption has the cell's width to wrap in rather
// than the picture's.
class CellDelegate : public QStyledItemDelegate {
public:
    explicit CellDelegate(QListView* view) : QStyledItemDelegate(view), view_(view) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QSize grid = view_->gridSize();
        if (grid.isValid())
            return grid - QSize(4, 4);
        return QStyledItemDelegate::sizeHint(option, index);
    }

private:
    QListView* view_;
};

const QCollator& captionCollator()
{
    static const QCollator collator = [] {
        // The C locale has no collation rules (Qt then compares code units, case and all);
        // English uses the root order that every locale starts from.
        QLocale locale = QLocale::system();
        if (locale.language() == QLocale::C)
            locale = QLocale(QLocale::English, QLocale::UnitedStates);
        QCollator c(locale);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

// An item that knows its place in caption order. The sort key is made once per caption, so
// the comparisons of a sorted insertion cost no collation work.
class CatalogueItem : public QListWidgetItem {
public:
    CatalogueItem(const QString& caption, int imageIndex, int stateIndex)
        : QListWidgetItem(nullptr, QListWidgetItem::UserType), key_(captionCollator().sortKey(caption))
    {
        setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        QListWidgetItem::setData(Qt::DisplayRole, caption);
        QListWidgetItem::setData(kImageIndexRole, imageIndex);
        QListWidgetItem::setData(kStateIndexRole, stateIndex);
    }

    void setData(int role, const QVariant& value) override
    {
        // Before the base class: it tells a sorting view, which re-places the item at once.
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            key_ = captionCollator().sortKey(value.toString());
        QListWidgetItem::setData(role, value);
    }

    QVariant data(int role) const override
    {
        // The icon is looked up when painted, so it follows the image list as it changes.
        if (role == Qt::DecorationRole) {
            if (const auto* view = qobject_cast<const ListView*>(listWidget()))
                if (const ImageList* images = view->largeImages())
                    return images->icon(QListWidgetItem::data(kImageIndexRole).toInt());
            return {};
        }
        return QListWidgetItem::data(role);
    }

    bool operator<(const QListWidgetItem& other) const override
    {
        const auto* o = dynamic_cast<const CatalogueItem*>(&other);
        if (!o)
            return QListWidgetItem::operator<(other);
        if (const int c = key_.compare(o->key_); c != 0)
            return c < 0;
        const QString a = text();
        const QString b = other.text();
        if (const int c = QString::compare(a, b, Qt::CaseInsensitive); c != 0)
            return c < 0;
        return a < b;
    }

private:
    QCollatorSortKey key_;
};

} // namespace

ListView::ListView(QWidget* parent) : QListWidget(parent)
{
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setWordWrap(true);
    setTextElideMode(Qt::ElideRight);
    setItemDelegate(new CellDelegate(this));
    setSortingEnabled(sortType_ == SortType::stText);
}

void ListView::setLargeImages(ImageList* images)
{
    if (images_)
        disconnect(images_, nullptr, this, nullptr);
    images_ = images;
    if (images_) {
        applyIconSize();
        connect(images_, &ImageList::sizeChanged, this, [this] {
            applyIconSize();
            refreshIcons();
        });
        connect(images_, &QObject::destroyed, this, [this] { images_ = nullptr; });
    }
    refreshIcons();
}

void ListView::applyIconSize()
{
    const QSize icon(images_->width(), images_->height());
    setIconSize(icon);
    // A fixed cell wide enough for a file name of ordinary length under the picture, in up to
    // two lines, so that names are not cut to a few letters under small thumbnails.
    const int line = fontMetrics().height();
    setGridSize(QSize(std::max(icon.width() + 24, 84), icon.height() + 2 * line + 10));
}

void ListView::refreshIcons()
{
    // Icons are read from the image list when painted; a repaint shows the new ones.
    viewport()->update();
}

void ListView::setSortType(SortType type)
{
    sortType_ = type;
    setSortingEnabled(type == SortType::stText);
    if (type == SortType::stText)
        sortItems(Qt::AscendingOrder);
}

void ListView::AddItem(const QString& caption, int imageIndex, int stateIndex)
{
    // With sorting on, QListWidget places a new item by binary search over operator<.
    addItem(new CatalogueItem(caption, imageIndex, stateIndex));
}

void ListView::Clear()
{
    clear();
    // The scroll bars keep their place through a clear; the next items would open at the old
    // list's last row.
    scrollToTop();
    horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
}

QString ListView::caption(int index) const
{
    return item(index)->text();
}

void ListView::setCaption(int index, const QString& caption)
{
    item(index)->setText(caption);
}

int ListView::imageIndex(int index) const
{
    return item(index)->data(kImageIndexRole).toInt();
}

int ListView::stateIndex(int index) const
{
    return item(index)->data(kStateIndexRole).toInt();
}

bool ListView::isSelected(int index) const
{
    return item(index)->isSelected();
}

int ListView::selCount() const
{
    return int(selectionModel()->selectedIndexes().size());
}

int ListView::firstSelected() const
{
    int first = -1;
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        if (first < 0 || index.row() < first)
            first = index.row();
    return first;
}

} // namespace platform
