// The hidden form that holds the thumbnail component and a picture holder.
#pragma once

#include <QSize>
#include <QWidget>

namespace imaging {
class TPMultiImage;
class TImage;
}

class TForm3 : public QWidget {
    Q_OBJECT
public:
    // thumbSize: the thumbnail size in force, which the component takes.
    explicit TForm3(QSize thumbSize, QWidget* parent = nullptr);

    imaging::TPMultiImage* PMultiImage1;
    imaging::TImage* Image1;

    // Sizes the thumbnail component to the thumbnail size: its width, then its height.
    void FormCreate(QSize thumbSize);
};

extern TForm3* Form3;
