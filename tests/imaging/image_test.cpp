// The plain picture control: how AutoSize, Stretch and Center size it and place its picture.
#include "imaging/image.h"
#include "support/scripted_modal.h"

#include <QImage>
#include <gtest/gtest.h>

using imaging::TImage;

TEST(PictureControl, AutoSizeStretchAndCenterPlaceThePicture)
{
    testing_support::ensureApplication();
    struct Case {
        bool autoSize, stretch, center;
        QSize size;         // the control's size after the picture is set
        QRect picture;      // where the picture is drawn
    };
    const Case cases[] = {
        {false, false, false, {100, 60}, {0, 0, 20, 10}},
        {false, false, true, {100, 60}, {40, 25, 20, 10}},
        {false, true, false, {100, 60}, {0, 0, 100, 60}},
        {false, true, true, {100, 60}, {0, 0, 100, 60}},
        {true, false, false, {20, 10}, {0, 0, 20, 10}},
        {true, false, true, {20, 10}, {0, 0, 20, 10}},
        // Stretched, the picture fills whatever room the control is given (the metafile
        // viewer's control fills its window), so it does not size the control.
        {true, true, true, {100, 60}, {0, 0, 100, 60}},
    };
    QImage red(20, 10, QImage::Format_RGB32);
    red.fill(Qt::red);
    for (const Case& c : cases) {
        TImage control;
        control.resize(100, 60);
        control.AutoSize = c.autoSize;
        control.Stretch = c.stretch;
        control.Center = c.center;
        control.picture().setGraphic(std::make_unique<imaging::Bitmap>(red));
        control.pictureChanged();
        SCOPED_TRACE(testing::Message() << "autoSize " << c.autoSize << " stretch " << c.stretch << " center " << c.center);
        EXPECT_EQ(control.size(), c.size);
        const QImage shown = control.grab().toImage();
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if ((shown.pixel(x, y) == qRgb(255, 0, 0)) != c.picture.contains(x, y)) {
                    ADD_FAILURE() << "pixel " << x << ", " << y;
                    return;
                }
    }
}
