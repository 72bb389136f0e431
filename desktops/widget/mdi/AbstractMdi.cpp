/*
 * Runs a desktop of freely placed widgets: it builds them from XML, lets the operator select,
 * move, copy, paste and distribute them, and writes the layout back as XML. placeWidget registers
 * a widget and connects its signals, and removeWidget takes it off the list that most operations
 * walk. Changes either start a short timer or save directly; a successful save can also add the
 * written text to undoList, from which undo() rebuilds the desktop. Until a widget is added,
 * dragged or resized, fitIntoView scales the recorded first places to the available room.
 */
#include "AbstractMdi.h"

#include "AbstractMdiWidget.h"
#include "MdiManager.h"
#include "MyMenu.h"
#include "lib/SafeFileWriter.h"
#include "lib/Tools.h"
#include "MySettings.h"
#include "SaveFailureNotice.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QDialog>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <climits>

namespace {

// Positions and sizes from files and the clipboard: nothing negative, nothing
// beyond what any screen could show.
constexpr int maxCoordinate = 20000;

int clampCoordinate(int v)
{
    return std::clamp(v, 0, maxCoordinate);
}

int clampSize(int v)
{
    // A negative size means "keep the default size" and stays negative.
    return v < 0 ? -1 : std::min(v, maxCoordinate);
}

} // namespace

AbstractMdi::AbstractMdi(MdiManager* manager, MdiType type)
    : QMdiArea(manager), mdiType(type), manager(manager)
{
    // Without a manager the name lists are not filled here; while they are empty, loadFromString
    // recognises no element and toXml writes none.
    if (manager) {
        widgetTypeNames = manager->widgetTypeNames;
        widgetXmlNames = manager->widgetXmlNames;
    }
    saveTimer = new QTimer(this);
    saveTimer->setSingleShot(true);
    // Starting a running timer restarts the wait, so a burst of changes ends in one save and one
    // undo step.
    saveTimer->setInterval(500);
    connect(saveTimer, &QTimer::timeout, this, [this] { slot_saveToFile(true); });
    // Holds the path for later saves. The file is opened only to read it in loadFromFile; writing
    // goes by name through SafeFileWriter.
    desktopFile = new QFile(this);
    rubberBand = new QRubberBand(QRubberBand::Rectangle, this);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &AbstractMdi::slot_contextMenu);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

AbstractMdi::~AbstractMdi()
{
    // Saving has to come first, while the widgets are still in the list and toXml can reach them.
    slot_saveToFile(false);
    // The widgets go with their sub-windows; none may call back into lists
    // that are being torn down.
    for (AbstractMdiWidget* w : std::as_const(widgets))
        w->disconnect(this);
    widgets.clear();
}

// A closing widget may be reported twice, by signal_closeEvent and later by destroyed.
// removeWidget ignores an object that is no longer in the list, so the second report does no harm.
void AbstractMdi::connectMdiWidgetSignals(AbstractMdiWidget* widget)
{
    connect(widget, &AbstractMdiWidget::signal_closeEvent, this, &AbstractMdi::slot_subWindowDestroyed);
    // Save requests go to the timer and not straight to saveToFile, so that several in a row are
    // merged.
    connect(widget, &AbstractMdiWidget::signal_requestSetupSave, saveTimer, qOverload<>(&QTimer::start));
    connect(widget, &AbstractMdiWidget::signal_clearSelection, this, &AbstractMdi::slot_clearSelection);
    connect(widget, &AbstractMdiWidget::signal_dragStart, this, &AbstractMdi::slot_widgetDragStart);
    connect(widget, &AbstractMdiWidget::signal_dragMove, this, &AbstractMdi::slot_widgetDragMove);
    connect(widget, &AbstractMdiWidget::signal_dragStop, this, &AbstractMdi::slot_widgetDragStop);
    connect(widget, &AbstractMdiWidget::signal_resizeStart, this, &AbstractMdi::slot_widgetResizeStart);
    connect(widget, &AbstractMdiWidget::signal_resizeMove, this, &AbstractMdi::slot_widgetResizeMove);
    connect(widget, &AbstractMdiWidget::signal_resizeStop, this, &AbstractMdi::slot_widgetResizeStop);
    // However a widget goes (closed, deleted with a channel, undo), the list
    // that the refresh walks never keeps it.
    connect(widget, &QObject::destroyed, this, &AbstractMdi::removeWidget);
}

