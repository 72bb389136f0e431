/*
 * Runs the disk cleanup as a modal dialog in three stages. A scan asks the run model for the files
 * matching each condition and stores them in the option boxes; the update slot merges the lists of
 * the ticked boxes into finalFileList and refreshes the summary; cleaning closes loaded runs and
 * hands that list to the model for deletion. Files being written are filtered out both at the scan
 * and again right before the deletion. A change in an option box leads back to the update slot, so
 * the merged list follows the ticks and values.
 */
#include "DiskCleanupTool.h"

#include "AnalyzeWidget.h"
#include "DiskCleanupOption.h"
#include "LoadedRunListModel.h"
#include "MySettings.h"
#include "OpenedRunsManager.h"
#include "RunController.h"
#include "RunFileLock.h"
#include "RunListModel.h"
#include "SpinBoxWithUnit.h"
#include "UI.h"
#include "lib/DialogAnswerer.h"

#include <QDebug>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStorageInfo>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

// Made without a parent: the DiskCleanupOption that receives the box adopts it. The range is set
// before the value, so the default is checked against the final limits.
SpinBoxWithUnit* valueBox(Quantity quantity, double defaultSI)
{
    auto* box = new SpinBoxWithUnit(nullptr, quantity);
    box->setDecimals(0);
    box->setRangeSI(0, std::numeric_limits<double>::infinity());
    box->setValueSI(defaultSI);
    return box;
}

// Integer division rounds down, so 1,048,575 bytes show as 0 MB.
QString megabytes(qint64 bytes)
{
    return QString::number(bytes / 1048576);
}

// The file of a run being recorded has no row yet: it is no orphan, and is
// never offered for deletion. Nor is one that another program on the same
// runs folder records (it holds the file's lock).
QStringList withoutFileInUse(QStringList names)
{
    // Empty when there is no controller; the comparisons below are then skipped and the lock test
    // alone decides.
    const QString inUse = theRunController ? theRunController->fileInUse() : QString();
    const QString name = QFileInfo(inUse).fileName();
    names.removeIf([&](const QString& entry) {
        const QString path = theSettings.runsDir.filePath(entry);
        if (RunFileLock::heldElsewhere(path)) {
            qDebug().noquote() << "Disk Cleanup Tool leaves a run file being written:" << path;
            return true;
        }
        // Either match keeps the file: the bare name also catches a run folder spelled in another
        // way, the absolute path catches an entry that names the file through a subfolder or a
        // full path.
        return !inUse.isEmpty()
               && (QFileInfo(entry).fileName() == name
                   || QFileInfo(path).absoluteFilePath() == QFileInfo(inUse).absoluteFilePath());
    });
    return names;
}

} // namespace

DiskCleanupTool::DiskCleanupTool(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Disk Cleanup Tool"));
    setMinimumWidth(600);
    auto* layout = new QVBoxLayout(this);
    scanButton = new QPushButton(tr("Scan"), this);
    connect(scanButton, &QPushButton::clicked, this, &DiskCleanupTool::slot_scan);
    layout->addWidget(scanButton);
    // The defaults are in SI units: 3 s here and 300 s, that is five minutes, for the longest run.
    minLength = new DiskCleanupOption(this, tr("Min length"), tr("Runs shorter than"), valueBox(Quantity::Time, 3));
    maxLength = new DiskCleanupOption(this, tr("Max length"), tr("Runs longer than"), valueBox(Quantity::Time, 300));
    // 10 km/h divided by 3.6 gives about 2.78 m/s.
    minRoadSpeed = new DiskCleanupOption(this, tr("Min road speed"), tr("Runs with top road speed lower than"),
                                         valueBox(Quantity::Speed, 10.0 / 3.6));
    // 1500 revolutions per minute times 2π, divided by 60, give about 157.1 rad/s.
    minEngineSpeed = new DiskCleanupOption(this, tr("Min engine speed"), tr("Runs with top engine speed lower than"),
                                           valueBox(Quantity::RotationalSpeed, 1500.0 * 2.0 * M_PI / 60.0));
    neverAnalyzed = new DiskCleanupOption(this, tr("Never analyzed"), tr("Runs never loaded to ANALYZE"), nullptr);
    notInDatabase =
        new DiskCleanupOption(this, tr("Not in database"), tr("Orphaned run files not referenced in database"), nullptr);
    // The six options are taller than a small screen: they scroll there, and
    // the window opens at their full height where the screen has room.
    auto* optionsArea = new QScrollArea(this);
    // Lets the inner widget follow the width of the dialog; without it the options would stay at
    // their own size inside the area.
    optionsArea->setWidgetResizable(true);
    optionsArea->setFrameShape(QFrame::NoFrame);
    auto* optionsBox = new QWidget(optionsArea);
    auto* optionsLayout = new QVBoxLayout(optionsBox);
    optionsLayout->setContentsMargins(0, 0, 0, 0);
    // options() returns the six member pointers, so it may be called only after all of them have
    // been created above.
    for (DiskCleanupOption* option : options())
        optionsLayout->addWidget(option);
    optionsArea->setWidget(optionsBox);
    layout->addWidget(optionsArea, 1);
    summary = new QLabel(this);
    layout->addWidget(summary);
    cleanButton = new QPushButton(tr("Clean"), this);
    // Stays disabled until an update finds at least one file to remove.
    cleanButton->setEnabled(false);
    connect(cleanButton, &QPushButton::clicked, this, &DiskCleanupTool::slot_clean);
    layout->addWidget(cleanButton);
    // Connected only now: building the options leaves the summary empty.
    for (DiskCleanupOption* option : options())
        connect(option, &DiskCleanupOption::signal_setupChanged, this, &DiskCleanupTool::slot_updateFinalFileList);
    // The dialog's hint counts the scroll area at its own modest height. Swapping that for the
    // full height of the options opens the window without scrolling: a hint of 500 with an area of
    // 200 and options of 420 gives 720.
    const QSize full = sizeHint();
    resize(full.width(), full.height() - optionsArea->sizeHint().height() + optionsBox->sizeHint().height());
    // Blocks until the dialog is closed, so it has to stay the last statement: what follows it
    // would run on a dialog already dismissed.
    DialogAnswerer::exec(this);
}

