/*
 * Carries out help commands by choosing a document and handing it to the one help window of the
 * process. A command first gets the window, then the built-in pages or the file that locate finds,
 * and last calls one of the window's show methods, so a file that is missing or unreadable becomes
 * text in that same window. The window, its owner and the file read last are kept in one static
 * record without a lock, so calls belong on the GUI thread.
 */
#include "platform/help/engine.h"

#include "platform/help/using_help.h"
#include "platform/help/window.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#ifndef PICTAVO_DATA_SUBDIR
// A build may define either folder itself. Both must be string literals, because they are joined
// to other literals at compile time.
#define PICTAVO_DATA_SUBDIR "share/pictavo"
#endif
#ifndef PICTAVO_INSTALL_DATADIR
#define PICTAVO_INSTALL_DATADIR "/usr/local/share/pictavo"
#endif

namespace platform {

namespace {

struct Engine {
    // This turns null by itself when the window is deleted; the next command then makes a new
    // window, while doc is kept for reuse.
    QPointer<HelpWindow> window;
    QPointer<QWidget> owner;
    QMetaObject::Connection ownerGone;
    // The help file read last; read again when it has changed.
    QString path;
    qint64 size = -1;
    QDateTime modified;
    HelpDocumentPtr doc;
};

Engine& engine()
{
    static Engine the;
    return the;
}

HelpWindow& windowFor(QWidget* owner)
{
    Engine& e = engine();
    if (!e.window)
        e.window = new HelpWindow;
    // The connection tests false before the first command and after its sender has gone. The owner
    // pointer alone could not tell, since it is null both then and for a call without an owner.
    if (!e.ownerGone || e.owner != owner) {
        QObject::disconnect(e.ownerGone);
        e.owner = owner;
        // The window is no child of its owner, or a busy (disabled) main window would disable it.
        auto goes = [] { delete engine().window.data(); };
        if (owner)
            e.ownerGone = QObject::connect(owner, &QObject::destroyed, goes);
        else
            e.ownerGone = QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, goes);
    }
    return *e.window;
}

// The document of the first candidate that is there, or why there is none.
HelpDocumentPtr locate(const QString& helpFile, QString& heading, QStringList& details)
{
    heading = QStringLiteral("Help cannot be shown");
    if (helpFile.isEmpty()) {
        details << QStringLiteral("No help file has been named for this program.");
        return nullptr;
    }
    const QStringList candidates = helpFileCandidates(helpFile, QCoreApplication::applicationDirPath());
    for (const QString& path : candidates) {
        const QFileInfo info(path);
        if (!info.exists())
            continue;
        Engine& e = engine();
        // Returning the same pointer for an unchanged file matters to the window, which compares
        // documents by pointer and keeps its finder for an equal one.
        if (e.doc && e.path == path && e.size == info.size() && e.modified == info.lastModified())
            return e.doc;
        const HelpReadResult read = readHelpFile(path);
        // The first file that exists decides: an unreadable one is reported, and later candidates
        // are not tried.
        if (!read.document) {
            details << QStringLiteral("The help file %1 cannot be read.").arg(path) << read.error
                    << QStringLiteral("Installing Pictavo again puts a good copy of its help file in place.");
            return nullptr;
        }
        e.path = path;
        e.size = info.size();
        e.modified = info.lastModified();
        e.doc = read.document;
        return e.doc;
    }
    details << QStringLiteral("The help file %1 is not there. It was looked for in these places:").arg(helpFile);
    for (const QString& path : candidates)
        details << QStringLiteral("    %1").arg(path);
    details << QStringLiteral("Installing Pictavo again puts its help file in place; a copy of pictavo.hlp in the "
                              "folder Pictavo is started from is found as well.");
    return nullptr;
}

} // namespace

QStringList helpFileCandidates(const QString& helpFile, const QString& programFolder)
{
    QStringList candidates{QFileInfo(helpFile).absoluteFilePath()};
    if (helpFile.contains(u'/'))
        return candidates;
    const QDir program(programFolder);
    for (const QString& folder : {program.filePath(QStringLiteral("../" PICTAVO_DATA_SUBDIR)), programFolder,
                                  QStringLiteral(PICTAVO_INSTALL_DATADIR)}) {
        // An empty folder would mean the current directory, which the first candidate covers
        // already.
        if (folder.isEmpty())
            continue;
        // Cleaning resolves the "..", so a program in /opt/pictavo/bin gives
        // /opt/pictavo/share/pictavo, and the test below can recognise a place reached by two
        // spellings.
        const QString path = QDir::cleanPath(QDir(folder).absoluteFilePath(helpFile));
        if (!candidates.contains(path))
            candidates << path;
    }
    return candidates;
}

HelpWindow* helpWindow()
{
    return engine().window;
}

bool WinHelp(QWidget* owner, const QString& helpFile, unsigned command, quintptr)
{
    // Turned down before windowFor runs, so an unknown command neither makes a window nor changes
    // its owner.
    if (command != HELP_CONTENTS && command != HELP_FINDER && command != HELP_HELPONHELP)
        return false;
    HelpWindow& window = windowFor(owner);
    if (command == HELP_HELPONHELP) {
        window.showContents(helpOnHelp());
        return true;
    }
    QString heading;
    QStringList details;
    const HelpDocumentPtr doc = locate(helpFile, heading, details);
    if (!doc)
        window.showProblem(heading, details);
    else if (command == HELP_CONTENTS)
        window.showContents(doc);
    else
        window.showFinder(doc);
    return true;
}

} // namespace platform
