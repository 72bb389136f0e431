/*
 * Keeps one folder per purpose of reading or writing files and runs the dialogs that start in it.
 * The constructor fills the table of purposes with names and first-use folders; the folder last
 * used lives in theSettings, so getPath and savePath go through the store on each call. The
 * filters of getPathFilter serve twice: the dialogs show them, and the suffixes parsed from them
 * decide which name endings count as a file type. A save request creates the default folder,
 * settles name and type, avoids taken names, asks, and completes the answer. Printing and image
 * saving remember a folder only after the output succeeded.
 */
#include "PathSaver.h"

#include "MySettings.h"
#include "lib/DialogAnswerer.h"
#include "lib/Tools.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QWidget>

// Constructed during static initialisation. The constructor reads the table below and the home
// folder, but not theSettings.
PathSaver thePathSaver;

namespace {

// One purpose: its name becomes part of the settings key, and its default folder is relative to
// the home folder.
struct PurposeRow {
    Path path;
    const char* name;
    const char* defaultFolder;
};

// Plain constants, so the table is filled before the constructor of thePathSaver above runs; a
// member that needs a constructor at run time, such as a QString, would break that. A new purpose
// needs a row here and a case in getPathFilter.
const PurposeRow kPurposes[] = {
    {Path::openRun, "openRun", ".zembo/runs"},
    {Path::openMidi, "openMidi", "Desktop"},
    {Path::openXml, "openXml", "Desktop"},
    {Path::openCanx, "openCanx", "Desktop"},
    {Path::openDbc, "openDbc", "Desktop"},
    {Path::openTrace, "openTrace", "Desktop"},
    {Path::openBin, "openBin", "Desktop"},
    {Path::openBranding, "openBranding", "Desktop"},
    {Path::openImage, "openImage", "Desktop"},
    {Path::openDriveCycle, "openDriveCycle", "Desktop"},
    {Path::openPointVectorCsv, "openPointVectorCsv", "Desktop"},
    {Path::openVectorCsv, "openVectorCsv", "Desktop"},
    {Path::saveCsv, "saveCsv", ".zembo/saved"},
    {Path::saveImage, "saveImage", ".zembo/saved"},
    {Path::saveVideoFrame, "saveVideoFrame", "Desktop"},
    {Path::saveAudio, "saveAudio", "Desktop"},
    {Path::savePdf, "savePdf", ".zembo/saved"},
    {Path::saveXml, "saveXml", ".zembo/saved"},
    {Path::saveBin, "saveBin", "Desktop"},
    {Path::savePointVectorCsv, "savePointVectorCsv", "Desktop"},
    {Path::saveTxt, "saveTxt", "Desktop"},
    {Path::saveDbc, "saveDbc", "Desktop"},
};

// For openRun this gives "path/openRun". Renaming a purpose in the table therefore loses the
// folder remembered under the old name.
QString settingsKey(const PathDescriptor& descriptor)
{
    return QStringLiteral("path/") + descriptor.name;
}

// The suffixes a filter such as "Images (*.bmp *.png)" names, without "*.".
QStringList filterSuffixes(const QString& filter)
{
    // Captures what follows "*." up to a blank or the closing bracket: "Images (*.bmp *.png)"
    // gives "bmp" and "png", in that order. The order matters, as askSaveFileName falls back to
    // the first.
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([^\\s)]+)"));
    QStringList suffixes;
    for (QRegularExpressionMatchIterator it = pattern.globalMatch(filter); it.hasNext();)
        suffixes.append(it.next().captured(1));
    return suffixes;
}

} // namespace

PathSaver::PathSaver()
{
    for (const PurposeRow& row : kPurposes)
        registerPath(row.path, QString::fromLatin1(row.name), QString::fromLatin1(row.defaultFolder));
}

void PathSaver::registerPath(Path path, const QString& name, const QString& defaultFolder)
{
    // The folder is stored as an absolute path: with the home folder /home/user, ".zembo/runs"
    // becomes "/home/user/.zembo/runs".
    paths.insert(path, PathDescriptor{name, QDir::home().absolutePath() + QLatin1Char('/') + defaultFolder});
}

