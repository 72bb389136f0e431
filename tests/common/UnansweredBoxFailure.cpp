#include "DialogAnswerer.h"

#include <QAction>
#include <QDialog>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

// Linked into every test program (tests/CMakeLists.txt): a box or menu that
// opens while the test has no answerer installed would wait for a person
// that is never there, and CTest would end the test only at its time-out,
// telling nothing of what opened. It fails the test at once instead, with the
// box's own text, and answers as cancelled so the test can go on to its end.
namespace {

class UnansweredBoxFailure : public DialogAnswerer
{
public:
    int answer(QDialog* dialog) override
    {
        QString shown = QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(dialog->metaObject()->className()),
                                                        dialog->windowTitle());
        if (const auto* box = qobject_cast<QMessageBox*>(dialog)) {
            shown += QStringLiteral(": ") + box->text();
            if (!box->informativeText().isEmpty())
                shown += QLatin1Char(' ') + box->informativeText();
        } else if (const auto* files = qobject_cast<QFileDialog*>(dialog)) {
            shown += QStringLiteral(" in ") + files->directory().path();
        }
        fail(shown);
        return QDialog::Rejected;
    }

    QAction* answerMenu(QMenu* menu) override
    {
        QStringList entries;
        for (const QAction* action : menu->actions()) {
            if (!action->isSeparator())
                entries << action->text();
        }
        fail(QStringLiteral("menu \"%1\": %2").arg(menu->title(), entries.join(QStringLiteral(", "))));
        return nullptr;
    }

private:
    static void fail(const QString& shown)
    {
        const QByteArray message = QStringLiteral("Opened with no answerer installed, so nobody could close it: %1")
                                       .arg(shown)
                                       .toLocal8Bit();
        // Outside a test function (a program built on the test helpers) there
        // is no test to fail: the program ends with the text.
        if (!QTest::currentTestFunction())
            qFatal("%s", message.constData());
        QTest::qFail(message.constData(), __FILE__, __LINE__);
    }
};

UnansweredBoxFailure g_unansweredBoxFailure;

void installUnansweredBoxFailure()
{
    DialogAnswerer::setUnansweredFallback(&g_unansweredBoxFailure);
}

} // namespace

Q_CONSTRUCTOR_FUNCTION(installUnansweredBoxFailure)
