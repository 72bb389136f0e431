// Runs whose queued recalculation could not read their file are told with the
// other notices that follow a step: one box at a time, whichever comes first,
// the texts unchanged and in the order they came.
#include "RunController.h"
#include "RunFileReadNotice.h"
#include "lib/DialogAnswerer.h"

#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace {

// Answers every box, the first one only after `reading` has run inside it:
// the operator reading it while the event loop goes on under it. Counts the
// boxes open at once.
class ReadingAnswerer : public DialogAnswerer
{
public:
    ReadingAnswerer() { DialogAnswerer::install(this); }
    ~ReadingAnswerer() override
    {
        if (DialogAnswerer::installed() == this)
            DialogAnswerer::install(nullptr);
    }
    int answer(QDialog* dialog) override
    {
        const auto* box = qobject_cast<QMessageBox*>(dialog);
        texts.append(box ? box->text() : QString());
        ++open;
        deepest = std::max(deepest, open);
        if (texts.size() == 1 && reading)
            reading();
        --open;
        return QMessageBox::Ok;
    }

    std::function<void()> reading;
    QStringList texts;
    int open = 0;
    int deepest = 0;
};

// A posted call queued after everything posted so far has run.
bool queuedWorkRan()
{
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    return QTest::qWaitFor([&ran] { return ran; }, 10000);
}

// Until the failures added have settled and gone where they are told (a
// bound, not a condition of the test: a failure may also wait for the box).
void waitForHandOver()
{
    if (!QTest::qWaitFor([] { return RunFileReadNotice::pending().isEmpty(); }, 10000))
        qDebug() << "Read failures still waiting while the box is open";
}

} // namespace

class TestRunFileReadNotice : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void oneBoxAtATime_data();
    void oneBoxAtATime();
};

void TestRunFileReadNotice::oneBoxAtATime_data()
{
    QTest::addColumn<QString>("order");
    QTest::newRow("read failure while a stop's notice is open") << QStringLiteral("failure under notice");
    QTest::newRow("stop's notice while a read failure is open") << QStringLiteral("notice under failure");
    QTest::newRow("second read failure while the first is open") << QStringLiteral("failure under failure");
    // Failures that settle apart while they wait are told in one box.
    QTest::newRow("two read failures apart while a stop's notice is open") << QStringLiteral("failures under notice");
}

void TestRunFileReadNotice::oneBoxAtATime()
{
    QFETCH(QString, order);
    const QString stop = QStringLiteral("The run 2026-12-16_05-00-00.h5 stopped, but its end could not be written.");
    const QString first =
        RunFileReadNotice::text(QStringLiteral("/runs/first.h5"), RunFileReadNotice::Reason::unreadable);
    const QString second =
        RunFileReadNotice::text(QStringLiteral("/runs/second.h5"), RunFileReadNotice::Reason::replaced);
    RunController controller(nullptr, nullptr);
    ReadingAnswerer answerer;
    QStringList expected;
    if (order == QStringLiteral("failure under notice")) {
        answerer.reading = [&] {
            RunFileReadNotice::add(first);
            waitForHandOver();
        };
        controller.tellAfterStep(stop);
        expected = QStringList{stop, first};
    } else if (order == QStringLiteral("notice under failure")) {
        answerer.reading = [&] {
            controller.tellAfterStep(stop);
            QVERIFY(queuedWorkRan());
        };
        RunFileReadNotice::add(first);
        expected = QStringList{first, stop};
    } else if (order == QStringLiteral("failures under notice")) {
        answerer.reading = [&] {
            RunFileReadNotice::add(first);
            waitForHandOver();
            RunFileReadNotice::add(second);
            waitForHandOver();
        };
        controller.tellAfterStep(stop);
        expected = QStringList{stop, RunFileReadNotice::joined({first, second})};
    } else {
        answerer.reading = [&] {
            RunFileReadNotice::add(second);
            waitForHandOver();
        };
        RunFileReadNotice::add(first);
        expected = QStringList{first, second};
    }
    QTRY_COMPARE_WITH_TIMEOUT(answerer.texts.size(), 2, 20000);
    QVERIFY(queuedWorkRan());
    QCOMPARE(answerer.texts, expected);
    QCOMPARE(answerer.deepest, 1);
    QVERIFY(RunFileReadNotice::pending().isEmpty());
}

QTEST_MAIN(TestRunFileReadNotice)
#include "tst_run_file_read_notice.moc"
