/*
 * Runs the message and channel dialogs modally and reports whether they were accepted. Both pass
 * through runWithShortcuts, which lends the trigger shortcuts to the dialog while it is open.
 */
#include "CanOutputsTableHelpers.h"

#include "CanOutputChannel.h"
#include "CanOutputChannelDialog.h"
#include "CanOutputMessageDialog.h"
#include "TriggerThread.h"
#include "lib/DialogAnswerer.h"

#include <QDialog>

namespace CanOutputsTableHelpers {

namespace {

int runWithShortcuts(QDialog* dialog)
{
    if (theTriggerThread)
        theTriggerThread->reparentShortcuts(dialog);
    const int result = DialogAnswerer::exec(dialog);
    // Has to happen before returning: the dialogs are locals of the callers and are destroyed soon
    // after, when the shortcuts must no longer belong to them.
    if (theTriggerThread)
        theTriggerThread->restoreDefaultShortcutsParent();
    return result;
}

} // namespace

bool runMessageDialog(CanOutputMessage* message, QWidget* parent, const std::function<void()>& preview)
{
    CanOutputMessageDialog dialog(parent, message);
    if (preview)
        QObject::connect(&dialog, &CanOutputMessageDialog::signal_updatePreview, &dialog, preview);
    return runWithShortcuts(&dialog) == QDialog::Accepted;
}

bool runChannelDialog(CanOutputMessage* message, int index, const std::function<void()>& preview,
                      CanOutputChannel** added)
{
    CanOutputChannelDialog dialog(nullptr, message, index);
    if (preview)
        QObject::connect(&dialog, &CanOutputChannelDialog::signal_updatePreview, &dialog, preview);
    const bool accepted = runWithShortcuts(&dialog) == QDialog::Accepted;
    // The copy outlives the dialog and belongs to the caller. On Cancel, or when an existing
    // signal is edited, `added` is left untouched.
    if (accepted && index < 0 && added)
        *added = new CanOutputChannel(*dialog.edited);
    return accepted;
}

} // namespace CanOutputsTableHelpers