// Registers the widget, wraps it in a sub-window that is deleted when closed, and positions it in
// viewport coordinates. A rectangle with a negative width or height, such as one made from
// QSize(), keeps the size the sub-window has by itself. The signals are connected last, so nothing
// emitted during this set-up reaches the desktop.
void AbstractMdi::placeWidget(AbstractMdiWidget* widget, int type, const QRect& rect)
{
    // The recorded first places do not include the new widget, so a later fit would move the
    // others and leave this one behind.
    stopFitting();
    widget->widgetType = type;
    widgets.append(widget);
    QMdiSubWindow* sub = addSubWindow(widget);
    widget->subWindow = sub;
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->show();
    sub->move(widget->gridPosition(rect.topLeft()));
    if (rect.width() >= 0 && rect.height() >= 0)
        sub->resize(rect.size());
    sub->setWindowFlags(Qt::FramelessWindowHint);
    // New window flags hide a widget.
    sub->show();
    connectMdiWidgetSignals(widget);
}

void AbstractMdi::removeWidget(QObject* widget)
{
    // Compared as QObject: the widget may be half destroyed already.
    qsizetype i = 0;
    while (i < widgets.size() && static_cast<QObject*>(widgets.at(i)) != widget)
        ++i;
    if (i == widgets.size())
        return;
    // If refreshPosition is 5 and index 2 goes, the next widget moves from 5 to 4 and the position
    // has to follow. Removing index 5 or a later one needs no correction.
    widgets.removeAt(i);
    // The refresh goes on with the widget that was next in line.
    if (quint32(i) < refreshPosition)
        --refreshPosition;
}

void AbstractMdi::loadFromFile(const QString& path)
{
    // The name is set even if opening fails, so a desktop without a readable file still has a
    // target for its first save.
    desktopFile->setFileName(path);
    if (!desktopFile->open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = desktopFile->readAll();
    desktopFile->close();
    // With false as second argument an empty file passes as an empty desktop; only content that is
    // not well-formed XML counts as a problem.
    const QString problem = problemOfDesktopText(bytes, false);
    if (!problem.isEmpty()) {
        // The next save would replace the only copy with an empty desktop:
        // keep it aside first, and write nothing if that fails. Only the
        // program's own files come here; an imported file is checked before.
        const QString kept = Tools::keepMalformedFile(path);
        if (kept.isEmpty())
            mayWrite = false;
        Tools::showError(tr("Desktop file %1 could not be read (%2). It was kept as %3.")
                             .arg(QFileInfo(path).fileName(), problem,
                                  kept.isEmpty() ? path : QFileInfo(kept).fileName()));
        return;
    }
    loadFromString(QString::fromUtf8(bytes));
}

// Returns an empty string when the text is usable, otherwise a reason to show to the operator.
// requireDesktop makes the test stricter: blank content and XML without a top-level "widgets"
// element are then refused too.
QString AbstractMdi::problemOfDesktopText(const QByteArray& bytes, bool requireDesktop)
{
    if (bytes.trimmed().isEmpty())
        return requireDesktop ? tr("the file is empty") : QString();
    QDomDocument doc;
    QString message;
    int line = 0;
    int column = 0;
    if (!doc.setContent(bytes, &message, &line, &column))
        return tr("line %1, column %2: %3").arg(line).arg(column).arg(message);
    if (requireDesktop) {
        for (QDomNode node = doc.firstChild(); !node.isNull(); node = node.nextSibling()) {
            if (node.nodeName() == QLatin1String("widgets"))
                return QString();
        }
        return tr("it holds no desktop (no \"widgets\" element)");
    }
    return QString();
}

// Adds the widgets in the text to those already present and clears nothing, which is why undo()
// closes the existing ones first. Elements whose tag is not in widgetXmlNames are skipped and
// therefore do not appear in the next save.
void AbstractMdi::loadFromString(const QString& text)
{
    QDomDocument doc;
    if (!doc.setContent(text))
        return;
    for (QDomNode node = doc.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.nodeName() != QLatin1String("widgets"))
            continue;
        const QDomElement root = node.toElement();
        if (root.hasAttribute(QStringLiteral("pixmapSrc")))
            setBackgroundImage(root.attribute(QStringLiteral("pixmapSrc")));
        // A single "locked" attribute sets both locks and wins over the separate ones; toXml
        // writes only the separate ones.
        if (root.hasAttribute(QStringLiteral("locked"))) {
            lockedClosing = lockedEditing = root.attribute(QStringLiteral("locked")).toInt() != 0;
        } else {
            lockedEditing = root.attribute(QStringLiteral("lockedEditing")).toInt() != 0;
            lockedClosing = root.attribute(QStringLiteral("lockedClosing")).toInt() != 0;
        }
        standalone = root.attribute(QStringLiteral("standalone")).toInt() != 0;
        if (standalone) {
            const int x = root.attribute(QStringLiteral("x")).toInt();
            const int y = root.attribute(QStringLiteral("y")).toInt();
            // A missing attribute reads as 0, so the lower bound of 1 keeps the window from having
            // no area. The position may be negative, as on a screen left of or above the primary
            // one.
            const int w = std::clamp(root.attribute(QStringLiteral("w")).toInt(), 1, maxCoordinate);
            const int h = std::clamp(root.attribute(QStringLiteral("h")).toInt(), 1, maxCoordinate);
            standaloneGeometry = QRect(std::clamp(x, -maxCoordinate, maxCoordinate),
                                       std::clamp(y, -maxCoordinate, maxCoordinate), w, h);
        }
        for (QDomNode child = root.firstChild(); !child.isNull(); child = child.nextSibling()) {
            if (!child.isElement())
                continue;
            const QDomElement e = child.toElement();
            // The index in this list is the widget's type number, and toXml uses the same index to
            // find the tag again, so the order of the list matters.
            const int type = int(widgetXmlNames.indexOf(e.tagName()));
            if (type < 0)
                continue;
            const int x = clampCoordinate(e.attribute(QStringLiteral("x")).toInt());
            const int y = clampCoordinate(e.attribute(QStringLiteral("y")).toInt());
            const int w = clampSize(e.attribute(QStringLiteral("w")).toInt());
            const int h = clampSize(e.attribute(QStringLiteral("h")).toInt());
            // One negative side is enough to drop both, which makes placeWidget keep the default
            // size.
            const QRect rect = (w < 0 || h < 0) ? QRect(QPoint(x, y), QSize()) : QRect(x, y, w, h);
            // Content coordinates: this desktop may be scrolled.
            const QPoint scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
            // With the desktop scrolled 100 px to the right, a stored x of 300 is placed at 200;
            // toXml adds the 100 again when it saves.
            AbstractMdiWidget* widget = addWidget(type, rect.translated(-scroll),
                                                  e.attribute(QStringLiteral("stayOnTop")).toInt() != 0);
            const QDomElement setup = e.firstChildElement(QStringLiteral("setup"));
            if (widget && !setup.isNull())
                widget->parseDomElement(&setup);
        }
    }
}