// Falls back to the default folder until savePath has stored one. The folder returned need not
// exist.
QString PathSaver::getPath(Path path) const
{
    const PathDescriptor descriptor = paths.value(path);
    return theSettings.value(settingsKey(descriptor), descriptor.defaultFolder).toString();
}

// Expects the path of a file, not of a folder: "/data/a/run.h5" stores "/data/a", while "/data/a"
// itself would store "/data".
void PathSaver::savePath(Path path, const QString& file)
{
    theSettings.setValue(settingsKey(paths.value(path)), QFileInfo(file).absolutePath());
}

// Only the descriptions are translated; the patterns stay outside tr(), so the suffixes parsed
// from them are the same in every language.
QString PathSaver::getPathFilter(Path path)
{
    switch (path) {
    case Path::openRun:
        return tr("Run files") + QStringLiteral(" (*.h5)");
    case Path::openMidi:
        return tr("MIDI files") + QStringLiteral(" (*.mid)");
    case Path::openXml:
    case Path::saveXml:
        return tr("XML files") + QStringLiteral(" (*.xml)");
    case Path::openCanx:
        return tr("CANX files") + QStringLiteral(" (*.canx)");
    case Path::openDbc:
    case Path::saveDbc:
        return tr("DBC files") + QStringLiteral(" (*.dbc)");
    case Path::openTrace:
        return tr("Trace files") + QStringLiteral(" (*.trace)");
    case Path::openBin:
    case Path::saveBin:
        return tr("BIN files") + QStringLiteral(" (*.bin)");
    case Path::openBranding:
        return tr("Images") + QStringLiteral(" (*.bmp *.gif *.jpg *.jpeg *.png)");
    case Path::openImage:
    case Path::saveImage:
    case Path::saveVideoFrame:
        return tr("Images") + QStringLiteral(" (*.bmp *.jpg *.jpeg *.png)");
    case Path::openDriveCycle:
        return tr("Drive cycles") + QStringLiteral(" (*.txt)");
    case Path::openPointVectorCsv:
    case Path::openVectorCsv:
    case Path::saveCsv:
    case Path::savePointVectorCsv:
        return tr("CSV Files") + QStringLiteral(" (*.csv)");
    case Path::saveAudio:
        return tr("Audio") + QStringLiteral(" (*.wav)");
    case Path::savePdf:
        return tr("PDF files") + QStringLiteral(" (*.pdf)");
    case Path::saveTxt:
        return tr("TXT files") + QStringLiteral(" (*.txt)");
    }
    // Reached by a purpose without a case above. As knownFileTypes() asks for the filter of each
    // table row, a row lacking its case ends the program at the first name checked, whatever that
    // name's purpose.
    qFatal("Unhandled new path");
}

namespace {

// The types of file the program reads or writes anywhere ("csv", "png", "h5").
const QStringList& knownFileTypes()
{
    // Built once, at the first call, and without duplicates: "csv" appears in several filters but
    // is listed once.
    static const QStringList types = [] {
        QStringList all;
        for (const PurposeRow& row : kPurposes) {
            for (const QString& suffix : filterSuffixes(PathSaver::getPathFilter(row.path))) {
                if (!all.contains(suffix, Qt::CaseInsensitive))
                    all.append(suffix);
            }
        }
        return all;
    }();
    return types;
}

// The type of file a name ends in: what follows its last dot when that is a
// type the program knows. In "Golf 1.4 TSI", "KR 4.711" or "Golf Mk.VII" the
// dot is part of the name, and cutting there would lose the name's end or
// its type.
QString fileTypeOf(const QString& name)
{
    // For "Golf 1.4 TSI" this is "4 TSI", which is no known type, so the result is empty; for
    // "Golf 1.4.csv" it is "csv".
    const QString suffix = QFileInfo(name).suffix();
    return knownFileTypes().contains(suffix, Qt::CaseInsensitive) ? suffix : QString();
}

} // namespace

