/*
 * Builds a centred, framed label in a margin-free layout on the owner, which also becomes its
 * parent and so deletes it.
 */
#include "PictureLabel.h"

#include <QLabel>
#include <QVBoxLayout>

QLabel* PictureLabel::fill(QWidget* owner)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(owner);
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setFrameShape(QFrame::Box);
    label->setAutoFillBackground(true);
    QPalette pal = label->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::gray);
    label->setPalette(pal);
    label->setMinimumSize(1, 1);
    // A label's size hint follows its pixmap; ignoring the hint lets the layout shrink the label
    // below the picture it shows.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    layout->addWidget(label);
    return label;
}