QString AbstractMdi::toXml() const
{
    QDomDocument doc;
    QDomElement root = doc.createElement(QStringLiteral("widgets"));
    doc.appendChild(root);
    // setBackgroundImage leaves the pixmap null for a picture it cannot read, so such a path is
    // not written.
    if (!backgroundPixmap.isNull())
        root.setAttribute(QStringLiteral("pixmapSrc"), backgroundPath);
    root.setAttribute(QStringLiteral("lockedEditing"), lockedEditing ? 1 : 0);
    root.setAttribute(QStringLiteral("lockedClosing"), lockedClosing ? 1 : 0);
    root.setAttribute(QStringLiteral("standalone"), standalone ? 1 : 0);
    if (standalone) {
        const QRect g = window()->geometry();
        root.setAttribute(QStringLiteral("x"), g.x());
        root.setAttribute(QStringLiteral("y"), g.y());
        root.setAttribute(QStringLiteral("w"), g.width());
        root.setAttribute(QStringLiteral("h"), g.height());
    }
    const int sx = horizontalScrollBar()->value();
    const int sy = verticalScrollBar()->value();
    // Creation order does not change when a window is raised, so an unchanged layout gives the
    // same element order, on which sameLayout relies.
    const QList<QMdiSubWindow*> subs = subWindowList(QMdiArea::CreationOrder);
    for (QMdiSubWindow* sub : subs) {
        // A widget that is closing may have left the list while its sub-window still exists; the
        // last test keeps it out of the file.
        auto* w = qobject_cast<AbstractMdiWidget*>(sub->widget());
        if (!w || w->widgetType < 0 || w->widgetType >= widgetXmlNames.size() || !widgets.contains(w))
            continue;
        QDomElement e = doc.createElement(widgetXmlNames.at(w->widgetType));
        e.setAttribute(QStringLiteral("x"), sub->x() + sx);
        e.setAttribute(QStringLiteral("y"), sub->y() + sy);
        e.setAttribute(QStringLiteral("w"), sub->width());
        e.setAttribute(QStringLiteral("h"), sub->height());
        e.setAttribute(QStringLiteral("stayOnTop"), (sub->windowFlags() & Qt::WindowStaysOnTopHint) ? 1 : 0);
        QDomElement setup = doc.createElement(QStringLiteral("setup"));
        e.appendChild(setup);
        w->writeToDomElement(&setup);
        root.appendChild(e);
    }
    return doc.toString(1);
}

// Writes the present layout and tells whether that worked. Nothing is written without a file name,
// or after a malformed file could not be set aside, because mayWrite is then false. An undo entry
// is added only after a successful write.
bool AbstractMdi::saveToFile(bool createUndo)
{
    if (!mayWrite || desktopFile->fileName().isEmpty())
        return false;
    const QString text = toXml();
    QString error;
    if (!SafeFileWriter::write(desktopFile->fileName(), text.toUtf8(), &error)) {
        qDebug().noquote() << "Error writing mdi.xml file" << desktopFile->fileName() << error;
        // Once while the saves keep failing: a desktop saves at every change;
        // at the end always, for the next start.
        if (!saveFailureShown || SaveFailureNotice::phase() == SaveFailureNotice::Phase::Ending) {
            saveFailureShown = true;
            SaveFailureNotice::report(tr("The desktop could not be saved to %1 (%2). The file keeps its previous content.")
                                 .arg(desktopFile->fileName(), error));
        }
        return false;
    }
    // Clearing the flag lets the next failure after a good save be reported again.
    saveFailureShown = false;
    if (createUndo)
        undoList.append(text);
    return true;
}

