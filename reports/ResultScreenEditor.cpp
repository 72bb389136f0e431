/*
 * Edits an HTML template kept in the settings folder and shows it, filled with the last run's
 * values, in a browser. Preview and the after-run call both go through showResultScreen(), which
 * has fillResultScreen() write the page that filledPage() composes, then hands the file to the
 * browser. The page is filled from the editor's current text, not from the saved template, so
 * unsaved edits show as well. The save button's highlight marks such edits, and browserFailureTold
 * keeps automatic showings from repeating an error.
 */
#include "ResultScreenEditor.h"

#include "Colors.h"
#include "CustomSqlTableModel.h"
#include "KioskBrowser.h"
#include "LoadedRunListModel.h"
#include "MySettings.h"
#include "PrivateTempDir.h"
#include "ReportSources.h"
#include "ReportTagScanner.h"
#include "ReportTags.h"
#include "TableModelFieldDescriptor.h"
#include "TemplateFile.h"
#include "lib/Tools.h"
#include "lib/InputDialogs.h"

#include <QCheckBox>
#include <QDebug>
#include <QFile>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTextEdit>
#include <QTextStream>
#include <QVBoxLayout>

namespace {

const char* const kDefaultTemplate = ":/resources/resultScreen.html";

} // namespace

ResultScreenEditor::ResultScreenEditor(QWidget* parent)
    : QWidget(parent)
    , browser(new KioskBrowser(this))
{
    // On first use the built-in template is copied to the settings folder. Files copied out of Qt
    // resources are read-only, so without the permissions set here later saves could fail.
    const QString path = templatePath();
    if (!QFile::exists(path)) {
        QFile::copy(QString::fromLatin1(kDefaultTemplate), path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                        | QFileDevice::ReadOther);
    }

    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    layout->addLayout(row);
    checkBox_enable = new QCheckBox(tr("Enable"), this);
    checkBox_enable->setObjectName(QStringLiteral("checkBox_settings_afterRunResultScreen"));
    row->addWidget(checkBox_enable, 0);
    spinBox_duration = new QSpinBox(this);
    spinBox_duration->setObjectName(QStringLiteral("spinBox_settings_afterRunResultScreenDuration"));
    // The duration is in seconds; range and starting value are in place before the box is
    // connected to the settings below.
    spinBox_duration->setRange(1, 600);
    spinBox_duration->setValue(5);
    spinBox_duration->setSuffix(QStringLiteral("s"));
    row->addWidget(spinBox_duration);
    // Each call appends to the row, so the order of the calls below is the order of the buttons on
    // screen.
    auto button = [this, row](const QString& text, void (ResultScreenEditor::*slot)()) {
        auto* b = new QPushButton(text, this);
        connect(b, &QPushButton::clicked, this, slot);
        row->addWidget(b, 1);
        return b;
    };
    pushButton_save = button(tr("Save"), &ResultScreenEditor::slot_save);
    pushButton_loadDefault = button(tr("Load default"), &ResultScreenEditor::slot_loadDefault);
    pushButton_insertItem = button(tr("Insert item"), &ResultScreenEditor::slot_insertItem);
    pushButton_preview = button(tr("Preview"), &ResultScreenEditor::slot_preview);
    editor = new QTextEdit(this);
    // Pasted formatted text arrives as plain characters, so the template's source stays what the
    // user sees.
    editor->setAcceptRichText(false);
    layout->addWidget(editor);

    theSettings.connectCheckBox(checkBox_enable);
    theSettings.connectSpinBox(spinBox_duration);
    auto* save = new QShortcut(QKeySequence::Save, this);
    // Save then works wherever the focus is in this window, not just inside the editor.
    save->setContext(Qt::WindowShortcut);
    connect(save, &QShortcut::activated, this, &ResultScreenEditor::slot_save);

    // The template is loaded before textChanged is connected, so the first load does not mark the
    // save button as having unsaved edits.
    slot_updateEditorContent();
    connect(editor, &QTextEdit::textChanged, this, [this] {
        Tools::setButtonBackgroundColorWithPalette(pushButton_save, theColors.colorHighlight);
    });
}

