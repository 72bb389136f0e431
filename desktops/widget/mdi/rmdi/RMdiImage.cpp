/*
 * Runs a slideshow on a label. The paths are the saved state and the pixmaps are loaded from them,
 * so updatePixmaps has to follow every change of the paths. Timer, resize, show and configuration
 * all end in slot_swapTick, which either advances or redraws the current picture.
 */
#include "RMdiImage.h"

#include "PictureLabel.h"
#include "SlideshowPictures.h"

#include <QDomDocument>
#include <QDomElement>
#include <QLabel>
#include <QTimer>

RMdiImage::RMdiImage(AbstractMdi* desktop)
    : AbstractRMdiWidget(desktop)
{
    label = PictureLabel::fill(this);

    swapTimer = new QTimer(this);
    swapTimer->setInterval(2000);
    connect(swapTimer, &QTimer::timeout, this, [this] { slot_swapTick(true); });
    rescaleTimer = new QTimer(this);
    rescaleTimer->setSingleShot(true);
    connect(rescaleTimer, &QTimer::timeout, this, [this] { slot_swapTick(false); });

    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setMinimumSize(100, 40);
    activateStandardMdiItemContextMenu(Menu_configureWidget);
    slot_swapTick(true);
    // Before the widget is first shown the step above is skipped.
    label->setText(tr("Select images"));
}

void RMdiImage::updatePixmaps()
{
    pictures = SlideshowPictures::loadAll(imagePaths);
}

void RMdiImage::slot_swapTick(bool advance)
{
    if (isVisible())
        SlideshowPictures::step(label, pictures, &currentIndex, advance, swapTimer);
}

void RMdiImage::resizeEvent(QResizeEvent* event)
{
    // Restarting the single-shot timer merges a burst of resize events: while they come less than
    // 50 ms apart, nothing is rescaled, and the picture is scaled once after the last.
    rescaleTimer->start(50);
    AbstractRMdiWidget::resizeEvent(event);
}

void RMdiImage::showEvent(QShowEvent* event)
{
    AbstractRMdiWidget::showEvent(event);
    slot_swapTick(false);
}

void RMdiImage::onCreateConfiguration()
{
    configureWidget();
}

void RMdiImage::configureWidget()
{
    SlideshowPictures::configure(this, &imagePaths, swapTimer);
    updatePixmaps();
    slot_swapTick(true);
    // The desktop keeps the new pictures only if it saves.
    emit signal_requestSetupSave();
}

void RMdiImage::parseDomElement(const QDomElement* element)
{
    int swap = 0;
    imagePaths = SlideshowPictures::parseImages(element, 500, &swap);
    updatePixmaps();
    // Starting with the loaded time also sets the interval that writeToDomElement later saves.
    swapTimer->start(swap);
    slot_swapTick(true);
}

void RMdiImage::writeToDomElement(QDomElement* element)
{
    SlideshowPictures::writeImages(element, imagePaths, swapTimer->interval());
}