void AbstractMdi::slot_saveToFile(bool createUndo)
{
    saveToFile(createUndo);
}

// Turns a requested name into a file name without its extension that stays inside dir, or returns
// an empty string if it would not. The order of the steps matters: the test for a blank name, the
// length limit and the folder check all have to see the name after its characters were replaced.
QString AbstractMdi::safeFileName(const QString& requested, const QString& dir)
{
    QString name;
    name.reserve(requested.size());
    for (QChar c : requested)
        name.append((c.unicode() < 0x20 || c.unicode() == 0x7f) ? QChar('_') : c);
    Tools::replaceSpecialCharacters(name);
    // One replacement ends the loop, since the name then starts with an underscore: "..a" becomes
    // "_.a".
    while (name.startsWith(QLatin1Char('.')))
        name[0] = QLatin1Char('_');
    if (name.trimmed().isEmpty())
        name = QStringLiteral("desktop");
    // Whole characters only, so the file name stays valid UTF-8.
    while (name.toUtf8().size() > 200)
        name.chop(name.size() >= 2 && name.at(name.size() - 1).isLowSurrogate() ? 2 : 1);
    const QString folder = QDir(dir).absolutePath();
    const QString path = QDir(folder).absoluteFilePath(name + QStringLiteral(".xml"));
    // A path separator left in the name would put the file into another folder, so the parent of
    // the resulting path has to equal the cleaned folder.
    if (QFileInfo(path).absolutePath() != QDir::cleanPath(folder))
        return QString();
    return name;
}

// Points later saves at the new file and writes it at once. A refused name changes nothing, but if
// only the write fails, the new name stays in force although false is returned. The file under the
// previous name is left in place.
bool AbstractMdi::setNameInFolder(const QString& requested, const QString& dir)
{
    const QString safe = safeFileName(requested, dir);
    if (safe.isEmpty())
        return false;
    name = safe;
    desktopFile->setFileName(QDir(dir).absoluteFilePath(safe + QStringLiteral(".xml")));
    return saveToFile(false);
}

void AbstractMdi::setBackgroundImage(const QString& path)
{
    backgroundPath = path;
    if (path.isEmpty()) {
        backgroundPixmap = QPixmap();
    } else {
        QImage image(path);
        if (image.isNull()) {
            backgroundPixmap = QPixmap();
        } else {
            // This format stores one QRgb per pixel with colours not multiplied by alpha; both the
            // scan-line access and the blending below depend on that.
            image = image.convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < image.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb p = line[x];
                    const int a = qAlpha(p);
                    // Blends the colour onto white, so the stored picture is opaque: black with
                    // alpha 128 gives (0 * 128 + 255 * 127) / 255 = 127, a mid grey.
                    auto flat = [a](int c) { return (c * a + 255 * (255 - a)) / 255; };
                    line[x] = qRgba(flat(qRed(p)), flat(qGreen(p)), flat(qBlue(p)), 255);
                }
            }
            backgroundPixmap = QPixmap::fromImage(image);
        }
    }
    viewport()->update();
    // loadFromString calls this method too, so loading a desktop with a picture also schedules a
    // save.
    saveTimer->start();
}

// Saves at once and without an undo step. The flag is still part of the XML, so undo() brings back
// the value held in the text it loads.
void AbstractMdi::setLockedClosing(bool locked)
{
    lockedClosing = locked;
    slot_saveToFile(false);
}

void AbstractMdi::setLockedEditing(bool locked)
{
    lockedEditing = locked;
    slot_saveToFile(false);
}

void AbstractMdi::setStandalone(bool value)
{
    standalone = value;
    slot_saveToFile(false);
}

void AbstractMdi::closeAllWidgets()
{
    // Closing a widget can take it off the list through removeWidget, so the loop needs its own
    // copy.
    const QList<AbstractMdiWidget*> copy = widgets;
    for (auto it = copy.crbegin(); it != copy.crend(); ++it)
        (*it)->closeMdi();
}

void AbstractMdi::raiseDialog()
{
    if (auto* dialog = qobject_cast<QDialog*>(parentWidget()))
        dialog->raise();
}

// Records the present places as the reference for fitIntoView. It has to run after the last
// placeWidget call, because that call clears the record. A visible desktop is fitted as soon as
// the event loop runs again; a hidden one waits for showEvent.
void AbstractMdi::fitIntoViewOnFirstShow()
{
    unfitted.clear();
    for (QMdiSubWindow* sub : subWindowList())
        unfitted.append({sub, sub->geometry()});
    if (isVisible())
        QTimer::singleShot(0, this, &AbstractMdi::fitIntoView);
}

