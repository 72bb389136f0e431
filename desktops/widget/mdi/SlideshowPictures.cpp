/*
 * Loads the pictures of a slideshow, reads and writes their paths and swap time as XML, and shows
 * one picture after another in a label. The caller owns the path list, the pictures, the index and
 * the timer, and passes them in on each call. After configure() has changed the paths, the caller
 * has to load the pictures again and call step(), which also stops the timer when there is nothing
 * to swap.
 */
#include "SlideshowPictures.h"

#include "PathSaver.h"
#include "lib/DialogAnswerer.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDomElement>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("SlideshowPictures", text);
}

} // namespace

QSize SlideshowPictures::pictureLimit()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The size is taken in device pixels: 1280 x 720 at a ratio of 2 gives 2560 x 1440. Without a
    // screen the size is invalid, so it fails the next test and becomes 1920 x 1080.
    QSize size = screen ? screen->size() * screen->devicePixelRatio() : QSize();
    if (size.width() < 640 || size.height() < 480)
        size = QSize(1920, 1080);
    return size;
}

QPixmap SlideshowPictures::loadPicture(const QString& path, const QSize& limit)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // The reader scales while decoding, so a huge photo need not be kept at full size. A 4000 x
    // 3000 picture in 1920 x 1080 becomes 1440 x 1080; smaller ones are not enlarged.
    if (size.isValid() && limit.isValid() && (size.width() > limit.width() || size.height() > limit.height()))
        reader.setScaledSize(size.scaled(limit, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (image.isNull())
        return QPixmap();
    return QPixmap::fromImage(image);
}

QList<QPixmap> SlideshowPictures::loadAll(const QStringList& paths)
{
    const QSize limit = pictureLimit();
    QList<QPixmap> pictures;
    pictures.reserve(paths.size());
    // An unreadable file still adds a null pixmap, so pictures and paths keep the same indices and
    // step() can report the bad one.
    for (const QString& path : paths)
        pictures.append(loadPicture(path, limit));
    return pictures;
}

QStringList SlideshowPictures::parseImages(const QDomElement* setup, int minimumSwapMs, int* swapMs)
{
    QStringList paths;
    for (QDomElement child = setup->firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (child.tagName() == QLatin1String("image"))
            paths.append(child.attribute(QStringLiteral("src")));
    }
    bool ok = false;
    // A missing, malformed or too small time falls back to the minimum.
    const int swap = setup->attribute(QStringLiteral("swapTime")).toInt(&ok);
    *swapMs = ok && swap > minimumSwapMs ? swap : minimumSwapMs;
    return paths;
}

void SlideshowPictures::writeImages(QDomElement* setup, const QStringList& paths, int swapMs)
{
    QDomDocument doc = setup->ownerDocument();
    for (const QString& path : paths) {
        QDomElement image = doc.createElement(QStringLiteral("image"));
        image.setAttribute(QStringLiteral("src"), path);
        setup->appendChild(image);
    }
    setup->setAttribute(QStringLiteral("swapTime"), swapMs);
}

void SlideshowPictures::step(QLabel* label, const QList<QPixmap>& pictures, int* index, bool advance,
                             QTimer* swapTimer)
{
    if (pictures.isEmpty()) {
        label->setText(tr("Select images"));
    } else {
        // With 3 pictures, index 2 advances to 3 and wraps to 0. Without advance the same picture
        // is drawn again, for instance at a new label size.
        if (advance)
            ++*index;
        // Also when the list shrank below the index.
        if (*index >= pictures.size() || *index < 0)
            *index = 0;
        const QPixmap& picture = pictures.at(*index);
        if (picture.isNull())
            label->setText(tr("Invalid image"));
        else
            label->setPixmap(picture.scaled(label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    // One picture or none needs no swapping. configure() starts the timer whatever the count, so
    // this stop has to come after it.
    if (pictures.size() < 2)
        swapTimer->stop();
}

void SlideshowPictures::configure(QWidget* parent, QStringList* paths, QTimer* swapTimer)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(tr("Widget Configuration"));
    dialog.setMinimumSize(600, 400);
    auto* form = new QFormLayout(&dialog);
    form->setLabelAlignment(Qt::AlignRight);
    auto* add = new QPushButton(tr("Add images"), &dialog);
    auto* text = new QPlainTextEdit(&dialog);
    text->setPlainText(paths->join(QLatin1Char('\n')));
    auto* interval = new QDoubleSpinBox(&dialog);
    interval->setDecimals(1);
    // The longest interval a timer takes: the largest 32-bit number of milliseconds.
    interval->setRange(0.5, 2147483.647);
    interval->setSingleStep(0.1);
    interval->setSuffix(QStringLiteral("s"));
    interval->setValue(swapTimer->interval() / 1000.0);
    form->addRow(add);
    form->addRow(text);
    form->addRow(tr("Change image every"), interval);
    // The text box belongs to the dialog, which is also the connection's context, so the captured
    // pointer is valid whenever the slot runs.
    QObject::connect(add, &QPushButton::clicked, &dialog, [text] {
        const QStringList files = thePathSaver.getOpenFileNames(Path::openImage, tr("Select images"));
        if (!files.isEmpty())
            text->appendPlainText(files.join(QLatin1Char('\n')));
    });
    // The dialog's result is not looked at: the text and interval are taken over however it is
    // closed. Blank lines are dropped from the paths.
    DialogAnswerer::exec(&dialog);
    *paths = text->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    swapTimer->start(int(interval->value() * 1000.0));
}
