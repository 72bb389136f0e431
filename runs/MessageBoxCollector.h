#pragma once

#include "DialogAnswerer.h"

#include <QStringList>

// While one exists, message boxes are not shown one by one: their texts are
// kept, so that a pass over many runs (recalculation, usage profile) passes
// over a run that fails and reports every such run once, at its end, instead
// of stopping at a box per run. Other dialogs go where they went before (the
// answerer installed before, or modally). GUI thread only; the one installed
// before is installed again when it is destroyed.
class MessageBoxCollector : public DialogAnswerer
{
public:
    MessageBoxCollector();
    ~MessageBoxCollector() override;
    MessageBoxCollector(const MessageBoxCollector&) = delete;
    MessageBoxCollector& operator=(const MessageBoxCollector&) = delete;

    int answer(QDialog* dialog) override;
    FileAnswer answerFileDialog(QFileDialog* dialog) override;
    QAction* answerMenu(QMenu* menu) override;
    bool keepsBoxes() const override { return true; }

    // The texts of the boxes since the last call, in order; empties the list.
    // `allInfo`: every one of them was a notice, none an error.
    QStringList take(bool* allInfo = nullptr);

private:
    DialogAnswerer* previous = nullptr;
    QStringList texts;
    bool errorSaid = false;
};