// Compares tag, position and size of the elements in order, as text; their settings, the
// background and the locks play no part. The result is false if either side cannot be parsed or
// the file holds no elements.
bool AbstractMdi::sameLayout(const QString& text, const QString& path)
{
    QFile file(path);
    QDomDocument reference;
    QDomDocument own;
    if (!file.open(QIODevice::ReadOnly) || !reference.setContent(&file) || !own.setContent(text))
        return false;
    const auto places = [](const QDomDocument& document) {
        QStringList list;
        for (QDomElement e = document.documentElement().firstChildElement(); !e.isNull();
             e = e.nextSiblingElement()) {
            list.append(QStringLiteral("%1 %2 %3 %4 %5")
                            .arg(e.tagName(), e.attribute(QStringLiteral("x")), e.attribute(QStringLiteral("y")),
                                 e.attribute(QStringLiteral("w")), e.attribute(QStringLiteral("h"))));
        }
        return list;
    };
    const QStringList expected = places(reference);
    return !expected.isEmpty() && places(own) == expected;
}

void AbstractMdi::showEvent(QShowEvent* event)
{
    QMdiArea::showEvent(event);
    // After the layouts have given the desktop its size.
    if (!unfitted.isEmpty())
        QTimer::singleShot(0, this, &AbstractMdi::fitIntoView);
}

void AbstractMdi::resizeEvent(QResizeEvent* event)
{
    QMdiArea::resizeEvent(event);
    // Several queued calls do no harm: a repeated fit into the same room finds the geometry
    // already right and saves nothing.
    if (!unfitted.isEmpty() && isVisible())
        QTimer::singleShot(0, this, &AbstractMdi::fitIntoView);
}

void AbstractMdi::fitIntoView()
{
    // The room without scroll bars, which go once everything fits. Until the
    // operator moves or sizes a widget, every new size of the desktop fits
    // the layout anew from its first places: the window takes its final size
    // only after the desktop was first shown.
    const QSize room = maximumViewportSize();
    // In a smaller room nothing is fitted, and the places stay recorded for a later resize.
    if (unfitted.isEmpty() || !isVisible() || room.width() < 200 || room.height() < 150)
        return;
    int right = 0;
    int bottom = 0;
    for (const auto& [sub, place] : std::as_const(unfitted)) {
        // QRect::right() is left plus width minus 1, so 1 is added to get the outer edge.
        right = std::max(right, place.right() + 1);
        bottom = std::max(bottom, place.bottom() + 1);
    }
    // The axes are scaled independently and never enlarged. Content 1000 px wide in a room of 800
    // gives 0.8, so a widget from 250 to 350 ends up from 200 to 280. At a scale of 1 the edges
    // still snap to the grid: 37 becomes 30.
    const double sx = right > room.width() ? double(room.width()) / right : 1.0;
    const double sy = bottom > room.height() ? double(room.height()) / bottom : 1.0;
    // Edges on the grid, rounded down: widgets that touched still touch and
    // the last edge stays inside the room.
    const auto edge = [](int value, double scale) { return int(std::floor(value * scale / 10.0)) * 10; };
    bool moved = false;
    for (const auto& [sub, place] : std::as_const(unfitted)) {
        // An entry without a sub-window is skipped here, but its place still counted for the
        // extent above, so the other widgets keep their scale when one is closed.
        if (!sub)
            continue;
        const int left = edge(place.x(), sx);
        const int top = edge(place.y(), sy);
        // Rounding can bring both edges of a small widget together, so each side keeps at least
        // one grid step.
        const QRect fitted(left, top, std::max(10, edge(place.right() + 1, sx) - left),
                           std::max(10, edge(place.bottom() + 1, sy) - top));
        if (sub->geometry() != fitted) {
            sub->setGeometry(fitted);
            moved = true;
        }
    }
    // No undo step is added, so undo() does not stop at a layout that only the fitting produced.
    if (moved)
        saveToFile(false);
}

void AbstractMdi::stopFitting()
{
    unfitted.clear();
}

// Rounds a value of 0 or more to the nearest multiple of 10, halves upwards: 14 gives 10 and 15
// gives 20.
int AbstractMdi::normalizeToGrid(int value)
{
    return (value + 5) / 10 * 10;
}

// Returns the rectangle around the selected widgets. Without a selection the starting limits
// remain and the result is inverted, with left at INT_MAX and right at INT_MIN; distribute()
// compares the edges before it computes a length from them.
QRect AbstractMdi::getSelectedWidgetsAreaForSpacing() const
{
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (AbstractMdiWidget* w : widgets) {
        if (!w->selected)
            continue;
        const QRect g = w->subWindow->geometry();
        left = std::min(left, g.left());
        top = std::min(top, g.top());
        right = std::max(right, g.right());
        bottom = std::max(bottom, g.bottom());
    }
    QRect r;
    r.setCoords(left, top, right, bottom);
    return r;
}