ResultScreenEditor::~ResultScreenEditor() = default;

QString ResultScreenEditor::templatePath() const
{
    return theSettings.settingsDir.filePath(QStringLiteral("resultScreen.html"));
}

QString ResultScreenEditor::pagePath()
{
    return PrivateTempDir::filePath(QStringLiteral("Zembo_resultScreen.html"));
}

void ResultScreenEditor::slot_updateEditorContent()
{
    QFile file(templatePath());
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "error opening file" << file.fileName();
        return;
    }
    // On a later reload setPlainText() triggers the highlight, so the palette is reset after it.
    // If the file cannot be opened, both text and button stay as they were.
    editor->setPlainText(QString::fromUtf8(file.readAll()));
    pushButton_save->setPalette(QPalette());
}

void ResultScreenEditor::slot_save()
{
    // After a failed save the button stays highlighted, since the edits are still only in the
    // editor.
    if (TemplateFile::save(templatePath(), editor->toPlainText()))
        pushButton_save->setPalette(QPalette());
}

void ResultScreenEditor::slot_loadDefault()
{
    QFile file(QString::fromLatin1(kDefaultTemplate));
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "void ResultScreenEditor::slot_loadDefault()";
        qDebug() << "error loading default result screen template";
        return;
    }
    // This changes only the editor and so highlights the save button; the user's template file is
    // untouched until a save.
    editor->setPlainText(QString::fromUtf8(file.readAll()));
}

void ResultScreenEditor::slot_insertItem()
{
    const QString item = InputDialogs::chooseItem(this, tr("Select item"), tr("Select item"),
                                                  {QStringLiteral("run_info"), QStringLiteral("project_info")});
    if (item.isEmpty())
        return;
    // Every key in the order the fields are registered, internal ones too.
    CustomSqlTableModel* table = ReportTags::tableFor(item);
    QStringList keys;
    // Without a table the list stays empty, and empty descriptor slots are skipped.
    if (table)
        for (const TableModelFieldDescriptor* field : std::as_const(table->fieldDescriptors))
            if (field)
                keys << field->databaseKey;
    const QString key = ReportTags::chooseInfoKey(this, item, keys);
    if (key.isEmpty())
        return;
    // The tag carries no run number, because the page is always filled from the last run. It goes
    // in at the cursor and replaces any selection.
    editor->insertPlainText(QStringLiteral("${%1 %2}").arg(item, key));
}

void ResultScreenEditor::slot_preview()
{
    // A failed save does not stop the preview, as the page is filled from the editor.
    slot_save();
    showResultScreen();
}

