// A main window over a scratch browsing directory holding small pictures, for the file
// commands' tests.
#pragma once

#include "support/mainwindow_fixture.h"

#include <QStringList>
#include <initializer_list>

class FileOpsFixture {
public:
    // Writes each name as a small bitmap of its own and builds the catalogue.
    explicit FileOpsFixture(std::initializer_list<const char*> names = {});
    // Empties the browsing directory by the bytes of its names, which Qt cannot all address.
    ~FileOpsFixture();

    TForm1& form() { return window_.form(); }
    testing_support::ScriptedModal& modal() { return window_.modal(); }
    // The browsing directory.
    QString dir() const { return dir_; }
    QString file(const QString& name) const { return dir() + u'/' + name; }
    QString file(const char* name) const { return file(QString::fromUtf8(name)); }
    // Makes a folder below the browsing directory and returns its path.
    QString makeDir(const QString& name) const;

    // A bitmap that only this name gets, so that every copy can be told from the others.
    static QByteArray picture(const QByteArray& name);
    QByteArray content(const char* name) const { return picture(name); }

    // Selects the catalogue items of these captions.
    void select(std::initializer_list<const char*> names);
    // The catalogue's captions in display order.
    QStringList captions();

private:
    testing_support::MainWindowFixture window_;
    QString dir_ = window_.start().path();
};
