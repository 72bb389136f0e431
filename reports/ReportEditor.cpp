/*
 * Edits the HTML report templates in the report folder of the settings directory and turns the
 * chosen one into a print preview. A template is a pair of files, portrait and landscape, under
 * one name; the two combo boxes pick the file that the editor shows. A report is filled from the
 * saved file, not from the editor, which is why the preview saves first. The preview dialog then
 * requests its content, and fillReport walks the template piece by piece, passing text through and
 * replacing tags with values, tables, pictures and plots taken from the loaded runs and the
 * ANALYZE widgets.
 */
#include "ReportEditor.h"

#include "AMdiColorMap.h"
#include "AMdiMainGraph.h"
#include "AMdiResultTable.h"
#include "AMdiUserGraph.h"
#include "AMdiXYTable.h"
#include "ComparePlot.h"
#include "CustomSqlTableModel.h"
#include "LoadedRunListModel.h"
#include "MySettings.h"
#include "PathSaver.h"
#include "PeakAtSpeed.h"
#include "PrintDialog.h"
#include "ProjectListFieldId.h"
#include "ReportSources.h"
#include "ReportTagScanner.h"
#include "ReportTags.h"
#include "RunData.h"
#include "RunDataHooks.h"
#include "TemplateFile.h"
#include "lib/DialogAnswerer.h"
#include "lib/Tools.h"
#include "lib/InputDialogs.h"

#include <QComboBox>
#include <QDebug>
#include <QFile>
#include <QGuiApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QInputDialog>
#include <QMenu>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QTextStream>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <limits>

