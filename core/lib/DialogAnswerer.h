#pragma once

#include <QStringList>

class QAction;
class QDialog;
class QFileDialog;
class QMenu;
class QPoint;

// Every modal box and dialog of the program is run through DialogAnswerer::exec
// (file dialogs through execFileDialog). In the program nothing is installed and
// the dialog runs modally as usual; tests install an answerer that inspects the
// dialog and returns a result at once, so no test ever waits on a dialog.
class DialogAnswerer
{
public:
    virtual ~DialogAnswerer() = default;

    // Returns what exec() would have returned (a QDialog::DialogCode or a
    // QMessageBox::StandardButton).
    virtual int answer(QDialog* dialog) = 0;

    // What a file dialog returned: its result code and the files picked.
    struct FileAnswer {
        int result = 0;
        QStringList files;
    };
    // A file dialog's answer. The default asks answer() and takes the files
    // the dialog itself holds selected, so an answerer that only knows
    // answer() can still pick files with QFileDialog::selectFile.
    virtual FileAnswer answerFileDialog(QFileDialog* dialog);

    // A context menu's answer: the action chosen, or null for none. The
    // default chooses nothing.
    virtual QAction* answerMenu(QMenu* menu);

    // True for an answerer that keeps boxes' texts for its caller to tell
    // after a step: such a box is not shown yet, and the log says so.
    virtual bool keepsBoxes() const { return false; }

    // Installs the answerer (not owned); nullptr restores modal execution.
    static void install(DialogAnswerer* answerer);
    static DialogAnswerer* installed();

    // Answers in place of modal execution whenever no answerer is installed
    // (not owned; the program sets none). A test program sets one that fails
    // the test with the box's text: nobody is there to close a modal box, so
    // it would otherwise wait until CTest's time-out ends it.
    static void setUnansweredFallback(DialogAnswerer* fallback);

    // From the end of the program's close on (and at once on SIGTERM) nobody
    // is there to answer a box: each is logged and returns as cancelled
    // (QDialog::Rejected, no file, no menu entry) without showing.
    static void setProgramEnding(bool ending = true);
    static bool programEnding();

    // Runs the dialog modally, or hands it to the installed answerer.
    static int exec(QDialog* dialog);
    // Runs a file dialog modally, or hands it to the installed answerer.
    // Returns the chosen files; empty when the dialog was cancelled.
    static QStringList execFileDialog(QFileDialog* dialog);
    // Runs a menu at a global position, or hands it to the installed answerer.
    static QAction* execMenu(QMenu* menu, const QPoint& globalPos);
};