bool AbstractMdi::offersWidgetType(int type) const
{
    return type >= 0 && type < widgetTypeNames.size();
}

void AbstractMdi::mousePressEvent(QMouseEvent* event)
{
    // The rubber band is a child of this widget, while the event may carry a position relative to
    // the viewport, so the global position is mapped back.
    const QPoint pos = mapFromGlobal(event->globalPosition().toPoint());
    if (event->button() == Qt::LeftButton) {
        selectionOrigin = pos;
        rubberBand->setGeometry(QRect(pos, QSize()));
        rubberBand->show();
        // With Shift or Ctrl the old selection has to survive the press, because the release adds
        // to it or toggles it.
        if (!(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
            for (AbstractMdiWidget* w : std::as_const(widgets)) {
                w->selected = false;
                w->updateSelectionIndicator();
            }
        }
    } else if (event->button() == Qt::RightButton) {
        rubberBand->hide();
    }
}

void AbstractMdi::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPoint pos = mapFromGlobal(event->globalPosition().toPoint());
    QPalette palette = rubberBand->palette();
    // The colour shows which rule the release will apply: blue to the right selects widgets that
    // are fully enclosed, green to the left also those merely touched.
    palette.setBrush(QPalette::Highlight, QBrush(pos.x() >= selectionOrigin.x() ? Qt::blue : Qt::green));
    rubberBand->setPalette(palette);
    rubberBand->setGeometry(QRect(selectionOrigin, pos).normalized());
}

void AbstractMdi::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = mapFromGlobal(event->globalPosition().toPoint());
    const QRect band = rubberBand->geometry();
    // Right minus left is the width minus 1, so the band has to be wider and higher than 5 px.
    // Anything smaller counts as a click and leaves the selection as the press set it.
    if (rubberBand->isVisible() && band.right() - band.left() > 4 && band.bottom() - band.top() > 4) {
        const bool leftward = pos.x() < selectionOrigin.x();
        const bool shift = event->modifiers() & Qt::ShiftModifier;
        const bool ctrl = event->modifiers() & Qt::ControlModifier;
        const QList<QMdiSubWindow*> subs = subWindowList(QMdiArea::CreationOrder);
        for (QMdiSubWindow* sub : subs) {
            auto* w = qobject_cast<AbstractMdiWidget*>(sub->widget());
            if (!w)
                continue;
            const QRect g = sub->geometry();
            const bool pass = band.contains(g) || (leftward && band.intersects(g));
            // Shift adds the widgets that were hit and wins if Ctrl is held too; Ctrl toggles
            // them. Without either, the band alone decides and widgets outside it are deselected.
            if (shift) {
                if (pass)
                    w->selected = true;
            } else if (ctrl) {
                if (pass)
                    w->selected = !w->selected;
            } else {
                w->selected = pass;
            }
            w->updateSelectionIndicator();
        }
    }
    rubberBand->hide();
}

void AbstractMdi::slot_contextMenu(const QPoint& pos)
{
    if (lockedEditing)
        return;
    auto* menu = new MyMenu(this);
    // Undo and paste are always listed, disabled when they cannot act, so the
    // entries below them never move under the operator's finger.
    QAction* undoAction = menu->addAction(QIcon::fromTheme(QStringLiteral("edit-undo")), QStringLiteral("Undo"));
    // The newest entry stands for the present layout, so going back needs one before it.
    undoAction->setEnabled(undoList.size() >= 2);
    // The text is read once, before the menu opens, so what gets pasted is the text that enabled
    // the entry even if the clipboard changes meanwhile.
    const QString clip = QApplication::clipboard()->text();
    QAction* pasteAction = menu->addAction(QIcon::fromTheme(QStringLiteral("edit-paste")), tr("Paste widgets"));
    pasteAction->setEnabled(clipboardHoldsOwnWidgets(clip));
    QList<QAction*> newActions;
    for (int t = 0; t < widgetTypeNames.size(); ++t) {
        if (!offersWidgetType(t)) {
            // The placeholder keeps list index and type number equal, so indexOf(chosen) below
            // gives the type directly.
            newActions.append(nullptr);
            continue;
        }
        newActions.append(menu->addAction(tr("New ") + widgetTypeNames.at(t)));
    }
    QAction* chosen = MyMenu::execForOwner(menu, mapToGlobal(pos), MyMenu::Answer::byOperator);
    if (!chosen)
        return;
    if (chosen == undoAction) {
        undo();
    } else if (chosen == pasteAction) {
        pasteWidgets(clip, pos);
    } else {
        const int t = int(newActions.indexOf(chosen));
        if (t < 0)
            return;
        AbstractMdiWidget* w = addWidget(t, QRect(pos, QSize()), false);
        if (w)
            w->onCreateConfiguration();
        saveTimer->start();
    }
}

