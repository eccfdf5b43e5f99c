/*
 * Sets a catalogue up over bare widgets and drives a build as a kind command would: kind first,
 * then the image size, then the rebuild.
 */
#include "catalogue_fixture.h"

#include "platform/application.h"

// Runs before the widgets are constructed, because application_ is declared above them and a
// QWidget needs an application.
CatalogueFixture::Application::Application()
{
    testing_support::ensureApplication();
}

CatalogueFixture::CatalogueFixture()
{
    list.setLargeImages(&images);
    status.addPanel(450);
    catalogue.setThumbnailComponent(thumbnails.PMultiImage1);
}

CatalogueFixture::~CatalogueFixture()
{
    // The cursor belongs to the application and would outlast the fixture.
    platform::app().setScreenCursor(platform::crDefault);
}

void CatalogueFixture::build(ImageKind kind)
{
    catalogue.setKind(kind);
    if (kind == ImageKind::Icon)
        catalogue.useIconSize();
    else
        catalogue.SetImageSize();
    catalogue.rebuild();
}

QImage CatalogueFixture::thumbnailOf(const QString& caption) const
{
    for (int i = 0; i < list.itemCount(); ++i)
        if (list.caption(i) == caption)
            return images.image(list.imageIndex(i));
    return {};
}

QStringList CatalogueFixture::captions() const
{
    return catalogue.captions();
}