// Returns a bare name without the folder. Only entries of the same type compete: "run.csv" is not
// taken because "run.png" exists.
QString PathSaver::proposeUniqueName(const QString& folder, const QString& proposedName)
{
    const QFileInfo proposed(proposedName);
    const QString suffix = fileTypeOf(proposedName);
    // Without a known type the whole name is the base, dots included. With one, only the last
    // ending is split off: "Golf 1.4.csv" gives "Golf 1.4".
    const QString base = suffix.isEmpty() ? proposed.fileName() : proposed.completeBaseName();
    const QString pattern = suffix.isEmpty() ? QStringLiteral("*") : QStringLiteral("*.") + suffix;
    // Folders and hidden entries count as taken too, since they also occupy the name. A folder
    // that does not exist yields no entries.
    const QStringList entries = QDir(folder).entryList(
        QStringList{pattern}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QList<QString> taken;
    taken.reserve(entries.size());
    // Cut by length, not by text, because the pattern matches without regard to case: "run.CSV"
    // also gives "run" (7 - 3 - 1 = 3 characters). Comparing bare names keeps any change to the
    // name in front of the suffix.
    for (const QString& entry : entries)
        taken.append(suffix.isEmpty() ? entry : entry.left(entry.size() - suffix.size() - 1));
    const QString unique = Tools::generateUniqueName(taken, base);
    return suffix.isEmpty() ? unique : unique + QLatin1Char('.') + suffix;
}

void PathSaver::createDefaultFolder(Path path) const
{
    // Only the folder of first use: a remembered folder that is gone (a removed
    // memory stick) must not be created again on the board's own storage.
    const PathDescriptor descriptor = paths.value(path);
    // A purpose missing from the table has an empty descriptor and thus no folder to create.
    if (descriptor.defaultFolder.isEmpty() || theSettings.contains(settingsKey(descriptor)))
        return;
    QDir().mkpath(descriptor.defaultFolder);
}

// Returns an empty string when the operator cancels. With remember false the caller must call
// savePath itself once the file is written.
QString PathSaver::askSaveFileName(Path path, const QString& caption, const QString& proposedName, bool remember)
{
    // Must come before the dialog, which opens in this folder.
    createDefaultFolder(path);
    const QString folder = getPath(path);
    const QString filter = getPathFilter(path);
    // The type the file is saved as: the proposal's where the filter offers
    // it (an image proposed as PNG), else the filter's first.
    // The proposal is made of the operator's texts (a vehicle id such as
    // 'AB/12 "GT"'): a character no file name can hold must not turn a part
    // of it into a folder or a lost prefix.
    QString proposal = proposedName;
    Tools::replaceSpecialCharacters(proposal);
    const QStringList suffixes = filterSuffixes(filter);
    const QString proposedSuffix = fileTypeOf(proposal);
    // For saveImage, "plot.png" keeps "png", while "plot" has no type and becomes "plot.bmp", as
    // bmp is first in that filter.
    const QString suffix = suffixes.contains(proposedSuffix, Qt::CaseInsensitive) ? proposedSuffix : suffixes.value(0);
    if (proposedSuffix.isEmpty() && !suffix.isEmpty())
        proposal += QLatin1Char('.') + suffix;
    // Something without a name (an unlabelled axis) is not proposed as the
    // hidden file ".csv".
    if (QFileInfo(proposal).completeBaseName().trimmed().isEmpty())
        proposal = tr("unnamed") + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
    QFileDialog dialog(nullptr, caption, folder, filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setWindowFlags(Qt::Dialog);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // So that the dialog asks before overwriting the file the name becomes.
    dialog.setDefaultSuffix(suffix);
    dialog.selectFile(folder + QLatin1Char('/') + proposeUniqueName(folder, proposal));
    const QStringList files = DialogAnswerer::execFileDialog(&dialog);
    if (files.isEmpty())
        return QString();
    QString file = files.first();
    // The operator may have typed another name: "Golf 1.4" ends in no known type and becomes "Golf
    // 1.4.csv" when saving CSV.
    if (!suffix.isEmpty() && fileTypeOf(file).isEmpty())
        file += QLatin1Char('.') + suffix;
    if (remember)
        savePath(path, file);
    return file;
}

// An empty list means cancelled, and the remembered folder then stays as it was. Files chosen
// together come from one folder, so the first one stands for all.
QStringList PathSaver::askOpenFileNames(Path path, const QString& caption, bool several)
{
    QFileDialog dialog(nullptr, caption, getPath(path), getPathFilter(path));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setWindowFlags(Qt::Dialog);
    dialog.setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    const QStringList files = DialogAnswerer::execFileDialog(&dialog);
    if (!files.isEmpty())
        savePath(path, files.first());
    return files;
}

QString PathSaver::getSaveFileName(Path path, const QString& caption, const QString& proposedName)
{
    return askSaveFileName(path, caption, proposedName, true);
}

QString PathSaver::getOpenFileName(Path path, const QString& caption)
{
    // value(0) turns the empty list of a cancelled dialog into an empty string.
    return askOpenFileNames(path, caption, false).value(0);
}

QList<QString> PathSaver::getOpenFileNames(Path path, const QString& caption)
{
    return askOpenFileNames(path, caption, true);
}

// Renders the widget onto one page, at the size of that page. The values set before the dialog are
// only its starting point; the operator may change them or choose a physical printer.
void PathSaver::savePrint(QWidget* widget, QString name)
{
    if (name.isEmpty())
        name = QStringLiteral("print");
    createDefaultFolder(Path::savePdf);

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFileName(getPath(Path::savePdf) + QLatin1Char('/') + name + QStringLiteral(".pdf"));
    printer.setColorMode(QPrinter::Color);
    printer.setPageSize(QPageSize(QPageSize::A2));
    printer.setPageOrientation(QPageLayout::Landscape);
    // Sets how many pixels the widget is laid out on: A2 landscape, 594 x 420 mm, is about 3508 x
    // 2480 pixels at 150 dpi before margins.
    printer.setResolution(150);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPrinterName(QString());

    QPrintDialog dialog(&printer, widget);
    dialog.setWindowTitle(tr("Print Document"));
    if (DialogAnswerer::exec(&dialog) != QDialog::Accepted)
        return;

    // Read after the dialog, which may have changed the target. It is empty for a physical
    // printer, whose name is then shown in messages instead.
    const QString target = printer.outputFileName();
    const QString shownTarget = target.isEmpty() ? printer.printerName() : QDir::toNativeSeparators(target);
    QPainter painter;
    if (!painter.begin(&printer)) {
        Tools::showError(tr("Cannot print to %1").arg(shownTarget));
        return;
    }
    // The widget itself is resized to the page's pixels, so that its layout fills the page, and
    // put back before the result is checked, so that a failed print also leaves it at its old
    // size.
    const QSize previousSize = widget->size();
    const QRectF page = printer.pageRect(QPrinter::DevicePixel);
    widget->resize(qRound(page.width()), qRound(page.height()));
    widget->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    widget->resize(previousSize);
    // Ending the painter finishes the output, so success can be judged only from here on; for a
    // file target, the file must also exist.
    const bool written = painter.end();

    if (!written || (!target.isEmpty() && !QFileInfo::exists(target))) {
        Tools::showError(tr("Cannot print to %1").arg(shownTarget));
        return;
    }
    // A physical printer leaves no file whose folder could be remembered.
    if (!target.isEmpty())
        savePath(Path::savePdf, target);
}

void PathSaver::saveWidgetAsImage(QWidget* widget, QString name)
{
    if (name.isEmpty())
        name = QStringLiteral("image");
    // Not remembered yet: the folder is stored below, after the image has been written.
    const QString file = askSaveFileName(Path::saveImage, tr("Save image"), name + QStringLiteral(".png"), false);
    if (file.isEmpty())
        return;
    // The image format follows from the file's suffix, which is why askSaveFileName completes a
    // name without a known type.
    if (!widget->grab().save(file)) {
        Tools::showError(tr("Cannot save the image to %1").arg(QDir::toNativeSeparators(file)));
        return;
    }
    savePath(Path::saveImage, file);
}