// Drops the entry for the present layout and takes out the one before it as well, because the save
// started at the end appends the restored layout again. With entries A, B and C, B is loaded and A
// remains; after the timer's save the list is A, B.
void AbstractMdi::undo()
{
    if (undoList.size() < 2)
        return;
    undoList.removeLast();
    closeAllWidgets();
    const QString previous = undoList.takeLast();
    loadFromString(previous);
    saveTimer->start();
}

// Judges the clipboard by its first element only, which is enough to enable the menu entry;
// pasteWidgets checks the type of each element again.
bool AbstractMdi::clipboardHoldsOwnWidgets(const QString& clipboardText) const
{
    QString text = clipboardText;
    text.remove(QLatin1Char('\n'));
    QDomDocument doc;
    if (!doc.setContent(text))
        return false;
    const QDomElement root = doc.firstChildElement(QStringLiteral("widgets"));
    if (root.isNull())
        return false;
    const QDomElement first = root.firstChildElement();
    // A missing attribute reads as 0 and would match a desktop type with that number, hence the
    // additional hasAttribute test.
    return !first.isNull() && first.tagName() == QLatin1String("widget")
        && first.attribute(QStringLiteral("mdiType")).toInt() == int(mdiType)
        && first.hasAttribute(QStringLiteral("mdiType"));
}

// Works in two passes: the first collects the elements of this desktop's type and finds their
// common top-left corner, the second creates the widgets relative to pos. The group thus keeps its
// inner arrangement: left edges at 100 and 250 pasted at x 40 land at 40 and 190.
void AbstractMdi::pasteWidgets(const QString& clipboardText, const QPoint& pos)
{
    QString text = clipboardText;
    text.remove(QLatin1Char('\n'));
    QDomDocument doc;
    if (!doc.setContent(text))
        return;
    // Copied command buttons start programs as those of a loaded desktop do:
    // the operator sees their commands first.
    if (manager && !manager->acceptDesktopCommands(text))
        return;
    const QDomElement root = doc.firstChildElement(QStringLiteral("widgets"));
    QList<QDomElement> elements;
    int minX = INT_MAX, minY = INT_MAX;
    for (QDomElement e = root.firstChildElement(QStringLiteral("widget")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("widget"))) {
        if (e.attribute(QStringLiteral("mdiType")).toInt() != int(mdiType))
            continue;
        elements.append(e);
        minX = std::min(minX, clampCoordinate(e.attribute(QStringLiteral("x")).toInt()));
        minY = std::min(minY, clampCoordinate(e.attribute(QStringLiteral("y")).toInt()));
    }
    for (QDomElement& e : elements) {
        const int left = clampCoordinate(e.attribute(QStringLiteral("x")).toInt()) - minX + pos.x();
        const int top = clampCoordinate(e.attribute(QStringLiteral("y")).toInt()) - minY + pos.y();
        const int w = std::clamp(e.attribute(QStringLiteral("w")).toInt(), 0, maxCoordinate);
        const int h = std::clamp(e.attribute(QStringLiteral("h")).toInt(), 0, maxCoordinate);
        // This has to go before parseDomElement reads the element, so that the copy does not
        // receive the printId of its source.
        e.removeAttribute(QStringLiteral("printId"));
        AbstractMdiWidget* widget = addWidget(e.attribute(QStringLiteral("widgetType")).toInt(), QRect(left, top, w, h),
                                              e.attribute(QStringLiteral("stayOnTop")).toInt() != 0);
        // The element itself is parsed here, whereas a saved desktop keeps a widget's settings in
        // a "setup" child.
        if (widget)
            widget->parseDomElement(&e);
    }
    // A single delayed save after the loop makes the whole paste one undo step.
    saveTimer->start();
}

// Works only as a slot: sender() is the widget that emitted the signal, and in a direct call it
// would be null and nothing would be removed.
void AbstractMdi::slot_subWindowDestroyed()
{
    removeWidget(sender());
    saveTimer->start();
}

// One widget reports the drag and the selected ones all receive it, so a group moves together. The
// first places are dropped here, or the next resize of the desktop would undo the operator's move.
void AbstractMdi::slot_widgetDragStart(QPoint startPos)
{
    stopFitting();
    for (AbstractMdiWidget* w : std::as_const(widgets))
        if (w->selected)
            w->dragStarted(startPos);
}

void AbstractMdi::slot_widgetDragMove(QPoint pos)
{
    for (AbstractMdiWidget* w : std::as_const(widgets))
        if (w->selected)
            w->dragMove(pos);
}

// The stop goes to the whole list and not just to the selection, so a widget deselected during the
// drag is told as well.
void AbstractMdi::slot_widgetDragStop()
{
    for (AbstractMdiWidget* w : std::as_const(widgets))
        w->dragStop();
}

