#include "platform/directory_list_box.h"

#include "platform/application.h"
#include "platform/dirs.h"
#include "platform/drive_combo_box.h"
#include "platform/files.h"
#include "platform/folder_listing.h"

#include <QDir>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <utility>
#include <vector>

namespace platform {

namespace {

constexpr int kPathRole = Qt::UserRole + 1;
constexpr int kLevelRole = Qt::UserRole + 2;
constexpr int kIndentPerLevel = 10;

// Indents each row by its depth in the tree, as the path and its children are drawn.
class IndentDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem shifted(option);
        shifted.rect.setLeft(option.rect.left() + indent(index));
        QStyledItemDelegate::paint(painter, shifted, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return QStyledItemDelegate::sizeHint(option, index) + QSize(indent(index), 0);
    }

private:
    static int indent(const QModelIndex& index) { return index.data(kLevelRole).toInt() * kIndentPerLevel; }
};

QString normalised(const QString& dir)
{
    return QDir::cleanPath(QDir(dir).absolutePath());
}

// The folders in dir that are not hidden, links to folders among them, in the order of their
// names as the user's language sorts them, case ignored (as QDir sorts them). Through listFolder, so that on a share
// that gives no entry types the names are not stat'ed one after another.
QStringList visibleSubdirectories(const QString& dir)
{
    std::vector<ListedEntry> entries;
    listFolder(encodeFileName(AddBackslash(dir)), [](const char* name) { return name[0] != '.'; }, entries);
    // Each name with the key it is sorted by: in small letters, compared as the locale does.
    std::vector<std::pair<QString, QString>> keyed;
    for (const ListedEntry& entry : entries)
        if (entry.directory) {
            QString name = decodeFileName(entry.name);
            keyed.emplace_back(name.toLower(), std::move(name));
        }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return QString::localeAwareCompare(a.first, b.first) < 0; });
    QStringList names;
    names.reserve(qsizetype(keyed.size()));
    for (auto& k : keyed)
        names.append(std::move(k.second));
    return names;
}

} // namespace

DirectoryListBox::DirectoryListBox(QWidget* parent) : QListWidget(parent)
{
    setItemDelegate(new IndentDelegate(this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    directory_ = GetCurrentDir();
    Update();
    // Deferred: the move rebuilds the rows, and the view is still inside its own handling
    // of the item that was activated.
    connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        const QString path = item->data(kPathRole).toString();
        QMetaObject::invokeMethod(this, [this, path] { guarded([&] { setDirectory(path); }); },
                                  Qt::QueuedConnection);
    });
}

void DirectoryListBox::setDirectory(const QString& dir)
{
    const QString target = normalised(dir);
    if (target == directory_)
        return;
    ChDir(target);
    directory_ = GetCurrentDir();
    if (drives_)
        drives_->directoryMoved(directory_);
    Update();
    emit changed();
}

void DirectoryListBox::Update()
{
    clear();
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon, nullptr, this);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon, nullptr, this);
    const auto addRow = [&](const QString& text, const QString& path, int level, const QIcon& icon) {
        auto* row = new QListWidgetItem(icon, text);
        row->setData(kPathRole, path);
        row->setData(kLevelRole, level);
        addItem(row);
        return row;
    };

    // The path from the root down to the shown directory, one row per component.
    addRow(QStringLiteral("/"), QStringLiteral("/"), 0, open);
    const QStringList parts = directory_.split(u'/', Qt::SkipEmptyParts);
    QString path;
    int level = 0;
    for (const QString& part : parts) {
        path += u'/' + part;
        addRow(part, path, ++level, open);
    }
    setCurrentRow(count() - 1);

    const QDir here(directory_);
    for (const QString& child : visibleSubdirectories(directory_))
        addRow(child, here.filePath(child), level + 1, closed);
}

QString DirectoryListBox::pathOfRow(int row) const
{
    const QListWidgetItem* it = item(row);
    return it ? it->data(kPathRole).toString() : QString();
}

void DirectoryListBox::openRow(int row)
{
    const QString path = pathOfRow(row);
    if (!path.isEmpty())
        guarded([&] { setDirectory(path); });
}

} // namespace platform
