/*
 * Logs what a dialog says and answers it with 0, either at once or after a nested event loop has
 * shown it for a set delay.
 */
#include "AutoDialogAnswerer.h"

#include <QDebug>
#include <QDialog>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

int AutoDialogAnswerer::answer(QDialog* dialog)
{
    const auto* box = qobject_cast<QMessageBox*>(dialog);
    const QString what = box ? box->text() : QString::fromLatin1(dialog->metaObject()->className());
    const int delay = qEnvironmentVariableIntValue("ZEMBO_ANSWER_DIALOGS_AFTER_MS");
    if (delay > 0) {
        qDebug().noquote() << "Dialog shown, answered in" << delay << "ms:" << dialog->windowTitle() << "-" << what;
        const QPointer<QDialog> shown(dialog);
        QEventLoop loop;
        QObject::connect(dialog, &QDialog::finished, &loop, &QEventLoop::quit);
        // With the loop as context, a timer still pending when the dialog finishes first dies with
        // it.
        QTimer::singleShot(delay, &loop, &QEventLoop::quit);
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->show();
        loop.exec();
        // Events handled in the loop may have deleted the dialog, so the guarded pointer is
        // checked before any use.
        if (!shown)
            return 0;
        if (!dialog->isVisible()) {
            qDebug().noquote() << "Dialog closed before its answer:" << dialog->windowTitle();
            return dialog->result();
        }
        dialog->hide();
    }
    qDebug().noquote() << "Dialog answered automatically:" << dialog->windowTitle() << "-" << what;
    // Equals QDialog::Rejected and no standard message box button, so a caller's comparison with
    // Yes fails.
    return 0;
}
