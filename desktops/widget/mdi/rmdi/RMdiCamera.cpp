/*
 * Shows the newest picture of a registered camera source, scaled to the label, and can save the
 * current one to a file. One source pointer serves all widgets of this type and is not owned here.
 * refreshTick polls its timestamp and rescales when the frame or the label size changed. Access to
 * the source's pixmap is bracketed by its lock and unlock calls, and results needed later are
 * copied in between.
 */
#include "RMdiCamera.h"

#include "PictureLabel.h"
#include "CameraPictureSource.h"
#include "MyMenu.h"
#include "PathSaver.h"
#include "lib/DialogAnswerer.h"
#include "lib/Tools.h"

#include <QComboBox>
#include <QDialog>
#include <QDomElement>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
CameraPictureSource*& registeredSource()
{
    // Null until a source is registered, so users of the pointer test it first.
    static CameraPictureSource* source = nullptr;
    return source;
}
} // namespace

void RMdiCamera::setCameraSource(CameraPictureSource* source)
{
    registeredSource() = source;
}

CameraPictureSource* RMdiCamera::cameraSource()
{
    return registeredSource();
}

RMdiCamera::RMdiCamera(AbstractMdi* desktop)
    : AbstractRMdiWidget(desktop)
{
    label = PictureLabel::fill(this);

    configurationDialog = new QDialog(this);
    configurationDialog->setWindowTitle(tr("Widget Configuration"));
    auto* form = new QFormLayout(configurationDialog);
    form->setLabelAlignment(Qt::AlignRight);
    scalingMode = new QComboBox(configurationDialog);
    scalingMode->addItem(tr("Fast"));
    scalingMode->addItem(tr("Smooth (slow)"));
    form->addRow(tr("Picture scaling mode"), scalingMode);

    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAttribute(Qt::WA_TranslucentBackground, false);
    setMinimumSize(100, 40);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &RMdiCamera::slot_contextMenu);
}

Qt::TransformationMode RMdiCamera::transformationMode() const
{
    // Index 1 is the second entry of the combo box; the stored setting is this index, so the order
    // of the entries must stay.
    return scalingMode->currentIndex() == 1 ? Qt::SmoothTransformation : Qt::FastTransformation;
}

void RMdiCamera::configureWidget()
{
    // The choice is kept with the desktop's next save.
    DialogAnswerer::exec(configurationDialog);
}

void RMdiCamera::refreshTick(qint64)
{
    const int width = label->width();
    const int height = label->height();
    CameraPictureSource* camera = registeredSource();
    // Without a source the time is -1, which fails the test below, and the label keeps its last
    // picture.
    const qint64 t = camera ? camera->getImageTimestampAndRecreatePixmap() : -1;
    // Scaling is costly, so it runs for a newer frame or a changed label size. A label that grows
    // from 300 to 400 px is served again from the same frame.
    if (t > 0 && (t > lastFrameTime || width != lastWidth || height != lastHeight)) {
        const QPixmap& picture = camera->getPixmapAndLockMutex();
        if (!picture.isNull()) {
            // scaled() returns a pixmap of its own, so the label does not depend on the source
            // after the unlock. The aspect ratio is kept: 640 x 480 in a label of 400 x 240
            // becomes 320 x 240.
            label->setPixmap(picture.scaled(width, height, Qt::KeepAspectRatio, transformationMode()));
            ++scaleCount;
        }
        // Has to run for a null picture too, or the mutex would stay locked.
        camera->unlockPixmapMutex();
        // Set even if the picture was null, so that this frame is not tried again at the same
        // size.
        lastFrameTime = t;
    }
    lastWidth = width;
    lastHeight = height;
}

void RMdiCamera::slot_contextMenu(const QPoint& pos)
{
    // A selected widget shows the menu for the selection instead of its own.
    if (selected) {
        selectedContextMenu(mapToGlobal(pos));
        return;
    }
    auto* menu = new MyMenu(this);
    QAction* configure = menu->addAction(QIcon::fromTheme(QStringLiteral("preferences-system")), tr("Configure widget"));
    menu->addSeparator();
    QAction* save = menu->addAction(QIcon::fromTheme(QStringLiteral("image-x-generic")), tr("Save image"));
    menu->addSeparator();
    menu->addAction(copyAction);
    menu->addSeparator();
    menu->addAction(closeAction);
    QAction* chosen = MyMenu::execForOwner(menu, mapToGlobal(pos), MyMenu::Answer::byOperator);
    if (chosen == configure)
        configureWidget();
    else if (chosen == save)
        saveImage();
}

void RMdiCamera::saveImage()
{
    const QString file =
        thePathSaver.getSaveFileName(Paths::saveVideoFrame, QStringLiteral("Save as..."), QStringLiteral("image.jpg"));
    // An empty name means that no file was chosen. The picture is fetched after this, so the file
    // holds the frame current when the dialog closes, not when it opened.
    if (file.isEmpty())
        return;
    QImage image;
    if (CameraPictureSource* camera = registeredSource()) {
        const QPixmap& picture = camera->getPixmapAndLockMutex();
        if (!picture.isNull())
            image = picture.toImage();
        camera->unlockPixmapMutex();
    }
    if (image.isNull()) {
        Tools::showError(tr("Camera stream not available"));
        return;
    }
    // The file's suffix names the format, so image.jpg is written as JPEG.
    image.save(file, QFileInfo(file).suffix().toLatin1().constData());
}

void RMdiCamera::parseDomElement(const QDomElement* element)
{
    bool ok = false;
    const int mode = element->attribute(QStringLiteral("transformationMode")).toInt(&ok);
    // A missing, unreadable or unknown number selects the first entry, fast scaling; with two
    // entries, 2 or -1 becomes 0.
    scalingMode->setCurrentIndex(ok && mode >= 0 && mode < scalingMode->count() ? mode : 0);
}

void RMdiCamera::writeToDomElement(QDomElement* element)
{
    element->setAttribute(QStringLiteral("transformationMode"), scalingMode->currentIndex());
}
