// The application object: title, help file and the help handler, the application hint and its
// handler, ProcessMessages, the screen cursor, and the general error report.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <exception>
#include <stdexcept>
#include <functional>
#include <utility>

class QAction;
class QMenu;
class QWidget;

namespace platform {

enum TCursor : int { crDefault = 0, crHourGlass = -11 };

// The help commands the program sends.
enum HelpCommandCode : unsigned {
    HELP_CONTENTS = 0x0003,    // the contents topic of the help file
    HELP_HELPONHELP = 0x0004,  // the built-in page on using the help window; needs no help file
    HELP_FINDER = 0x000B,      // the finder: contents, index and search of the help file
};

// What carries out a help command: the owner of the help window, the help file, the command and
// its data. Returns false for a command it does not know.
using HelpHandler = std::function<bool(QWidget* owner, const QString& helpFile, unsigned command, quintptr data)>;

class Application : public QObject {
    Q_OBJECT
public:
    // The one instance; created on first use, after the QApplication.
    static Application& instance();

    // Installs the event filter that follows the mouse and the menus for the hint.
    void Initialize();

    const QString& title() const { return title_; }
    void setTitle(const QString& title) { title_ = title; }
    const QString& helpFile() const { return helpFile_; }
    void setHelpFile(const QString& file) { helpFile_ = file; }
    // The main window, the owner of the help window; set by it when it is created.
    QWidget* mainForm() const;
    void setMainForm(QWidget* form);
    // The help engine, which the program installs at its start; the application object knows
    // no more of it than this.
    void setHelpHandler(HelpHandler handler) { helpHandler_ = std::move(handler); }
    // Passes a help command and its data, with the help file and the main window, to the help
    // handler. Returns at once; false when no handler is installed or it does not know the
    // command.
    bool HelpCommand(unsigned command, quintptr data);

    // The current hint; setting a different text calls the hint handler, the same text does not.
    const QString& hint() const { return hint_; }
    void setHint(const QString& text);
    void setOnHint(std::function<void()> handler) { onHint_ = std::move(handler); }

    // A control's hint is its statusTip; when empty, the nearest enclosing control's that has
    // one; the empty text when none has.
    static QString hintOf(const QWidget* widget);
    // What the idle processing does for the control under the mouse.
    void hintFromWidget(const QWidget* widget);
    // What an open menu does for its highlighted item (null when the menu closes).
    void hintFromMenuItem(const QAction* item);
    // Follows a menu's highlighted item for the hint. Every QMenu is tracked by itself the
    // first time it opens; calling this earlier does no harm.
    void trackMenu(QMenu* menu);

    // Handles pending events and returns.
    void ProcessMessages();

    // The general error report: a box titled with the application title, the error icon,
    // an OK button, the exception's text followed by a full stop.
    void ShowException(const std::exception& e);

    // While the hourglass is set the hint does not follow the mouse.
    void setScreenCursor(TCursor cursor);
    TCursor screenCursor() const { return cursor_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void menuItemHovered(QAction* item);
    void menuClosed();

private:
    Application() = default;
    QString title_;
    QString helpFile_;
    HelpHandler helpHandler_;
    QPointer<QWidget> mainForm_;
    QString hint_;
    std::function<void()> onHint_;
    TCursor cursor_ = crDefault;
    bool initialized_ = false;
};

inline Application& app() { return Application::instance(); }

// Runs f; an exception that escapes it ends in the general error report. Every handler runs
// through this, because no exception may cross Qt's event loop.
template <class F>
void guarded(F&& f)
{
    try {
        std::forward<F>(f)();
    } catch (const std::exception& e) {
        Application::instance().ShowException(e);
    } catch (...) {
        Application::instance().ShowException(std::runtime_error("Unknown error"));
    }
}

// Connects a signal to a handler that runs guarded.
template <class Sender, class Signal, class F>
QMetaObject::Connection bind(Sender* sender, Signal signal, QObject* context, F handler)
{
    return QObject::connect(sender, signal, context,
                            [handler = std::move(handler)](auto&&...) { guarded(handler); });
}

} // namespace platform
