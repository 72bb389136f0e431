#pragma once

class QLabel;
class QWidget;

// The picture area of the RUN picture widgets (image slideshow, camera): a
// framed white label filling `owner`, grey text, transparent for the mouse so
// the widget gets its menu. The label follows the widget's size and the
// picture is scaled to the label, never the reverse.
class PictureLabel
{
public:
    static QLabel* fill(QWidget* owner);
};
