/*
 * Builds a column of maintenance buttons once a run model is given, and turns a click into a step
 * on that model whose outcome is then told. Repacking takes the longest path: a missing tool is
 * announced and installed first, then the question is asked, then the step runs. The disk cleanup
 * button does without the model and calls the registered opener.
 */
#include "DatabaseTools.h"

#include "DiskCleanupOpener.h"
#include "MySettings.h"
#include "RunListModel.h"
#include "lib/DialogAnswerer.h"
#include "lib/Tools.h"

#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The operator is told and asked here, between the model's steps: a box
// inside a step would run the event loop under its half-done work.
void repackRunFiles(RunListModel* model)
{
    // An empty notice means the tool is there, and the question follows at once.
    const QString missing = RunListModel::repackToolMissingNotice();
    if (!missing.isEmpty()) {
        Tools::showInfo(missing);
        // A failed installation tells its own outcome and ends here, before the operator is asked
        // about a repack that could not run.
        if (const StepOutcome installed = RunListModel::installRepackTool(); !installed) {
            installed.tell();
            return;
        }
    }
    QMessageBox question(QMessageBox::Question, RunListModel::repackQuestionTitle(), RunListModel::repackQuestion(),
                         QMessageBox::Yes | QMessageBox::No);
    if (DialogAnswerer::exec(&question) != QMessageBox::Yes)
        return;
    model->repackRunDataFiles().tell();
}

} // namespace

DatabaseTools::DatabaseTools(QWidget* parent)
    : QWidget(parent)
{
}

void DatabaseTools::setModel(RunListModel* model)
{
    // The layout doubles as the mark that the panel is built. A second call changes nothing, even
    // with another model: the buttons keep the first pointer, so that model must live as long as
    // they can be clicked.
    if (!model || layout())
        return;
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel(tr("Before using these tools, make a backup copy of all your files in") + QLatin1Char(' ')
                       + QDir::toNativeSeparators(theSettings.settingsDir.absolutePath()),
                   this));
    auto addButton = [this, layout](const QString& text, auto&& action) {
        auto* button = new QPushButton(text, this);
        connect(button, &QPushButton::clicked, this, action);
        layout->addWidget(button);
    };
    // Each tool's outcome is told once, after its work is done.
    addButton(tr("Remove run entries with missing data files"),
              [model] { model->removeEntriesWithoutFiles().tell(); });
    addButton(tr("Remove run data files without database entries"),
              [model] { model->removeFilesWithoutEntries().tell(); });
    addButton(tr("Repack run data files for less disk usage and faster access"),
              [model] { repackRunFiles(model); });
    addButton(tr("Recalculate all runs data"), [model] { model->recalculateAllRunsData().tell(); });
    addButton(tr("Disk cleanup tool"), [] { openRegisteredDiskCleanup(); });
    layout->addStretch(1);
}
