#pragma once

#include <QList>
#include <QPixmap>
#include <QSize>
#include <QStringList>

class QDomElement;
class QLabel;
class QTimer;
class QWidget;

// The pictures of a slideshow widget (RUN and ANALYZE "image"): decoded no
// larger than the screen, so a camera's 50-megapixel photo costs no more
// memory than a screenful; and their list in the widget's setup, one
// <image src="…"/> each, with the "swapTime" in milliseconds.
class SlideshowPictures
{
public:
    // The screen in device pixels; a full-HD screen when none is known or it
    // is implausibly small.
    static QSize pictureLimit();
    // The picture at `path`, turned upright and shrunk to fit `limit`; null
    // when it is missing or cannot be decoded.
    static QPixmap loadPicture(const QString& path, const QSize& limit);
    // Every picture of `paths`, in order (null where one is unreadable).
    static QList<QPixmap> loadAll(const QStringList& paths);

    // The pictures named in `setup`; `swapMs` gets the swap time, at least
    // `minimumSwapMs`.
    static QStringList parseImages(const QDomElement* setup, int minimumSwapMs, int* swapMs);
    static void writeImages(QDomElement* setup, const QStringList& paths, int swapMs);

    // One step of the show on `label`: the next picture (`advance`) or the
    // current one again, scaled to the label with its aspect ratio; "Invalid
    // image" for a picture that could not be read, "Select images" without
    // any. With fewer than two pictures `swapTimer` stops.
    static void step(QLabel* label, const QList<QPixmap>& pictures, int* index, bool advance, QTimer* swapTimer);
    // The configuration dialog (a child of `parent`): the paths one a line,
    // "Add images" and the interval. It has no buttons: however it is closed,
    // `paths` becomes its non-empty lines and `swapTimer` is started with
    // the interval.
    static void configure(QWidget* parent, QStringList* paths, QTimer* swapTimer);
};
