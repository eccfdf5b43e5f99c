// A catalogue over bare widgets, browsing a scratch directory and loading into a thumbnail form's
// component, with a scripted modal seam: the build without the main window around it.
#pragma once

#include "catalogue/catalogue.h"
#include "platform/directory_list_box.h"
#include "platform/drive_combo_box.h"
#include "platform/image_list.h"
#include "platform/list_view.h"
#include "platform/status_bar.h"
#include "support/fixtures.h"
#include "support/scripted_modal.h"
#include "view_print/thumbnail_form.h"

#include <QLabel>
#include <QProgressBar>
#include <QWidget>

class CatalogueFixture {
public:
    CatalogueFixture();
    ~CatalogueFixture();

    // Builds the catalogue of kind, with the image list at the size the kind commands give it.
    void build(ImageKind kind = ImageKind::Bmp);
    // The thumbnail of the item with this caption; null when there is none.
    QImage thumbnailOf(const QString& caption) const;
    // The captions in display order.
    QStringList captions() const;

private:
    struct Application {
        Application();
    } application_;

public:
    testing_support::CacheHomeScope cache;
    testing_support::ScratchDir start;  // the browsing directory, current while the fixture lives
    testing_support::ScriptedModalScope modal;
    QWidget window;
    platform::DirectoryListBox directories{&window};
    platform::ImageList images{40, 40};
    platform::ListView list{&window};
    QProgressBar progress{&window};
    QLabel count{QStringLiteral("Label1"), &window};
    platform::StatusBar status{&window};
    TForm3 thumbnails{QSize(40, 40)};
    Catalogue catalogue{{&window, &directories, &list, &images, &progress, &count, &status}};
};
