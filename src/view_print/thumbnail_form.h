// The hidden form that holds the thumbnail component and a picture holder.
#pragma once

#include <QWidget>

namespace imaging {
class TPMultiImage;
class TImage;
}

class TForm3 : public QWidget {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);

    imaging::TPMultiImage* PMultiImage1;
    imaging::TImage* Image1;

    // Sizes the thumbnail component to the thumbnail size.
    void FormCreate();
};

extern TForm3* Form3;
