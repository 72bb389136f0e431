#pragma once

#include "lib/DialogAnswerer.h"

// Answers every modal box and writes what it showed to the debug log.
// Installed by main only under tests that ask for it (ZEMBO_TEST=1 and
// ZEMBO_ANSWER_DIALOGS=1), so an integration test of the real program can
// follow an error path to its end without a person closing the box.
//
// At once by default; with ZEMBO_ANSWER_DIALOGS_AFTER_MS=n the box is shown
// modally for n ms first, as a person would take to read it, so a test can
// send a command or a signal while it is open. A box closed meanwhile (the
// program closing it) answers what it was closed with.
class AutoDialogAnswerer : public DialogAnswerer
{
public:
    int answer(QDialog* dialog) override;
};