void AbstractMdi::slot_widgetResizeStart(QPoint startPos, Qt::Edges edges)
{
    stopFitting();
    for (AbstractMdiWidget* w : std::as_const(widgets))
        if (w->selected)
            w->resizeStarted(startPos, edges);
}

void AbstractMdi::slot_widgetResizeMove(QPoint pos)
{
    for (AbstractMdiWidget* w : std::as_const(widgets))
        if (w->selected)
            w->resizeMove(pos);
}

// As with a drag, the stop reaches widgets that are no longer selected.
void AbstractMdi::slot_widgetResizeStop()
{
    for (AbstractMdiWidget* w : std::as_const(widgets))
        w->resizeStop();
}

void AbstractMdi::slot_distributeHorizontally()
{
    distribute(Qt::Horizontal);
}

void AbstractMdi::slot_distributeVertically()
{
    distribute(Qt::Vertical);
}

// Lays the selected widgets end to end over the area they occupy, each about one step long and
// stretched over the area's full extent in the other direction. They keep their order along the
// axis, and without a selection no widget is touched.
void AbstractMdi::distribute(Qt::Orientation orientation)
{
    const bool horizontal = orientation == Qt::Horizontal;
    const QRect area = getSelectedWidgetsAreaForSpacing();
    if (area.right() >= area.left() && area.bottom() >= area.top()) {
        QList<AbstractMdiWidget*> sel;
        for (AbstractMdiWidget* w : std::as_const(widgets))
            if (w->selected)
                sel.append(w);
        const auto start = [horizontal](const QRect& r) { return horizontal ? r.left() : r.top(); };
        // Stable sorting leaves widgets with the same start in list order, so the result does not
        // depend on chance.
        std::stable_sort(sel.begin(), sel.end(), [&start](AbstractMdiWidget* a, AbstractMdiWidget* b) {
            return start(a->subWindow->geometry()) < start(b->subWindow->geometry());
        });
        const int length = horizontal ? area.right() - area.left() + 1 : area.bottom() - area.top() + 1;
        // The area test above fails without a selection, so the divisor is at least 1. Three
        // widgets over 400 px give 133, rounded to a step of 130.
        const int step = normalizeToGrid(length / int(sel.size()));
        int at = start(area);
        for (AbstractMdiWidget* w : sel) {
            QRect r;
            if (horizontal) {
                r.setCoords(at, area.top(), at + step, area.bottom());
                // The next start comes from the rectangle that setGeometryChecked returns and not
                // from at + step, so a deviating result carries over to the widgets that follow.
                at = w->setGeometryChecked(r).right();
            } else {
                r.setCoords(area.left(), at, area.right(), at + step);
                at = w->setGeometryChecked(r).bottom();
            }
        }
    }
    saveTimer->start();
}

// Paints only what the sub-windows leave free: first the picture at the top-left corner, then
// white wherever the picture does not reach.
void AbstractMdi::paintBackground(QPainter* painter, const QRegion& exposed) const
{
    QRegion region = exposed;
    for (QMdiSubWindow* sub : subWindowList())
        region -= sub->geometry();
    painter->setClipRegion(region);
    if (!backgroundPixmap.isNull()) {
        painter->drawPixmap(0, 0, backgroundPixmap);
        region -= QRect(QPoint(0, 0), backgroundPixmap.size());
        // The clip has to shrink before the fill, which covers the whole bounding rectangle of the
        // remainder and would otherwise paint over the picture.
        painter->setClipRegion(region);
    }
    if (!region.isEmpty())
        painter->fillRect(region.boundingRect(), Qt::white);
}

// Builds the text that clipboardHoldsOwnWidgets and pasteWidgets read back. Without a selection it
// is an empty "widgets" element, which does not enable the paste entry.
void AbstractMdi::slot_copyWidgets()
{
    QString text = QStringLiteral("<widgets>\n");
    for (AbstractMdiWidget* w : std::as_const(widgets))
        if (w->selected)
            text += w->getWidgetXML();
    text += QStringLiteral("</widgets>");
    QApplication::clipboard()->setText(text);
}

void AbstractMdi::slot_closeSelectedWidgets()
{
    if (lockedEditing) {
        Tools::showInfo(tr("Desktop locked"));
        return;
    }
    // As in closeAllWidgets, a copy is walked because closing can shorten the list.
    const QList<AbstractMdiWidget*> copy = widgets;
    for (auto it = copy.crbegin(); it != copy.crend(); ++it)
        if ((*it)->selected)
            (*it)->closeMdi();
}

// The selected flag is assigned directly, so each widget's indicator has to be refreshed along
// with it.
void AbstractMdi::slot_clearSelection()
{
    for (AbstractMdiWidget* w : std::as_const(widgets)) {
        w->selected = false;
        w->updateSelectionIndicator();
    }
}