namespace {

// The tags' numbers (run numbers, sizes, pages) have no upper bound of their own.
constexpr int kUnbounded = std::numeric_limits<int>::max();

// Base names without orientation: each stands for two files in the resources, so "graph" means
// report_graph_portrait.html and report_graph_landscape.html.
const QStringList stockTemplates = {QStringLiteral("graph"), QStringLiteral("table"), QStringLiteral("certificate")};
const QStringList stockPictures = {QStringLiteral("your logo.png"), QStringLiteral("certificate_background_0.jpg"),
                                   QStringLiteral("certificate_background_1.jpg")};

// The hook is optional, and without one the progress is dropped. The fraction runs from 0 to 1;
// once fillReport has begun its scan, it sends 1 on each way out.
void setProgress(float fraction)
{
    if (RunDataHooks::instance().taskProgress)
        RunDataHooks::instance().taskProgress(fraction);
}

// An empty file and a failed open both give an empty string, so the caller has to look at *ok to
// tell them apart.
QString readTextResource(const QString& path, bool* ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

ReportEditor::ReportEditor(QWidget* parent)
    : QWidget(parent)
{
    reportDir = theSettings.settingsDir;
    // The stock templates are copied only when the folder is first made, so a stock template
    // deleted later does not return at the next start. Without the folder there is nothing to work
    // on, and qFatal ends the program.
    if (!reportDir.cd(QStringLiteral("report"))) {
        if (!reportDir.mkdir(QStringLiteral("report")) || !reportDir.cd(QStringLiteral("report")))
            qFatal("Cant enter or create 'report' directory");
        QStringList files;
        for (const QString& name : stockTemplates)
            files << filePath_portrait(name) << filePath_landscape(name);
        copyResources(files + stockPictures);
    }
    // Done at each start, so a stock picture that was removed comes back, while a file already
    // there under that name is kept.
    copyResources(stockPictures);

    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    layout->addLayout(row);
    comboBox_settings_printTemplate = new QComboBox(this);
    comboBox_settings_printTemplate->setObjectName(QStringLiteral("comboBox_settings_printTemplate"));
    comboBox_settings_printTemplate->addItems(listReportTemplates());
    theSettings.connectComboBox(comboBox_settings_printTemplate);
    // Connected only after the list is filled: the slot uses the editor and the buttons, which are
    // created further down. The orientation list below follows the same order for the same reason.
    connect(comboBox_settings_printTemplate, &QComboBox::currentIndexChanged, this,
            &ReportEditor::slot_updateEditorContent);
    row->addWidget(comboBox_settings_printTemplate);
    comboBox_settings_printOrientation = new QComboBox(this);
    comboBox_settings_printOrientation->setObjectName(QStringLiteral("comboBox_settings_printOrientation"));
    comboBox_settings_printOrientation->addItems({tr("Portrait"), tr("Landscape")});
    theSettings.connectComboBox(comboBox_settings_printOrientation);
    connect(comboBox_settings_printOrientation, &QComboBox::currentIndexChanged, this,
            &ReportEditor::slot_updateEditorContent);
    row->addWidget(comboBox_settings_printOrientation);

    // The buttons have rows of their own, four and three: beside the two
    // lists they ran past the right edge of a 1024 px screen, Preview first.
    auto* buttons = new QGridLayout;
    layout->addLayout(buttons);
    int placed = 0;
    // Places the buttons in the order of the calls, four to a row: the seventh has placed = 6 and
    // lands in row 1, column 2. The counter is a local captured by reference, so the lambda must
    // not outlive the constructor.
    auto button = [this, buttons, &placed](const QString& text, void (ReportEditor::*slot)()) {
        auto* b = new QPushButton(text, this);
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b, placed / 4, placed % 4);
        ++placed;
        return b;
    };
    pushButton_save = button(tr("Save"), &ReportEditor::slot_save);
    pushButton_add = button(tr("Add template"), &ReportEditor::slot_addNew);
    pushButton_rename = button(tr("Rename template"), &ReportEditor::slot_rename);
    pushButton_delete = button(tr("Delete template"), &ReportEditor::slot_delete);
    pushButton_loadDefault = button(tr("Load default"), &ReportEditor::slot_loadDefault);
    pushButton_insertItem = button(tr("Insert item"), &ReportEditor::slot_insertItem);
    pushButton_preview = button(tr("Preview"), &ReportEditor::slot_preview);

    editor = new QTextEdit(this);
    editor->setAcceptRichText(false);
    layout->addWidget(editor);
    // First load of the selected template. It has to come after the editor and all the buttons
    // exist, because it enables or disables them.
    slot_updateEditorContent();
    // Green on the Save button means that the text has changed since it was last loaded or saved.
    // Typing, an inserted item and a loaded default all come through here.
    connect(editor, &QTextEdit::textChanged, this, [this] {
        Tools::setButtonBackgroundColorWithPalette(pushButton_save, QColor(77, 255, 77));
    });
}

ReportEditor::~ReportEditor() = default;

// The file name pattern is also written out in filePath_landscape, getCurrentTemplateName and
// fillReport, and taken apart again in listReportTemplates. A change to it has to be made in all
// of them.
QString ReportEditor::filePath_portrait(const QString& name) const
{
    return QStringLiteral("report_") + name + QStringLiteral("_portrait.html");
}

QString ReportEditor::filePath_landscape(const QString& name) const
{
    return QStringLiteral("report_") + name + QStringLiteral("_landscape.html");
}

// Follows the two lists: orientation index 0 is portrait, any other landscape. With no template
// selected the name part is empty, so slot_updateEditorContent checks the count before it asks.
QString ReportEditor::getCurrentTemplateName() const
{
    return QStringLiteral("report_") + comboBox_settings_printTemplate->currentText()
        + (comboBox_settings_printOrientation->currentIndex() != 0 ? QStringLiteral("_landscape")
                                                                   : QStringLiteral("_portrait"))
        + QStringLiteral(".html");
}

// Goes by the name alone, so a stock template that the user has edited still counts and can be set
// back to its default.
bool ReportEditor::isStockTemplate() const
{
    return stockTemplates.contains(comboBox_settings_printTemplate->currentText());
}

// Copies from the program's resources into the report folder. A target that exists is skipped,
// which keeps the user's edits.
void ReportEditor::copyResources(const QList<QString>& files)
{
    for (const QString& name : files) {
        const QString target = reportDir.filePath(name);
        if (QFile::exists(target))
            continue;
        QFile::copy(QStringLiteral(":/resources/report/") + name, target);
        // Files in Qt resources are read-only and their copies inherit that, so the owner is given
        // write permission; otherwise the template could not be saved.
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                          | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    }
}

// Lists a template only when both of its files exist, so the other methods can rely on the pair.
// The two files of "graph" both reduce to "graph", which is kept once. A stray notes.html keeps
// its full name in the first pass and drops out in the second, as no
// report_notes.html_portrait.html exists.
QStringList ReportEditor::listReportTemplates() const
{
    QStringList names;
    for (QString entry : reportDir.entryList({QStringLiteral("*.html")}, QDir::Files)) {
        entry.remove(QStringLiteral("report_"));
        entry.remove(QStringLiteral("_portrait.html"));
        entry.remove(QStringLiteral("_landscape.html"));
        if (!names.contains(entry))
            names.append(entry);
    }
    QStringList complete;
    for (const QString& name : std::as_const(names))
        if (reportDir.exists(filePath_portrait(name)) && reportDir.exists(filePath_landscape(name)))
            complete.append(name);
    return complete;
}

// Adds only the names; reacting to a chosen action is up to the owner of the menu.
void ReportEditor::populateMenu(QMenu* menu)
{
    for (const QString& name : listReportTemplates())
        menu->addAction(name);
}

// Brings the editor and the buttons in line with the two lists. It runs whenever either selection
// changes, which includes the changes made by adding, renaming and deleting.
void ReportEditor::slot_updateEditorContent()
{
    const bool selected = comboBox_settings_printTemplate->count() > 0;
    if (!selected) {
        editor->clear();
        editor->setEnabled(false);
    } else {
        QFile file(reportDir.filePath(getCurrentTemplateName()));
        if (file.open(QIODevice::ReadOnly)) {
            // Loading a file is not an edit, so the textChanged handler that colours the Save
            // button is kept out of it.
            const QSignalBlocker blocker(editor);
            editor->setPlainText(QString::fromUtf8(file.readAll()));
        } else {
            qDebug() << "error opening report file" << file.fileName();
        }
        editor->setEnabled(true);
    }
    // Removes the unsaved mark. It stands after the text is set because editor->clear() above runs
    // with its signals on and may have coloured the button.
    pushButton_save->setPalette(QPalette());
    // "Add template" is not in this list: with no template left it is the way to get one back.
    for (QPushButton* b : {pushButton_save, pushButton_rename, pushButton_delete, pushButton_insertItem,
                           pushButton_preview})
        b->setEnabled(selected);
    pushButton_loadDefault->setEnabled(selected && isStockTemplate());
}

// The green mark goes only when the save returns true, so after a failed one the button still
// shows that the text is not on disk.
void ReportEditor::slot_save()
{
    if (TemplateFile::save(reportDir.filePath(getCurrentTemplateName()), editor->toPlainText()))
        pushButton_save->setPalette(QPalette());
}

// Makes a new template as a copy of the selected one. With an empty list there is nothing to copy,
// so the stock "graph" pair is fetched from the resources instead.
void ReportEditor::slot_addNew()
{
    if (comboBox_settings_printTemplate->count() == 0) {
        copyResources({filePath_portrait(QStringLiteral("graph")), filePath_landscape(QStringLiteral("graph"))});
        comboBox_settings_printTemplate->addItems(listReportTemplates());
        slot_updateEditorContent();
        return;
    }
    const QString current = comboBox_settings_printTemplate->currentText();
    const QString name = Tools::generateUniqueName(listReportTemplates(), current);
    // Copied from disk, so edits that are not saved stay out of the new template. Both files must
    // be in place before the name is selected below, as the selection loads one of them.
    QFile::copy(reportDir.filePath(filePath_portrait(current)), reportDir.filePath(filePath_portrait(name)));
    QFile::copy(reportDir.filePath(filePath_landscape(current)), reportDir.filePath(filePath_landscape(name)));
    comboBox_settings_printTemplate->addItem(name);
    comboBox_settings_printTemplate->setCurrentText(name);
}

// Renames both files of the pair and then the list entry. Cancelling, an empty name or the
// unchanged name leaves everything as it was.
void ReportEditor::slot_rename()
{
    const QString current = comboBox_settings_printTemplate->currentText();
    QInputDialog dialog(this);
    dialog.setWindowTitle(tr("Enter new name"));
    dialog.setLabelText(tr("New name"));
    dialog.setTextValue(current);
    if (DialogAnswerer::exec(&dialog) != QDialog::Accepted)
        return;
    QString name = dialog.textValue();
    if (name.isEmpty() || name == current)
        return;
    Tools::replaceSpecialCharacters(name);
    QStringList others = listReportTemplates();
    // The template's own name does not count as taken: replacing special characters may turn the
    // entered name back into it, and that is no clash.
    others.removeAll(current);
    name = Tools::generateUniqueName(others, name);
    reportDir.rename(filePath_portrait(current), filePath_portrait(name));
    reportDir.rename(filePath_landscape(current), filePath_landscape(name));
    // Removing the entry moves the selection, so a neighbour is loaded for a moment, or the editor
    // is emptied if this was the only template. Selecting the new name then loads the renamed
    // file, which is why the files are renamed first.
    comboBox_settings_printTemplate->removeItem(comboBox_settings_printTemplate->currentIndex());
    comboBox_settings_printTemplate->addItem(name);
    comboBox_settings_printTemplate->setCurrentText(name);
}

// Removes both files, then the entry. The change of selection this causes loads a neighbouring
// template, or clears and disables the editor when none is left.
void ReportEditor::slot_delete()
{
    const QString current = comboBox_settings_printTemplate->currentText();
    reportDir.remove(filePath_portrait(current));
    reportDir.remove(filePath_landscape(current));
    comboBox_settings_printTemplate->removeItem(comboBox_settings_printTemplate->currentIndex());
}

// Puts the stock text into the editor only. The file keeps its content until a save, and the Save
// button turns green because signals are not blocked here.
void ReportEditor::slot_loadDefault()
{
    bool ok = false;
    const QString resource = QStringLiteral(":/resources/report/") + getCurrentTemplateName();
    const QString text = readTextResource(resource, &ok);
    if (!ok) {
        Tools::showError(tr("No default report file available: ") + resource);
        return;
    }
    editor->setPlainText(text);
}

// Asks for what the chosen tag needs and inserts the finished tag at the cursor. Cancelling any of
// the questions inserts nothing. fillReport reads the arguments by position, so their order here
// and there must agree.
void ReportEditor::slot_insertItem()
{
    const QStringList items = {QStringLiteral("background_image"), QStringLiteral("img"), QStringLiteral("main_graph"),
                               QStringLiteral("user_graph"), QStringLiteral("main_graph_legend"),
                               QStringLiteral("user_graph_legend"), QStringLiteral("color_map"),
                               QStringLiteral("page_break"), QStringLiteral("run_info"),
                               QStringLiteral("project_info"), QStringLiteral("run_table"),
                               QStringLiteral("result_table"), QStringLiteral("xy_table"),
                               QStringLiteral("result_table_transposed"), QStringLiteral("project_picture")};
    const QString item = InputDialogs::chooseItem(this, tr("Select item"), tr("Select item"), items);
    if (item.isEmpty())
        return;
    const QString printIdLabel = tr("Print ID (starts from 0).\nCan be checked with right click on widget in ANALYZE.");
    // The && skips the question for the height when the one for the width is cancelled, and the
    // caller then gives up too.
    auto size = [this](int* w, int* h) {
        return InputDialogs::askInt(this, tr("Width"), tr("Width") + QStringLiteral(" [mm]"), 50, 1, kUnbounded, w)
            && InputDialogs::askInt(this, tr("Height"), tr("Height") + QStringLiteral(" [mm]"), 50, 1, kUnbounded, h);
    };
    QString text;
    int a = 0, b = 0, c = 0, d = 0;
    if (item == QLatin1String("background_image") || item == QLatin1String("img")) {
        const QString path = thePathSaver.getOpenFileName(Path::openBranding, tr("Image path"));
        if (path.isEmpty())
            return;
        if (item == QLatin1String("img")) {
            if (!size(&a, &b))
                return;
            text = QStringLiteral("${img \"%1\" %2,%3}").arg(path).arg(a).arg(b);
        } else {
            if (!InputDialogs::askInt(this, tr("Page number"), tr("Page number (starts from 0)"), 0, 0, kUnbounded, &a))
                return;
            text = QStringLiteral("${background_image \"%1\" %2}").arg(path).arg(a);
        }
    } else if (item == QLatin1String("project_picture")) {
        if (!InputDialogs::askInt(this, tr("Run number"), tr("Run number in table (starts from 0)"), 0, 0, kUnbounded, &a)
            || !size(&b, &c))
            return;
        text = QStringLiteral("${project_picture %1 %2,%3}").arg(a).arg(b).arg(c);
    } else if (item == QLatin1String("main_graph") || item == QLatin1String("user_graph")
               || item == QLatin1String("color_map")) {
        if (!size(&a, &b) || !InputDialogs::askInt(this, tr("DPI"), tr("DPI"), 120, 1, kUnbounded, &c)
            || !InputDialogs::askInt(this, tr("Print ID"), printIdLabel, 0, 0, kUnbounded, &d))
            return;
        // With the suggested numbers, main_graph becomes ${main_graph 50,50 120 0}: width and
        // height, dpi, print ID.
        text = QStringLiteral("${%1 %2,%3 %4 %5}").arg(item).arg(a).arg(b).arg(c).arg(d);
    } else if (item == QLatin1String("run_info") || item == QLatin1String("project_info")) {
        text = ReportTags::askNumberedInfoTag(this, item);
        if (text.isEmpty())
            return;
    } else if (item == QLatin1String("page_break") || item == QLatin1String("run_table")) {
        text = QStringLiteral("${") + item + QLatin1Char('}');
    } else {
        if (!InputDialogs::askInt(this, tr("Print ID"), printIdLabel, 0, 0, kUnbounded, &a))
            return;
        // The two legends and the three table tags built from a widget get here; a print ID is all
        // they take.
        text = QStringLiteral("${%1 %2}").arg(item).arg(a);
    }
    editor->insertPlainText(text);
}

void ReportEditor::slot_preview()
{
    slot_save();
    slot_print();
}

void ReportEditor::slot_print()
{
    ++printCount;
    QPrinter printer(QPrinter::HighResolution);
    theSettings.getPrinterSettings(printer);
    // The list index is used directly as the enum value, Portrait 0 and Landscape 1, so the order
    // of the entries must stay. It is set after the stored printer settings are read, so that the
    // list decides.
    printer.setPageOrientation(static_cast<QPageLayout::Orientation>(comboBox_settings_printOrientation->currentIndex()));
    PrintDialog dialog(&printer, this);
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, &ReportEditor::slot_fillPrinterDialog);
    // Sized before it is shown, so that it opens centred over the window.
    if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        dialog.resize(static_cast<int>(available.width() * 0.8), static_cast<int>(available.height() * 0.8));
    }
    dialog.show();
    DialogAnswerer::exec(&dialog);
    // The page may have been turned in the dialog. Taking the orientation over into the list also
    // makes the editor load the matching file.
    comboBox_settings_printOrientation->setCurrentIndex(static_cast<int>(printer.pageLayout().orientation()));
    theSettings.savePrinterSettings(printer);
}

