// What the two viewer windows do from the keyboard and their context menu: one table of the
// commands with their captions and keys, read by both the key handling and the menu.
#pragma once

#include <QKeySequence>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace view_print {

// A step through the catalogue from the picture shown.
enum class Step { Next, Previous, First, Last };

enum class ViewerCommand {
    Next,
    Previous,
    First,
    Last,
    NextPage,
    PreviousPage,
    ZoomIn,
    ZoomOut,
    ActualSize,
    FitToWindow,
    KeepZoom,
    PanLeft,
    PanRight,
    PanUp,
    PanDown,
    Close,
};

struct ViewerCommandInfo {
    ViewerCommand command;
    const char* caption;  // in the context menu; null for commands that only have keys
    std::vector<QKeySequence> keys;
};

// In the order of the context menu.
const std::vector<ViewerCommandInfo>& viewerCommands();

// The command of a key; Shift and the keypad do not count, so that "+" is one key whichever
// way it is typed.
std::optional<ViewerCommand> commandForKey(int key, Qt::KeyboardModifiers modifiers);

// The step of a browsing command; nothing for the others.
std::optional<Step> stepOf(ViewerCommand command);

// Gives window a context menu of the commands with a caption, each showing its first key, and
// returns the Keep Zoom item (checkable). Without pages the page commands are left out. Each
// item runs run, guarded.
QAction* addViewerMenu(QWidget& window, bool pages, std::function<void(ViewerCommand)> run);

} // namespace view_print
