/*
 * Puts itself in front of the dialog answerer installed at construction: message boxes are
 * answered at once and their texts gathered until take() hands them over, while other dialogs pass
 * through.
 */
#include "MessageBoxCollector.h"

#include "lib/Tools.h"

#include <QCursor>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

// The old answerer is read before the body replaces it, so nested collectors must be destroyed in
// reverse order.
MessageBoxCollector::MessageBoxCollector() : previous(DialogAnswerer::installed())
{
    DialogAnswerer::install(this);
}

MessageBoxCollector::~MessageBoxCollector()
{
    DialogAnswerer::install(previous);
}

int MessageBoxCollector::answer(QDialog* dialog)
{
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        texts.append(box->text());
        if (!Tools::isInfoBox(box))
            errorSaid = true;
        // As if the operator had taken the box's default.
        if (QPushButton* button = box->defaultButton())
            return int(box->standardButton(button));
        // Reached when defaultButton() is null, whichever buttons the box has.
        return int(QMessageBox::Ok);
    }
    return previous ? previous->answer(dialog) : dialog->exec();
}

DialogAnswerer::FileAnswer MessageBoxCollector::answerFileDialog(QFileDialog* dialog)
{
    if (previous)
        return previous->answerFileDialog(dialog);
    FileAnswer reply;
    reply.result = dialog->exec();
    if (reply.result == QDialog::Accepted)
        reply.files = dialog->selectedFiles();
    return reply;
}

QAction* MessageBoxCollector::answerMenu(QMenu* menu)
{
    return previous ? previous->answerMenu(menu) : menu->exec(QCursor::pos());
}

QStringList MessageBoxCollector::take(bool* allInfo)
{
    QStringList taken;
    taken.swap(texts);
    // True also when no box came, so an empty list counts as all notices.
    if (allInfo)
        *allInfo = !errorSaid;
    errorSaid = false;
    return taken;
}