// The order here is the order on screen. A new condition must be added to this list as well, or it
// would be neither shown nor collected, nor reset after cleaning.
QList<DiskCleanupOption*> DiskCleanupTool::options() const
{
    return {minLength, maxLength, minRoadSpeed, minEngineSpeed, neverAnalyzed, notInDatabase};
}

// Bytes are added up before anyone converts them, so rounding happens once: three files of half a
// megabyte show as 1 MB, not 0. Names are taken relative to the runs folder; an absolute path
// passes through filePath() unchanged.
qint64 DiskCleanupTool::fileSpaceUsed(const QStringList& names)
{
    qint64 bytes = 0;
    for (const QString& name : names)
        bytes += QFileInfo(theSettings.runsDir.filePath(name)).size();
    return bytes;
}

void DiskCleanupTool::registerOpener()
{
    MySettings::setDiskCleanupOpener([] {
        // Not over a run that starts, runs or stops: its file is in use. The
        // storage check after its stop offers the tool again.
        QString why;
        // Without a controller no run can be in progress here, and the tool opens.
        if (theRunController && !theRunController->mayOpenDiskCleanup(&why)) {
            qDebug().noquote() << "Disk Cleanup Tool not opened:" << why;
            return;
        }
        // The constructor does the whole session, so this object is destroyed as soon as the
        // operator closes the dialog.
        DiskCleanupTool tool(nullptr);
    });
}

void DiskCleanupTool::slot_scan()
{
    if (!theRunListModel)
        return;
    // Each condition is scanned whether or not its box is ticked, so ticking one later needs no
    // new scan. The values are passed in SI units.
    minLength->setFiles(withoutFileInUse(theRunListModel->cleanup_lengthMin(minLength->getConditionValue())));
    maxLength->setFiles(withoutFileInUse(theRunListModel->cleanup_lengthMax(maxLength->getConditionValue())));
    minRoadSpeed->setFiles(withoutFileInUse(theRunListModel->cleanup_roadSpeed(minRoadSpeed->getConditionValue())));
    minEngineSpeed->setFiles(
        withoutFileInUse(theRunListModel->cleanup_engineSpeed(minEngineSpeed->getConditionValue())));
    neverAnalyzed->setFiles(withoutFileInUse(theRunListModel->cleanup_emptySelection()));
    notInDatabase->setFiles(withoutFileInUse(theRunListModel->cleanup_notInDatabase()));
    // setFiles() emits nothing, so the merged list and the summary are brought up to date here,
    // once for all six results.
    slot_updateFinalFileList();
}

void DiskCleanupTool::slot_updateFinalFileList()
{
    // Used for the folder totals in the summary only; the files to remove come from the options.
    const QStringList runFiles = RunListModel::listRunsFolder();
    finalFileList.clear();
    for (DiskCleanupOption* option : options())
        finalFileList += option->files();
    // One run can meet several conditions, such as being too short and never analysed. Without
    // this its size would be counted twice and its name passed twice to the deletion.
    finalFileList.removeDuplicates();
    QStorageInfo storage(theSettings.runsDir);
    storage.refresh();
    summary->setText(tr("Free disk space: ") + megabytes(storage.bytesAvailable()) + QStringLiteral(" MB\n") +
                     tr("Run file count: ") + QString::number(runFiles.size()) + QStringLiteral(" ( ") +
                     megabytes(fileSpaceUsed(runFiles)) + QStringLiteral(" MB )\n") + tr("Files to remove: ") +
                     QString::number(finalFileList.size()) + QStringLiteral(" ( ") +
                     megabytes(fileSpaceUsed(finalFileList)) + QStringLiteral(" MB )"));
    cleanButton->setEnabled(!finalFileList.isEmpty());
}

void DiskCleanupTool::slot_clean()
{
    // A run may have started since the scan (the tool stays open meanwhile).
    finalFileList = withoutFileInUse(finalFileList);
    // Files now in use may have been the whole list, and then no loaded run is closed for nothing.
    if (finalFileList.isEmpty())
        return;
    // Nothing to be deleted may still be held open.
    if (theUI && theUI->analyzeWidget && theUI->analyzeWidget->loadedRunListModel)
        theUI->analyzeWidget->loadedRunListModel->removeAllRuns();
    theOpenedRunsManager.closeAllRuns();
    if (!theRunListModel)
        return;
    const StepOutcome outcome = theRunListModel->clenup_removeFiles(finalFileList);
    // Cancelling keeps the scan results in the options, so Clean can be pressed again without
    // another scan. The runs closed above stay closed.
    if (outcome.kind == StepOutcome::Kind::cancelled)
        return;
    // Each reset emits signal_setupChanged and so rebuilds the merged list. After the last one it
    // is empty, the summary shows the new free space and the Clean button is disabled, all before
    // the outcome is told.
    for (DiskCleanupOption* option : options())
        option->cleaningPerformed();
    outcome.tell();
}
