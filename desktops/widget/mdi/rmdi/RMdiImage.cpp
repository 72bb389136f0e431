#include "RMdiImage.h"

#include "PictureLabel.h"
#include "SlideshowPictures.h"

#include "PathSaver.h"
#include "lib/DialogAnswerer.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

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
    if (!isVisible())
        return;
    if (pictures.isEmpty()) {
        label->setText(tr("Select images"));
        return;
    }
    if (advance) {
        ++currentIndex;
        if (currentIndex >= pictures.size())
            currentIndex = 0;
    }
    if (currentIndex >= pictures.size())
        currentIndex = 0;
    const QPixmap& picture = pictures.at(currentIndex);
    if (picture.isNull())
        label->setText(tr("Invalid image"));
    else
        label->setPixmap(picture.scaled(label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    if (imagePaths.size() < 2)
        swapTimer->stop();
}

void RMdiImage::resizeEvent(QResizeEvent* event)
{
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
    QDialog dialog(this);
    dialog.setWindowTitle(tr("Widget Configuration"));
    dialog.setMinimumSize(600, 400);
    auto* form = new QFormLayout(&dialog);
    form->setLabelAlignment(Qt::AlignRight);
    auto* add = new QPushButton(tr("Add images"), &dialog);
    auto* paths = new QTextEdit(&dialog);
    paths->setAcceptRichText(false);
    paths->setPlainText(imagePaths.join(QLatin1Char('\n')));
    auto* interval = new QDoubleSpinBox(&dialog);
    interval->setDecimals(1);
    interval->setRange(0.5, 2147483.647);
    interval->setSingleStep(0.1);
    interval->setSuffix(QStringLiteral("s"));
    interval->setValue(swapTimer->interval() / 1000.0);
    form->addRow(add);
    form->addRow(paths);
    form->addRow(tr("Change image every"), interval);
    connect(add, &QPushButton::clicked, &dialog, [paths] {
        const QList<QString> files = thePathSaver.getOpenFileNames(Paths::openImage, tr("Select images"));
        for (const QString& f : files)
            paths->append(f);
    });
    DialogAnswerer::exec(&dialog);
    imagePaths = paths->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    updatePixmaps();
    swapTimer->start(int(interval->value() * 1000.0));
    slot_swapTick(true);
    // The desktop keeps the new pictures only if it saves.
    emit signal_requestSetupSave();
}

void RMdiImage::parseDomElement(const QDomElement* element)
{
    int swap = 0;
    imagePaths = SlideshowPictures::parseImages(element, 500, &swap);
    updatePixmaps();
    swapTimer->start(swap);
    slot_swapTick(true);
}

void RMdiImage::writeToDomElement(QDomElement* element)
{
    SlideshowPictures::writeImages(element, imagePaths, swapTimer->interval());
}
