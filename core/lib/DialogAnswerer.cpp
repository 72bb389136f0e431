/*
 * Decides for each modal request whether it is cancelled, answered by an object or really shown.
 * The ending flag is tested first, then the installed answerer, then the fallback; with none of
 * them set, Qt runs the dialog or menu. The three settings are process-wide atomics, so one may be
 * changed while another thread reads it.
 */
#include "DialogAnswerer.h"

#include <QDebug>
#include <QDialog>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>

#include <atomic>

namespace {
std::atomic<DialogAnswerer*> g_answerer{nullptr};
std::atomic<bool> g_programEnding{false};
std::atomic<DialogAnswerer*> g_unansweredFallback{nullptr};

DialogAnswerer* answering()
{
    DialogAnswerer* answerer = g_answerer.load();
    return answerer ? answerer : g_unansweredFallback.load();
}

bool notShownAtEnd(QDialog* dialog)
{
    if (!g_programEnding.load())
        return false;
    // The cast gives null for a dialog that is no message box; the log then has only its title.
    const auto* box = qobject_cast<QMessageBox*>(dialog);
    qDebug().noquote() << "Not shown, the program is ending:" << dialog->windowTitle()
                       << (box ? box->text() : QString());
    return true;
}
} // namespace

void DialogAnswerer::setProgramEnding(bool ending)
{
    g_programEnding.store(ending);
}

bool DialogAnswerer::programEnding()
{
    return g_programEnding.load();
}

void DialogAnswerer::install(DialogAnswerer* answerer)
{
    // Only the pointer is stored, so an answerer has to be replaced or uninstalled before it is
    // destroyed.
    g_answerer.store(answerer);
}

DialogAnswerer* DialogAnswerer::installed()
{
    return g_answerer.load();
}

void DialogAnswerer::setUnansweredFallback(DialogAnswerer* fallback)
{
    g_unansweredFallback.store(fallback);
}

int DialogAnswerer::exec(QDialog* dialog)
{
    if (notShownAtEnd(dialog))
        return QDialog::Rejected;
    if (DialogAnswerer* answerer = answering())
        return answerer->answer(dialog);
    return dialog->exec();
}

DialogAnswerer::FileAnswer DialogAnswerer::answerFileDialog(QFileDialog* dialog)
{
    FileAnswer reply;
    reply.result = answer(dialog);
    // The selection is read only after acceptance, since a file dialog can hold one even when it
    // is cancelled.
    if (reply.result == QDialog::Accepted)
        reply.files = dialog->selectedFiles();
    return reply;
}

QStringList DialogAnswerer::execFileDialog(QFileDialog* dialog)
{
    if (notShownAtEnd(dialog))
        return QStringList();
    if (DialogAnswerer* answerer = answering()) {
        const FileAnswer reply = answerer->answerFileDialog(dialog);
        // An override of answerFileDialog may return files with a rejected result; dropping them
        // keeps an empty list as the sign of a cancel.
        return reply.result == QDialog::Accepted ? reply.files : QStringList();
    }
    if (dialog->exec() != QDialog::Accepted)
        return QStringList();
    return dialog->selectedFiles();
}

QAction* DialogAnswerer::answerMenu(QMenu*)
{
    return nullptr;
}

QAction* DialogAnswerer::execMenu(QMenu* menu, const QPoint& globalPos)
{
    if (g_programEnding.load())
        return nullptr;
    if (DialogAnswerer* answerer = answering())
        return answerer->answerMenu(menu);
    return menu->exec(globalPos);
}
