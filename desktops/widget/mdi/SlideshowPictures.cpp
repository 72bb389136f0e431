#include "SlideshowPictures.h"

#include <QDomElement>
#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>

QSize SlideshowPictures::pictureLimit()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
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
