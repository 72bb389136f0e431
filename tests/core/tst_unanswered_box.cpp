// A box that opens in a test program with no answerer installed fails that
// test at once, naming what opened, instead of waiting for a person until
// CTest ends the program at its time-out. The cases run in a child copy of
// this program, whose failures are the subject here.
#include "DialogAnswerer.h"
#include "RecordingAnswerer.h"
#include "Tools.h"

#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QProcess>
#include <QTest>

namespace {
const char* const kChildSwitch = "ZEMBO_UNANSWERED_BOX_CHILD";
}

// Each case opens something with nobody to answer it, then logs that it went on.
class UnansweredCases : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void messageBox()
    {
        Tools::showError(QStringLiteral("The MCU link stopped taking the dyno settings."));
        qInfo("went on after messageBox");
    }

    void messageBoxAfterTheAnswererWentAway()
    {
        {
            RecordingAnswerer answerer;
            Tools::showInfo(QStringLiteral("answered by the test"));
            QCOMPARE(answerer.shown.size(), 1);
        }
        Tools::showInfo(QStringLiteral("Nobody answers this one."));
        qInfo("went on after messageBoxAfterTheAnswererWentAway");
    }

    void fileDialog()
    {
        QFileDialog dialog(nullptr, QStringLiteral("Export run"), QDir::tempPath());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        QVERIFY(DialogAnswerer::execFileDialog(&dialog).isEmpty());
        qInfo("went on after fileDialog");
    }

    void menu()
    {
        QMenu menu(QStringLiteral("Run"));
        menu.addAction(QStringLiteral("Copy"));
        menu.addSeparator();
        menu.addAction(QStringLiteral("Delete"));
        QCOMPARE(DialogAnswerer::execMenu(&menu, QPoint(10, 10)), nullptr);
        qInfo("went on after menu");
    }
};

class TestUnansweredBox : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void eachFailsAtOnceWithWhatOpened()
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildSwitch), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        // No limit of ours: a box left waiting is what CTest's time-out ends.
        QVERIFY(child.waitForFinished(-1));
        const QString output = QString::fromLocal8Bit(child.readAll());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);

        const struct {
            const char* function;
            QString shown;
        } cases[] = {
            {"messageBox", QStringLiteral("QMessageBox \"Error\": The MCU link stopped taking the dyno settings.")},
            {"messageBoxAfterTheAnswererWentAway", QStringLiteral("QMessageBox \"Info\": Nobody answers this one.")},
            {"fileDialog", QStringLiteral("QFileDialog \"Export run\" in ")},
            {"menu", QStringLiteral("menu \"Run\": Copy, Delete")},
        };
        for (const auto& each : cases) {
            const QString failure = QStringLiteral("FAIL!  : UnansweredCases::%1() Opened with no answerer installed, "
                                                   "so nobody could close it: %2")
                                        .arg(QLatin1String(each.function), each.shown);
            QVERIFY2(output.contains(failure), qPrintable(each.function + QStringLiteral(":\n") + output));
            // Answered as cancelled: the case ran to its end.
            QVERIFY2(output.contains(QStringLiteral("went on after %1").arg(QLatin1String(each.function))),
                     qPrintable(output));
        }
        // Qt Test's exit code is the number of failed functions: only those.
        QCOMPARE(child.exitCode(), int(std::size(cases)));
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kChildSwitch)) {
        UnansweredCases cases;
        return QTest::qExec(&cases, argc, argv);
    }
    TestUnansweredBox test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_unanswered_box.moc"
