// START/STOP presses at the run controller: the second press of a double
// press is refused as one with the first, whoever presses, each source
// timed by its own clock; and what the stop tells waits while the hand is
// still on START/STOP, then comes once it has left.
#include "RecordingAnswerer.h"
#include "RunController.h"
#include "StartStopPress.h"

#include <QTest>
#include <QTimer>

namespace {

using By = StartStopPress::By;

// Turns the event loop until a zero timer set here has fired, so that work queued before the call
// gets its turn. Returns false if that takes longer than 10 s.
bool queuedWorkRan()
{
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    return QTest::qWaitFor([&ran] { return ran; }, 10000);
}

} // namespace

// The test data carries this list as a column, and addColumn() and QFETCH work only with types
// known to Qt's meta-type system.
Q_DECLARE_METATYPE(QList<StartStopPress>)

class TestStartStopPresses : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void secondPressOfADouble_data();
    void secondPressOfADouble();
    void noticesWaitForTheHand();
};

void TestStartStopPresses::secondPressOfADouble_data()
{
    // In steps of a tenth of the double-press interval (400 ms by default).
    QTest::addColumn<QList<StartStopPress>>("presses");
    QTest::addColumn<QList<bool>>("second");
    // 40 ms at the default interval. Stamps are multiples of it, so the rows keep their meaning if
    // the interval is changed; nothing here waits for real time.
    const qint64 t = RunController::doublePressIntervalMs() / 10;
    // A default press stands for the program itself and has no source or stamp to compare.
    const StartStopPress program{};
    const auto hand = [](qint64 at) { return StartStopPress{By::hand, 0, at}; };
    // answered says whether the client already had the reply to its previous press when it sent
    // this one.
    const auto remote = [](quintptr client, qint64 at, bool answered = false) {
        return StartStopPress{By::remote, client, at, answered};
    };
    const auto trigger = [](quintptr which, qint64 at) { return StartStopPress{By::trigger, which, at}; };

    // Four steps are 160 ms by default, inside the interval; the eleven steps of the next row are
    // 440 ms, just past it.
    QTest::newRow("a key pressed twice 150 ms apart") << QList{hand(0), hand(4 * t)} << QList{false, true};
    QTest::newRow("START a little past the interval after STOP") << QList{hand(0), hand(11 * t)}
                                                                  << QList{false, false};
    // The press at 8 steps is refused and does not start a new interval. The one at 12 is
    // therefore measured from 0, 480 ms by default, and taken, although it follows the refused one
    // by only 4 steps.
    QTest::newRow("a triple press is one: each later one against the first taken")
        << QList{hand(0), hand(4 * t), hand(8 * t), hand(12 * t)} << QList{false, true, true, false};
    // The difference is -990 steps, which a bare "less than the interval" would take for a double.
    QTest::newRow("a stamp from before the last press (a clock that wrapped) is no double")
        << QList{hand(1000 * t), hand(10 * t)} << QList{false, false};
    QTest::newRow("the hand and a remote client are two sources") << QList{hand(0), remote(1, 1 * t)}
                                                                   << QList{false, false};
    QTest::newRow("a client's line sent before the STOP's reply") << QList{remote(1, 0), remote(1, 2 * t)}
                                                                  << QList{false, true};
    // Closer together than in the row above, yet taken: a client that has seen the reply is asking
    // anew and not repeating itself.
    QTest::newRow("a client that had the STOP's reply asks again at once")
        << QList{remote(1, 0), remote(1, 1 * t, true)} << QList{false, false};
    QTest::newRow("two clients") << QList{remote(1, 0), remote(2, 1 * t)} << QList{false, false};
    QTest::newRow("a bouncing trigger") << QList{trigger(7, 0), trigger(7, 1 * t)} << QList{false, true};
    QTest::newRow("two triggers") << QList{trigger(7, 0), trigger(8, 1 * t)} << QList{false, false};
    QTest::newRow("the program's own START and STOP are never doubled") << QList{program, program, program}
                                                                         << QList{false, false, false};
    // The hand's second press comes 3 steps after its first, so it must be measured against that
    // one and not against the program's action between them.
    QTest::newRow("the program's action between two presses does not part them")
        << QList{hand(0), program, hand(3 * t)} << QList{false, false, true};
}

void TestStartStopPresses::secondPressOfADouble()
{
    QFETCH(QList<StartStopPress>, presses);
    QFETCH(QList<bool>, second);
    // No run thread: a START that is taken is refused for want of a run file,
    // so only the second press of a double says so.
    RunController controller(nullptr, nullptr);
    controller.setStartPossible(true);
    QList<bool> refusedAsSecond;
    for (const StartStopPress& press : std::as_const(presses)) {
        const RunController::Outcome outcome = controller.startStop(press);
        // No press may take effect, the accepted ones included, so the controller stays in the
        // same state for the whole row and only secondPress differs.
        QVERIFY(!outcome.done);
        refusedAsSecond.append(outcome.secondPress);
        if (outcome.secondPress)
            QVERIFY2(outcome.refusal.contains(QStringLiteral("double press")), qPrintable(outcome.refusal));
    }
    QCOMPARE(refusedAsSecond, second);
    // Gives anything the presses queued its turn while the controller still exists.
    QVERIFY(queuedWorkRan());
}

void TestStartStopPresses::noticesWaitForTheHand()
{
    RecordingAnswerer answerer;
    const auto texts = [&answerer] {
        QStringList told;
        for (const RecordingAnswerer::Shown& box : std::as_const(answerer.shown))
            told.append(box.text);
        return told;
    };
    RunController controller(nullptr, nullptr);
    bool handOn = true;
    RunController::Panel panel;
    // Captured by reference, so changing handOn later changes what the controller sees when it
    // asks.
    panel.handOnStartStop = [&handOn] { return handOn; };
    controller.setPanel(panel);
    const QString text = QStringLiteral("The run 2026-12-18_01-00-00.h5 stopped, but its row is not stored.");
    controller.tellAfterStep(text);
    QVERIFY(queuedWorkRan());
    // A second round also catches a notice that puts itself back in the queue during the first.
    QVERIFY(queuedWorkRan());
    QCOMPARE(texts(), QStringList());
    // Lowered before the controller is told, so that it gets the same answer if it asks the panel
    // again.
    handOn = false;
    controller.handLeftStartStop();
    // Compares the whole list, so the notice has to come exactly once and unchanged.
    QTRY_COMPARE_WITH_TIMEOUT(texts(), QStringList{text}, 10000);
}

QTEST_MAIN(TestStartStopPresses)
#include "tst_start_stop_presses.moc"
