// The catalogue's list view: large icons, arranged automatically, several items selectable,
// captions read-only, sorted by caption (locale-aware, case ignored) while SortType is stText.
#pragma once

#include <QListWidget>
#include <QString>

namespace platform {

class ImageList;

enum class SortType { stNone, stText };

class ListView : public QListWidget {
    Q_OBJECT
public:
    explicit ListView(QWidget* parent = nullptr);

    void setLargeImages(ImageList* images);
    ImageList* largeImages() const { return images_; }

    SortType sortType() const { return sortType_; }
    // stText sorts the present items at once; stNone leaves them where they are.
    void setSortType(SortType type);

    // Adds an item at the end, or at its place in caption order while sorting is on.
    // Costs O(log n) comparisons plus the insertion itself, whatever the count.
    void AddItem(const QString& caption, int imageIndex, int stateIndex = -1);
    // Removes every item and scrolls back to the start.
    void Clear();

    // Items by index in display order.
    int itemCount() const { return count(); }
    QString caption(int index) const;
    void setCaption(int index, const QString& caption);
    int imageIndex(int index) const;
    int stateIndex(int index) const;
    bool isSelected(int index) const;
    int selCount() const;
    int firstSelected() const;  // -1 when nothing is selected

private:
    void refreshIcons();
    void applyIconSize();
    ImageList* images_ = nullptr;
    SortType sortType_ = SortType::stText;
};

} // namespace platform