// Works only as a slot of the dialog's signal: the dialog is found through sender(), and a direct
// call without one does nothing. The preview can ask for its content more than once, and each
// request fills the report anew.
void ReportEditor::slot_fillPrinterDialog(QPrinter* printer)
{
    if (auto* dialog = qobject_cast<PrintDialog*>(sender()))
        fillReport(dialog, printer);
}

// Returns the first widget of type T with this print ID on any desktop, shown or not; the ID is
// compared only among widgets of that type. When none is found, or no run list or desktop manager
// exists, the user is told and null is returned, and the callers leave out the tag and go on.
template<class T> T* ReportEditor::getWidgetForPrint(int printId, const QString& command)
{
    LoadedRunListModel* runs = ReportSources::loadedRuns();
    if (runs && runs->desktopManager) {
        for (T* widget : runs->desktopManager->findChildren<T*>())
            if (widget->printId == printId) {
                // Widgets of a desktop not on screen hold their last
                // recalculation, which may predate the loaded runs.
                widget->recalculateIfPending();
                return widget;
            }
    }
    Tools::showError(tr("Widget not found with requested Print ID: ") + command + QLatin1Char(' ')
                     + QString::number(printId)
                     + tr("Remove it from report template or add it to a desktop in ANALYZE tab."));
    return nullptr;
}

