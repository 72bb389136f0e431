/*
 * Shows a set of pictures in turn inside a desktop widget. One timer advances to the next picture,
 * the other redraws the current one after a resize, and both end in slot_swapTick(). The file
 * names are what is stored; the pixmaps are derived from them, so updatePixmaps() has to follow
 * each change of the names and precede the next tick.
 */
#include "AMdiImage.h"

#include "SlideshowPictures.h"

#include "DialogAnswerer.h"
#include "MyMenu.h"

#include <QContextMenuEvent>
#include <QDomDocument>
#include <QDomElement>
#include <QLabel>
#include <QTimer>

namespace {

constexpr int kMinimumSwapTime = 500;

} // namespace

AMdiImage::AMdiImage(AbstractMdi* desktop)
    : AbstractAMdiWidget(desktop)
{
    swapTimer = new QTimer(this);
    swapTimer->setInterval(2000);
    resizeTimer = new QTimer(this);
    resizeTimer->setSingleShot(true);
    label = new QLabel(contentFrame);
    label->setAlignment(Qt::AlignCenter);
    // Mouse events pass through the label to the widget beneath it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    contentLayout->addWidget(label);
    setMinimumSize(100, 40);
    connect(swapTimer, &QTimer::timeout, this, [this] { slot_swapTick(true); });
    connect(resizeTimer, &QTimer::timeout, this, [this] { slot_swapTick(false); });
    slot_swapTick(true);
}

void AMdiImage::onCreateConfiguration()
{
    slot_configureWidget();
}

// The pictures depend on no run or channel, so there is nothing to recompute.
void AMdiImage::recalculate()
{
}

QStringList AMdiImage::listChannelKeys()
{
    return {};
}

void AMdiImage::slot_swapTick()
{
    slot_swapTick(true);
}

void AMdiImage::slot_swapTick(bool incrementId)
{
    // While the widget is hidden, ticks are dropped and the current index stays where it is.
    if (isVisible())
        SlideshowPictures::step(label, pixmaps, &currentIndex, incrementId, swapTimer);
}

void AMdiImage::updatePixmaps()
{
    pixmaps = SlideshowPictures::loadAll(fileNames);
}

void AMdiImage::slot_configureWidget()
{
    SlideshowPictures::configure(this, &fileNames, swapTimer);
    updatePixmaps();
    slot_swapTick(true);
    // The desktop keeps the new pictures only if it saves.
    Q_EMIT signal_requestSetupSave();
}

void AMdiImage::resizeEvent(QResizeEvent* event)
{
    // Restarting the single-shot timer merges a burst of resizes: events at 0, 20 and 40 ms give
    // one redraw, at about 90 ms.
    resizeTimer->start(50);
    AbstractAMdiWidget::resizeEvent(event);
}

void AMdiImage::contextMenuEvent(QContextMenuEvent* event)
{
    if (selected) {
        selectedContextMenu(event->globalPos());
        return;
    }
    auto* menu = new MyMenu(this);
    QAction* configure = menu->addAction(QIcon::fromTheme(QStringLiteral("preferences-system")), tr("Configure widget"));
    if (copyAction)
        menu->addAction(copyAction);
    menu->addSeparator();
    if (closeAction)
        menu->addAction(closeAction);
    if (MyMenu::execForOwner(menu, event->globalPos(), MyMenu::Answer::byAnswerer) == configure)
        slot_configureWidget();
}

void AMdiImage::parseDomElementChild(const QDomElement* setup)
{
    int swapTime = 0;
    fileNames = SlideshowPictures::parseImages(setup, kMinimumSwapTime, &swapTime);
    updatePixmaps();
    swapTimer->start(swapTime);
    slot_swapTick(true);
}

void AMdiImage::writeToDomElementChild(QDomElement* setup)
{
    // The swap time has no field of its own; the timer's interval holds it between loading and
    // saving.
    SlideshowPictures::writeImages(setup, fileNames, swapTimer->interval());
}
