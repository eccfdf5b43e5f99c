/*
 * Holds one table of viewer commands and reads it in two ways. A key press is looked up in it to
 * find a command, and a window's context menu is built from its captioned entries. Either way the
 * result is a ViewerCommand, which stepOf narrows to a catalogue step where it is one.
 */
#include "view_print/viewer_commands.h"

#include "platform/application.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

namespace view_print {

const std::vector<ViewerCommandInfo>& viewerCommands()
{
    using C = ViewerCommand;
    // Built on the first call and kept, so the returned reference stays valid. The first key of an
    // entry is the one the menu shows, so a captioned entry needs at least one key.
    static const std::vector<ViewerCommandInfo> table = {
        {C::Next, "&Next Image", {Qt::Key_Right, Qt::Key_PageDown, Qt::Key_Space}},
        {C::Previous, "&Previous Image", {Qt::Key_Left, Qt::Key_PageUp, Qt::Key_Backspace}},
        {C::First, "&First Image", {Qt::Key_Home}},
        {C::Last, "&Last Image", {Qt::Key_End}},
        {C::NextPage, "Next Pa&ge", {Qt::CTRL | Qt::Key_PageDown}},
        {C::PreviousPage, "Previous P&age", {Qt::CTRL | Qt::Key_PageUp}},
        {C::ZoomIn, "Zoom &In", {Qt::Key_Plus, Qt::Key_Equal}},
        {C::ZoomOut, "Zoom &Out", {Qt::Key_Minus}},
        {C::ActualSize, "&Actual Size", {Qt::Key_1}},
        {C::FitToWindow, "Fit To &Window", {Qt::Key_F}},
        {C::KeepZoom, "&Keep Zoom While Browsing", {Qt::Key_Z}},
        {C::PanLeft, nullptr, {Qt::CTRL | Qt::Key_Left}},
        {C::PanRight, nullptr, {Qt::CTRL | Qt::Key_Right}},
        {C::PanUp, nullptr, {Qt::CTRL | Qt::Key_Up, Qt::Key_Up}},
        {C::PanDown, nullptr, {Qt::CTRL | Qt::Key_Down, Qt::Key_Down}},
        {C::Close, "&Close", {Qt::Key_Escape}},
    };
    return table;
}

std::optional<ViewerCommand> commandForKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Ctrl+Shift+PageDown is thus looked up as Ctrl+PageDown and gives NextPage. Alt and Meta stay
    // in, so Alt+Right matches no entry instead of browsing.
    const Qt::KeyboardModifiers counted = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const QKeyCombination pressed(counted, Qt::Key(key));
    for (const ViewerCommandInfo& info : viewerCommands())
        for (const QKeySequence& sequence : info.keys)
            if (sequence[0] == pressed)
                return info.command;
    return std::nullopt;
}

std::optional<Step> stepOf(ViewerCommand command)
{
    switch (command) {
    case ViewerCommand::Next: return Step::Next;
    case ViewerCommand::Previous: return Step::Previous;
    case ViewerCommand::First: return Step::First;
    case ViewerCommand::Last: return Step::Last;
    default: return std::nullopt;
    }
}

QAction* addViewerMenu(QWidget& window, bool pages, std::function<void(ViewerCommand)> run)
{
    auto* menu = new QMenu(&window);
    QAction* keepZoom = nullptr;
    for (const ViewerCommandInfo& info : viewerCommands()) {
        if (!info.caption)
            continue;
        const bool pageCommand = info.command == ViewerCommand::NextPage || info.command == ViewerCommand::PreviousPage;
        if (pageCommand && !pages)
            continue;
        // A separator opens each group. Without pages, NextPage has been skipped above, and its
        // separator goes with it.
        if (info.command == ViewerCommand::NextPage || info.command == ViewerCommand::ZoomIn
            || info.command == ViewerCommand::Close)
            menu->addSeparator();
        // The key in the menu's shortcut column only: the window's own key handling runs it.
        QAction* action = menu->addAction(QString::fromUtf8(info.caption) + QLatin1Char('\t')
                                          + info.keys.front().toString(QKeySequence::NativeText));
        if (info.command == ViewerCommand::KeepZoom) {
            // Clicking the item flips its mark, but a key handled by the window does not, so the
            // caller gets the action to keep the mark in step.
            action->setCheckable(true);
            keepZoom = action;
        }
        platform::bind(action, &QAction::triggered, menu, [run, command = info.command] { run(command); });
    }
    window.setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu is the connection's context and the window's child, so the captured window
    // reference is not used after the window is gone.
    QObject::connect(&window, &QWidget::customContextMenuRequested, menu,
                     [menu, &window](const QPoint& at) { menu->popup(window.mapToGlobal(at)); });
    return keepZoom;
}

} // namespace view_print
