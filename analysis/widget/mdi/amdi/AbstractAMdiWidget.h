#pragma once

#include "AbstractMdiWidget.h"

#include <QSize>
#include <QStringList>

#include <functional>

class LoadedRunListModel;
class MyMenu;
class QFrame;
class QItemSelectionModel;
class QTimer;
class QVBoxLayout;

// Base of every analysis widget: bound to the loaded-run list, rebuilt by a
// queued recalculation that runs only while the widget is visible, and
// addressed by report tags through its print id (unique per type across the
// ANALYZE desktops when the desktop assigns it). The setup element carries
// "printId"; everything else in it belongs to the subclass.
class AbstractAMdiWidget : public AbstractMdiWidget
{
    Q_OBJECT
public:
    explicit AbstractAMdiWidget(AbstractMdi* desktop);

    // The least size of a graph, colour map or table: the stock desktop
    // fitted to a 1024 x 600 screen gives its windows 180 px in height and
    // 250 px in width, and a widget kept larger than its window was cut
    // there (a graph's bottom axis title, a colour scale).
    static constexpr QSize leastSize{200, 150};

    virtual void recalculate() = 0;
    virtual void init(LoadedRunListModel* runs, QItemSelectionModel* selection);
    virtual QStringList listChannelKeys() = 0;
    virtual void parseDomElementChild(const QDomElement* setup) = 0;
    virtual void writeToDomElementChild(QDomElement* setup) = 0;

    void parseDomElement(const QDomElement* setup) override;
    void writeToDomElement(QDomElement* setup) override;
    void addPrintIdChangeAction(MyMenu* menu);
    // The entries every analysis widget's menu ends with: the print id,
    // "Copy widget", a separator and "Close widget".
    void addWidgetEntries(MyMenu* menu);
    // The keys and menu of a table inside the widget: Ctrl+C copies, a menu
    // request opens the desktop's selection menu while the widget is
    // selected, else the table's own. True when the event was used.
    bool handleTableEvent(QEvent* event, const std::function<void()>& copy,
                          const std::function<void(const QPoint&)>& menu);
    // The rows of the runs selected in the run table, each once.
    static QList<int> selectedRunRows(const LoadedRunListModel* runs, const QItemSelectionModel* selection);
    // Takes the files of the selected runs, sorted, into `files`; false when
    // they are the same runs as before (a new selection of them costs nothing).
    static bool takeSelectedRunFiles(const LoadedRunListModel* runs, const QItemSelectionModel* selection,
                                     QStringList* files);
    // Asks for a recalculation: one at the next pass of the event loop,
    // however often it was asked, or when the widget is next shown.
    void slot_queueRecalculation();
    void slot_maybeRecalculate();
    // Runs a pending recalculation now, shown or not: a report prints the
    // widgets of every desktop, also of those not on screen.
    void recalculateIfPending();

    int printId = 0;
    bool recalculationPending = false;
    // Recalculations run so far, and whether the widget was painted since the
    // last one: what shows that queued requests cost one pass, before the paint.
    int recalculationCount = 0;
    bool paintedSinceRecalculation = false;
    QTimer* recalculationTimer = nullptr;
    QFrame* contentFrame = nullptr;
    QVBoxLayout* contentLayout = nullptr;

public Q_SLOTS:
    void slot_changePrintId();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runRecalculation();
};
