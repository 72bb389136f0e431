#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

class QWidget;
class RunController;
class RunWidget;

// START/STOP given while a window of what follows a stop (the analysis'
// calculator, a notice of the analysed run, the export's progress) holds
// the program: its modality would keep the key to itself and drop the click
// on the button unheard, and the operator's START would be lost without a
// word. Both are START/STOP's press: the run starts (the window then lets
// go of the main window, RunController and the main window see to that) or
// the operator is told why not. Other keys and clicks are the window's.
class FollowUpStartStop : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit FollowUpStartStop(RunWidget* panel);
    ~FollowUpStartStop() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    // A window of what follows a stop let go of its modality for a run
    // started under it: it stays such a window for START/STOP's key.
    static void markReleased(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The key goes to `receiver`, in a window of what follows a stop, over
    // the RUN tab.
    bool followUpWindowHasKey(const QObject* receiver) const;
    // One holds the main window (modal) over the RUN tab.
    bool followUpWindowModal() const;
    void press(qint64 stamp, const char* how, const QWidget* window);

    RunWidget* panel;
    qint64 lastClick = -1;
};