// Replaces the tags in template order and prints at the end. A malformed tag or an unknown key
// stops the report with a message and its offset, and nothing is printed. A missing picture,
// widget or run costs only its own tag.
void ReportEditor::fillReport(PrintDialog* dialog, QPrinter* printer)
{
    dialog->clear();
    const bool landscape = printer->pageLayout().orientation() == QPageLayout::Landscape;
    // The orientation comes from the printer and not from the list, because it can be changed in
    // the open preview while the list still has the old one.
    const QString name = QStringLiteral("report_") + comboBox_settings_printTemplate->currentText()
        + (landscape ? QStringLiteral("_landscape") : QStringLiteral("_portrait")) + QStringLiteral(".html");
    QFile file(reportDir.filePath(name));
    if (!file.open(QIODevice::ReadOnly)) {
        Tools::showError(tr("Error opening report template ") + file.fileName());
        return;
    }
    const QString text = QString::fromUtf8(file.readAll());
    file.close();

    LoadedRunListModel* runs = ReportSources::loadedRuns();
    const int runCount = runs ? runs->rowCount() : 0;
    const QPageLayout::Orientation orientation = printer->pageLayout().orientation();
    // Run numbers count from 0: with three runs loaded, "2" is accepted, while "3", "-1" and "x"
    // are not. Without a run list the count is 0 and no number passes, so after a true result runs
    // is not null.
    auto validRun = [runCount](const QString& word, int* row) {
        bool ok = false;
        *row = word.toInt(&ok, 10);
        return ok && *row >= 0 && *row < runCount;
    };
    // A relative path is taken from the report folder, where the stock pictures lie. An image that
    // cannot be read comes back null, which the callers test.
    auto loadImage = [this](const QString& path) {
        const QString local = ReportTags::localPaths(path);
        QImage image(QDir::isAbsolutePath(local) ? local : reportDir.filePath(local));
        return image;
    };
    // A missing, negative or unreadable number counts as 0, so the argument may be left out of a
    // tag. The page of background_image is read the same way.
    auto printIdOf = [](const QStringList& words, int index) {
        bool ok = false;
        const int id = words.value(index).toInt(&ok, 10);
        return ok && id > 0 ? id : 0;
    };
    // Shows the message and ends the progress, but cannot leave fillReport: a return has to follow
    // each call.
    auto stop = [](const QString& message) {
        Tools::showError(message);
        setProgress(1.0f);
    };

    // "${value} @ ${value}" reads "a peak at a speed": without its peak it
    // says nothing (the speed alone would read as the peak), without its
    // speed it is the peak alone; a lone "@" said there was a figure.
    PeakAtSpeed joined;
    auto releaseJoin = [&] { dialog->insertHtml(joined.release()); };

    ReportTagScanner scanner(text);
    while (scanner.position() < scanner.length()) {
        // The loop condition keeps the length above the position, so an empty template never gets
        // to this division.
        setProgress(static_cast<float>(scanner.position()) / static_cast<float>(scanner.length()));
        const ReportTagScanner::Piece piece = scanner.next();
        if (piece == ReportTagScanner::Piece::Text) {
            // With the values 350 and 6000 and " @ " between them, the text is held here and the
            // second value is later written as " @ 6000". If the second value is empty, the held
            // text is dropped and 350 stands alone.
            if (joined.takeJoin(scanner.text()))
                continue;
            releaseJoin();
            dialog->insertHtml(ReportTags::localPaths(scanner.text()));
            continue;
        }
        const bool infoTag = piece == ReportTagScanner::Piece::Tag
                             && (scanner.words().first() == QLatin1String("run_info")
                                 || scanner.words().first() == QLatin1String("project_info"));
        // Any other piece breaks the pair, so a held "@" is written before it to keep the
        // template's order. The info tags settle it themselves further down.
        if (!infoTag)
            releaseJoin();
        if (piece == ReportTagScanner::Piece::Unclosed) {
            stop(QString::number(scanner.start()) + QStringLiteral(" Error parsing file"));
            return;
        }
        const QString offset = QString::number(scanner.start() + 2);
        const QStringList& words = scanner.words();
        const QString& cmd = words.first();
        const int n = words.size();

        if (cmd == QLatin1String("background_image")) {
            if (n < 2) {
                stop(offset + QStringLiteral(" background_image syntax error. Usage: ${background_image path page}"));
                return;
            }
            QImage image = loadImage(words.at(1));
            if (image.isNull()) {
                qDebug() << "image not found" << words.at(1);
                continue;
            }
            dialog->insertBackgroundImage(image, printIdOf(words, 2));
        } else if (cmd == QLatin1String("img") || cmd == QLatin1String("project_picture")) {
            const bool picture = cmd == QLatin1String("project_picture");
            if (n < 3) {
                stop(offset + (picture ? QStringLiteral(" project_picture syntax error. Usage: ${project_picture runNumber width,height}")
                                       : QStringLiteral(" img syntax error. Usage: ${img path width,height}")));
                return;
            }
            QImage image;
            if (picture) {
                int row = 0;
                if (validRun(words.at(1), &row)) {
                    // Project pictures are stored under the project's id: id 12 is looked up as
                    // 12.jpg in the media folder.
                    const int id = runs->runAt(row)->getProjectInfoValue(ProjectListFields::id, QVariant()).toInt();
                    image = QImage(theSettings.mediaDir.filePath(QStringLiteral("%1.jpg").arg(id)));
                }
                // A run that is not loaded and a project without a picture both show the
                // placeholder, so the place in the layout stays filled. An img tag without its
                // picture is left out instead.
                if (image.isNull())
                    image = QImage(QStringLiteral(":/resources/no-image.png"));
            } else {
                image = loadImage(words.at(1));
                if (image.isNull()) {
                    qDebug() << "image not found" << words.at(1);
                    continue;
                }
            }
            // Height over width, 0.5 for a picture of 800 by 400. An image without width gets 1,
            // which avoids a division by zero.
            const float ratio = image.width() > 0 ? static_cast<float>(image.height()) / static_cast<float>(image.width()) : 1.0f;
            const QSize size = Tools::parseSizeString(words.at(2), ratio);
            if (size.width() < 0 || size.height() < 0) {
                // A picture at a negative size shows nothing useful: told and left out.
                Tools::showError((picture ? QStringLiteral("invalid image size ") : QStringLiteral("invalid image size"))
                                 + words.at(2));
                continue;
            }
            dialog->insertImage(image, size, 300);
        } else if (cmd == QLatin1String("main_graph") || cmd == QLatin1String("user_graph")
                   || cmd == QLatin1String("color_map")) {
            const QString usage = QStringLiteral(" Usage: ${") + cmd + QStringLiteral(" width,height dpi printID}");
            if (n < 2) {
                stop(offset + QLatin1Char(' ') + cmd + QStringLiteral(" syntax error.") + usage);
                return;
            }
            const QSize size = Tools::parseSizeString(words.at(1), 0.0f);
            if (size.width() < 0 || size.height() < 0) {
                stop(offset + QLatin1Char(' ') + cmd + QStringLiteral(" size syntax error.") + usage);
                return;
            }
            bool ok = false;
            int dpi = words.value(2).toInt(&ok, 10);
            // Only the size is required: ${main_graph 160,90} is drawn at 96 dpi from the widget
            // with print ID 0.
            if (!ok || dpi <= 0)
                dpi = 96;
            const int id = printIdOf(words, 3);
            QWidget* widget = nullptr;
            if (cmd == QLatin1String("main_graph"))
                widget = getWidgetForPrint<AMdiMainGraph>(id, cmd);
            else if (cmd == QLatin1String("user_graph"))
                widget = getWidgetForPrint<AMdiUserGraph>(id, cmd);
            else
                widget = getWidgetForPrint<AMdiColorMap>(id, cmd);
            // getWidgetForPrint has already told the user, so the report simply goes on without
            // this graph.
            if (!widget)
                continue;
            if (cmd == QLatin1String("color_map")) {
                if (auto* plot = widget->findChild<QCustomPlot*>())
                    dialog->insertColorMap(plot, size, dpi);
            } else if (auto* plot = widget->findChild<ComparePlot*>()) {
                dialog->insertPlot(plot, size, dpi);
            }
        } else if (cmd == QLatin1String("main_graph_legend") || cmd == QLatin1String("user_graph_legend")) {
            const bool mainGraph = cmd == QLatin1String("main_graph_legend");
            // The two calls return unrelated pointer types as far as the conditional is concerned;
            // the casts give it a common one.
            QWidget* widget = mainGraph ? static_cast<QWidget*>(getWidgetForPrint<AMdiMainGraph>(printIdOf(words, 1), cmd))
                                        : static_cast<QWidget*>(getWidgetForPrint<AMdiUserGraph>(printIdOf(words, 1), cmd));
            if (widget && runs) {
                ComparePlot* plot = widget->findChild<ComparePlot*>();
                dialog->insertHtml(mainGraph ? runs->generateLegendMainGraph(orientation, plot)
                                             : runs->generateLegendUserGraph(orientation, plot));
            }
        } else if (cmd == QLatin1String("page_break")) {
            dialog->insertPageBreak();
        } else if (cmd == QLatin1String("run_info") || cmd == QLatin1String("project_info")) {
            if (n < 3) {
                stop(offset + QLatin1Char(' ') + cmd + QStringLiteral(" syntax error. Usage: ${") + cmd
                     + QStringLiteral(" runNumber keyName unitOverride}"));
                return;
            }
            int row = 0;
            if (!validRun(words.at(1), &row)) {
                // A run that is not loaded shows as "[]" and does not stop the report, so a
                // template for several runs also works with fewer. The release also ends the pair,
                // so an "@" after the brackets is written as plain text.
                releaseJoin();
                dialog->insertHtml(QStringLiteral("[]"));
                continue;
            }
            CustomSqlTableModel* table = ReportTags::tableFor(cmd);
            // A missing table gives -1 as well and ends in the same message as a key that the
            // table does not know.
            const int field = table ? table->fieldDescriptorIdByDatabaseKey(words.at(2)) : -1;
            if (field < 0) {
                stop(offset + QLatin1Char(' ') + cmd + QStringLiteral(" key not found ") + words.at(2));
                return;
            }
            // An empty value is what joined takes for an unknown one. The fourth word, the unit
            // override, is optional and arrives empty when it is left out.
            dialog->insertHtml(joined.value(
                ReportTags::escapeHtml(ReportTags::runValue(runs->runAt(row), cmd, field, words.value(3)))));
        } else if (cmd == QLatin1String("run_table")) {
            if (runs)
                dialog->insertHtml(runs->generateRunTable(orientation));
        } else if (cmd == QLatin1String("result_table") || cmd == QLatin1String("result_table_transposed")) {
            if (auto* table = getWidgetForPrint<AMdiResultTable>(printIdOf(words, 1), cmd))
                dialog->insertHtml(cmd == QLatin1String("result_table") ? table->generateReportTable()
                                                                        : table->generateReportTableTransposed());
        } else if (cmd == QLatin1String("xy_table")) {
            if (auto* table = getWidgetForPrint<AMdiXYTable>(printIdOf(words, 1), cmd))
                dialog->insertHtml(table->generateReportTable());
        } else {
            // An unknown tag is only logged and leaves no trace in the report; the rest is still
            // filled.
            qDebug() << "Unknown command" << words;
        }
    }
    // A template that ends in "@" after a value still has it held here. It has to be written
    // before the buffer is flushed, and the flush has to come before printing.
    releaseJoin();
    dialog->flushHtmlBuffer();
    setProgress(1.0f);
    dialog->print(printer);
}