QString ResultScreenEditor::filledPage()
{
    LoadedRunListModel* runs = ReportSources::loadedRuns();
    // Null when no run is loaded; the tags are then filled with placeholders instead of values.
    RunData* run = runs ? runs->getLastRunData() : nullptr;
    const QString text = editor->toPlainText();

    QString page;
    ReportTagScanner scanner(text);
    for (ReportTagScanner::Piece piece = scanner.next(); piece != ReportTagScanner::Piece::End;
         piece = scanner.next()) {
        if (piece == ReportTagScanner::Piece::Text) {
            page += ReportTags::localPaths(scanner.text());
            continue;
        }
        // Without a closing "}" the rest of the template cannot be told from the tag, so filling
        // stops and the text so far is returned.
        if (piece == ReportTagScanner::Piece::Unclosed) {
            Tools::showError(QString::number(scanner.start()) + QStringLiteral(" Error parsing file"));
            return page;
        }
        // Points at the command after "${": a tag starting at 10 is reported at 12, while an
        // unclosed one is reported at its "$".
        const QString offset = QString::number(scanner.start() + 2);
        const QStringList& words = scanner.words();
        const QString& cmd = words.first();
        if (cmd != QLatin1String("run_info") && cmd != QLatin1String("project_info")) {
            // An unknown command is only logged and leaves nothing on the page, and filling goes
            // on; a missing or unknown key further down ends it.
            qDebug() << "Unknown command" << words;
            continue;
        }
        if (words.size() < 2) {
            Tools::showError(offset + QLatin1Char(' ') + cmd + QStringLiteral(" syntax error. Usage: ${") + cmd
                             + QStringLiteral(" keyName}"));
            return page;
        }
        // A third word may name a unit; words.value(2) below is empty when it is absent, and the
        // field's own unit is used.
        const QString& key = words.at(1);
        if (!run) {
            // Lets the layout be previewed without a run: a run_info tag with key "x" shows as
            // RI(x). The key is not checked against the table in this case.
            page += (cmd == QLatin1String("run_info") ? QStringLiteral("RI(") : QStringLiteral("PI("))
                + ReportTags::escapeHtml(key) + QLatin1Char(')');
            continue;
        }
        CustomSqlTableModel* table = ReportTags::tableFor(cmd);
        const int field = table ? table->fieldDescriptorIdByDatabaseKey(key) : -1;
        if (field < 0) {
            Tools::showError(offset + QLatin1Char(' ') + cmd + QStringLiteral(" key not found ") + key);
            return page;
        }
        // Project fields may have come over the network: text, never markup.
        page += ReportTags::escapeHtml(ReportTags::runValue(run, cmd, field, words.value(2)));
    }
    return page;
}

bool ResultScreenEditor::fillResultScreen(QFile* file)
{
    // The byte-order mark tells the browser the page is UTF-8 whatever the
    // template declares.
    const QByteArray page = QByteArrayLiteral("\xEF\xBB\xBF") + filledPage().toUtf8();
    // QFile buffers what it is given, so a full disk may show only at the flush; both results have
    // to be good.
    return file->write(page) == page.size() && file->flush();
}

void ResultScreenEditor::showResultScreen(bool tellEveryFailure)
{
    QFile file(pagePath());
    // A page cut short would show the run's figures in part, or those of the
    // run before: the screen shows nothing then, and says why.
    const bool opened = PrivateTempDir::openPrivate(file);
    const bool filled = opened && fillResultScreen(&file);
    // Taken before close(), which clears the error text. The file is closed before the browser is
    // started, so that it reads a finished page.
    const QString why = file.errorString();
    file.close();
    if (!filled) {
        qDebug() << "Result screen page could not be written:" << file.fileName() << why;
        // One flag covers page and browser failures alike: after either was shown, automatic
        // showings stay silent about both, while a preview still reports them. Nothing here resets
        // it.
        if (browserFailureTold && !tellEveryFailure)
            return;
        browserFailureTold = true;
        Tools::showError(tr("The result screen cannot be shown: its page %1 could not be written (%2).")
                             .arg(file.fileName(), why));
        return;
    }
    // The browser takes milliseconds: the default of 5 seconds is passed as 5000.
    if (browser->show(file.fileName(), spinBox_duration->value() * 1000))
        return;
    if (browserFailureTold && !tellEveryFailure)
        return;
    browserFailureTold = true;
    // An empty name means no browser was found, which calls for a different message than one that
    // would not start.
    const QString program = KioskBrowser::program();
    Tools::showError(program.isEmpty()
                         ? tr("The result screen cannot be shown: no web browser is installed "
                              "(chromium-browser or chromium).")
                         : tr("The result screen cannot be shown: the browser %1 could not be started.").arg(program));
}

void ResultScreenEditor::maybeShowResultScreen()
{
    // Passing false limits the error messages to one, as this may run after each measurement
    // without anyone asking for it.
    if (checkBox_enable->isChecked())
        showResultScreen(false);
}
