#include "fileops_fixture.h"

#include "platform/files.h"
#include "platform/list_view.h"

#include <QDir>
#include <QHash>

#include <cstdio>
#include <ftw.h>

using testing_support::bmp24;
using testing_support::solid;

FileOpsFixture::FileOpsFixture(std::initializer_list<const char*> names)
{
    for (const char* name : names)
        testing_support::writeFile(file(name), picture(name));
    window_.create();
    form().UpdateListbox();
}

FileOpsFixture::~FileOpsFixture()
{
    // Depth first, so folders are empty when their turn comes; links are removed, not followed.
    // Level 0, the folder itself, stays.
    const QByteArray root = platform::encodeFileName(dir_);
    ::nftw(root.constData(), [](const char* path, const struct stat*, int, FTW* ftw) {
        if (ftw->level > 0)
            ::remove(path);
        return 0;
    }, 16, FTW_DEPTH | FTW_PHYS);
}

QString FileOpsFixture::makeDir(const QString& name) const
{
    QDir(dir()).mkpath(name);
    return file(name);
}

QByteArray FileOpsFixture::picture(const QByteArray& name)
{
    // A hash of 10 gives 4 x 2 pixels: 1 + 10 % 7 and 1 + (10 >> 3) % 5.
    const size_t h = qHash(name);
    return bmp24(solid(1 + int(h % 7), 1 + int((h >> 3) % 5), QColor::fromRgb(QRgb(h & 0xffffff))));
}

void FileOpsFixture::select(std::initializer_list<const char*> names)
{
    platform::ListView* view = form().ListView1;
    for (const char* name : names)
        for (int i = 0; i < view->itemCount(); ++i)
            if (view->caption(i) == QString::fromUtf8(name))
                view->item(i)->setSelected(true);
}

QStringList FileOpsFixture::captions()
{
    QStringList out;
    for (int i = 0; i < form().ListView1->itemCount(); ++i)
        out << form().ListView1->caption(i);
    return out;
}
