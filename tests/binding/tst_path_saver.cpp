// Remembered folders per file purpose, the open and save dialogs, unique save
// names, printing to PDF and saving widget pictures.
#include "MySettings.h"
#include "PathSaver.h"
#include "RecordingAnswerer.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QPrintDialog>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Opening for writing is what creates the file, empty, and the destructor closes it again. The
// folder must exist already, since QFile makes none.
void touch(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
}

// Takes a path relative to the home folder, without a leading slash: "Desktop" becomes the home
// path plus "/Desktop". The expected defaults go through here, so they hold for whichever user
// runs the test.
QString home(const QString& sub)
{
    return QDir::home().absolutePath() + QLatin1Char('/') + sub;
}

} // namespace

// Drives the shared thePathSaver and reads back what it remembers in theSettings. A test that
// opens dialogs first puts a RecordingAnswerer on its stack: files holds the paths to choose,
// result or respond decides how a dialog closes, and shown keeps a record of the dialogs for the
// checks afterwards. Nobody has to be at the screen.
class TestPathSaver : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QTest calls this before each test function and again before each data row, so rows do not
    // inherit from one another either.
    void init();

    void defaultsAndFilters_data();
    void defaultsAndFilters();
    void acceptedSaveRemembersThatPurposeOnly();
    void cancelledDialogsRememberNothing();
    void openDialogs();
    void saveProposal_data();
    void saveProposal();
    void typedNameGetsItsSuffix_data();
    void typedNameGetsItsSuffix();

    void printWritesPdfAndRemembersItsFolder();
    void failedPrintIsReportedAndNotRemembered();
    void cancelledPrintDoesNothing();
    void widgetImage();
    void failedImageSaveIsReportedAndNotRemembered();
};

void TestPathSaver::init()
{
    // Removing a group takes all its sub-keys along, so each purpose is back at its default
    // folder. Otherwise a folder remembered by one test would turn up as the start folder of the
    // next.
    theSettings.remove(QStringLiteral("path"));
}

// The purpose travels as an int, which QTest can store without Path being made known to the
// meta-type system; the test casts it back. Folders are relative to the home folder.
void TestPathSaver::defaultsAndFilters_data()
{
    QTest::addColumn<int>("purpose");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("filter");
    QTest::newRow("openRun") << int(Path::openRun) << ".zembo/runs" << "Run files (*.h5)";
    // Branding takes GIF files and openImage does not, although both start on the Desktop, so the
    // two filters cannot be merged into one.
    QTest::newRow("openBranding") << int(Path::openBranding) << "Desktop"
                                  << "Images (*.bmp *.gif *.jpg *.jpeg *.png)";
    QTest::newRow("openImage") << int(Path::openImage) << "Desktop" << "Images (*.bmp *.jpg *.jpeg *.png)";
    QTest::newRow("saveCsv") << int(Path::saveCsv) << ".zembo/saved" << "CSV Files (*.csv)";
    QTest::newRow("savePdf") << int(Path::savePdf) << ".zembo/saved" << "PDF files (*.pdf)";
    QTest::newRow("saveDbc") << int(Path::saveDbc) << "Desktop" << "DBC files (*.dbc)";
}

// With the store emptied by init(), getPath() can only answer with the built-in default of the
// purpose.
void TestPathSaver::defaultsAndFilters()
{
    QFETCH(int, purpose);
    QFETCH(QString, folder);
    QFETCH(QString, filter);
    QCOMPARE(thePathSaver.getPath(Path(purpose)), home(folder));
    QCOMPARE(thePathSaver.getPathFilter(Path(purpose)), filter);
}

void TestPathSaver::acceptedSaveRemembersThatPurposeOnly()
{
    QTemporaryDir stick;
    RecordingAnswerer answerer;
    answerer.result = QDialog::Accepted;
    answerer.files = {stick.filePath("x.csv")};
    // A mismatch rejects the dialog instead of failing on the spot, because QCOMPARE leaves its
    // function with a plain return and cannot stand in a lambda that gives back an int. The
    // comparison with the chosen file then fails.
    answerer.respond = [](QDialog* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        // Built as a save dialog of the purpose, never the native one.
        if (!files || files->acceptMode() != QFileDialog::AcceptSave || files->fileMode() != QFileDialog::AnyFile
            || !files->testOption(QFileDialog::DontUseNativeDialog)
            || files->nameFilters() != QStringList{"CSV Files (*.csv)"} || files->parent())
            return int(QDialog::Rejected);
        return int(QDialog::Accepted);
    };

    // The proposal run.csv differs from the x.csv picked in the dialog, so a result that merely
    // echoed the proposal would be noticed.
    const QString chosen = thePathSaver.getSaveFileName(Path::saveCsv, "Export", "run.csv");
    QCOMPARE(chosen, stick.filePath("x.csv"));
    QCOMPARE(answerer.shown.size(), 1);
    QCOMPARE(answerer.shown.first().title, QStringLiteral("Export"));
    // Only the folder is kept, not the file name.
    QCOMPARE(thePathSaver.getPath(Path::saveCsv), stick.path());
    QCOMPARE(theSettings.value("path/saveCsv").toString(), stick.path());
    // Same filter, other purpose: untouched.
    QCOMPARE(thePathSaver.getPath(Path::savePointVectorCsv), home("Desktop"));
}

void TestPathSaver::cancelledDialogsRememberNothing()
{
    RecordingAnswerer answerer;
    answerer.result = QDialog::Rejected;
    // A file is on offer although the dialog is rejected. Code that read the selection without
    // looking at the dialog's result would return or remember it.
    answerer.files = {"/tmp/ignored.csv"};
    QCOMPARE(thePathSaver.getSaveFileName(Path::saveCsv, "Export", "run.csv"), QString());
    QCOMPARE(thePathSaver.getOpenFileName(Path::openXml, "Import"), QString());
    QVERIFY(thePathSaver.getOpenFileNames(Path::openXml, "Import").isEmpty());
    // Three dialogs were really shown, so the empty results come from cancelling and not from a
    // dialog that never opened.
    QCOMPARE(answerer.shown.size(), 3);
    // Asks the store and not getPath(), which would answer with a default and hide a key written
    // by mistake.
    QVERIFY(!theSettings.contains("path/saveCsv"));
    QVERIFY(!theSettings.contains("path/openXml"));
}

void TestPathSaver::openDialogs()
{
    QTemporaryDir a;
    QTemporaryDir b;
    RecordingAnswerer answerer;
    answerer.respond = [](QDialog* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        // The file mode tells the two calls apart: ExistingFiles for getOpenFileNames(),
        // ExistingFile for getOpenFileName(). Both flags are false for any other dialog, so the
        // accept mode is not read through a null pointer.
        const bool several = files && files->fileMode() == QFileDialog::ExistingFiles;
        const bool one = files && files->fileMode() == QFileDialog::ExistingFile;
        return (several || one) && files->acceptMode() == QFileDialog::AcceptOpen ? int(QDialog::Accepted)
                                                                                   : int(QDialog::Rejected);
    };
    // The start folder is b while the first file chosen lies in a. Remembering the start folder or
    // the last file's folder would both give b and fail below.
    theSettings.setValue("path/openXml", b.path());
    answerer.files = {a.filePath("1.xml"), b.filePath("2.xml"), b.filePath("3.xml")};
    QCOMPARE(thePathSaver.getOpenFileNames(Path::openXml, "Import"), answerer.files);
    QCOMPARE(answerer.shown.last().directory, b.path());
    // The folder of the first file chosen.
    QCOMPARE(thePathSaver.getPath(Path::openXml), a.path());

    answerer.files = {b.filePath("run.h5")};
    QCOMPARE(thePathSaver.getOpenFileName(Path::openRun, "Open run"), b.filePath("run.h5"));
    QCOMPARE(thePathSaver.getPath(Path::openRun), b.path());
    // The run came from b, yet openXml stays at a: opening for one purpose does not move another.
    QCOMPARE(thePathSaver.getPath(Path::openXml), a.path());
}

// Each row names the files already in the folder, the name handed to getSaveFileName() and the
// name the dialog should offer. All rows run with the purpose saveXml, so a name without a type
// gets .xml, while a proposal such as run.pdf keeps its own.
void TestPathSaver::saveProposal_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("proposed");
    QTest::addColumn<QString>("offered");
    QTest::newRow("next free number") << QStringList{"report.pdf", "report 1.pdf"} << "report.pdf"
                                      << "report 2.pdf";
    // Only the complete file name counts as taken: run.csv does not push run.pdf on to "run
    // 1.pdf".
    QTest::newRow("other suffixes do not count") << QStringList{"run.csv"} << "run.pdf" << "run.pdf";
    // A dot inside a name is part of the name: only the type after the last
    // one goes.
    QTest::newRow("several dots: the whole name kept") << QStringList{} << "run.2024.xml" << "run.2024.xml";
    QTest::newRow("a dot and a number") << QStringList{} << "KR 4.711.xml" << "KR 4.711.xml";
    // The text after the dot is "4 TSI", which is no file type, so .xml is added and nothing is
    // cut off.
    QTest::newRow("a dot, no type") << QStringList{} << "Golf 1.4 TSI" << "Golf 1.4 TSI.xml";
    QTest::newRow("a dot and letters, no type") << QStringList{} << "KR 4711 Golf Mk.VII" << "KR 4711 Golf Mk.VII.xml";
    // The operator's texts, with what no file name can hold replaced, not cut off.
    QTest::newRow("a slash and quotes") << QStringList{} << "AB/12 \"GT\".xml" << "AB_12 _GT_.xml";
    // Each forbidden character becomes one underscore, seven here; the doubled backslash in the
    // source is a single character in the name.
    QTest::newRow("colon, star, question, angles, bar, backslash")
        << QStringList{} << "a:b*c?d<e>f|g\\h" << "a_b_c_d_e_f_g_h.xml";
    QTest::newRow("a number in the name counts on") << QStringList{"Run 7.csv"} << "Run 7.csv" << "Run 8.csv";
    // Something without a name (an unlabelled axis, an unnamed run) is not offered as a hidden file.
    QTest::newRow("no name: a visible one") << QStringList{} << ".xml" << "unnamed.xml";
    // A name of blanks counts as no name. It becomes unnamed, and as unnamed.xml exists, numbering
    // starts at 1.
    QTest::newRow("no name, taken") << QStringList{"unnamed.xml"} << " .xml" << "unnamed 1.xml";
}

void TestPathSaver::saveProposal()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, proposed);
    QFETCH(QString, offered);
    // A new folder for each row, so the files of one row cannot shift the numbers of the next.
    QTemporaryDir folder;
    for (const QString& name : existing)
        touch(folder.filePath(name));
    theSettings.setValue("path/saveXml", folder.path());
    RecordingAnswerer answerer;
    // Rejecting is enough: the proposal is read from the record of the dialog, and the returned
    // name is not needed.
    answerer.result = QDialog::Rejected;
    thePathSaver.getSaveFileName(Path::saveXml, "Export", proposed);
    QCOMPARE(answerer.shown.size(), 1);
    QCOMPARE(answerer.shown.first().proposed, QStringList{folder.filePath(offered)});
}

// typed is the file name picked in the dialog, saved the name that must come back, and type the
// default suffix the dialog should carry.
void TestPathSaver::typedNameGetsItsSuffix_data()
{
    QTest::addColumn<int>("purpose");
    QTest::addColumn<QString>("proposed");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("type");
    QTest::newRow("none typed") << int(Path::saveCsv) << "run.csv" << "curve" << "curve.csv" << "csv";
    QTest::newRow("typed with it") << int(Path::saveCsv) << "run.csv" << "curve.csv" << "curve.csv" << "csv";
    // A type the operator typed wins over the default: curve.txt stays, although the dialog's own
    // suffix is still csv.
    QTest::newRow("another typed is the operator's") << int(Path::saveCsv) << "run.csv" << "curve.txt" << "curve.txt"
                                                     << "csv";
    QTest::newRow("the proposal's type among several") << int(Path::saveImage) << "image.png" << "shot" << "shot.png"
                                                       << "png";
    // The proposal "image" has no type to go by, so the first pattern of the filter decides, and
    // shot becomes shot.bmp.
    QTest::newRow("the filter's first otherwise") << int(Path::saveImage) << "image" << "shot" << "shot.bmp" << "bmp";
    // What follows a dot inside a name is no type of file.
    QTest::newRow("a dot and blanks typed") << int(Path::saveCsv) << "run.csv" << "Golf 1.4 TSI" << "Golf 1.4 TSI.csv"
                                            << "csv";
    // VII looks as much like an extension as txt in the curve.txt row, yet here .csv is added.
    // Taking whatever follows the last dot as the type would break this row.
    QTest::newRow("a dot and letters typed") << int(Path::saveCsv) << "run.csv" << "Golf Mk.VII" << "Golf Mk.VII.csv"
                                             << "csv";
    QTest::newRow("a dot and digits typed") << int(Path::saveImage) << "image.png" << "KR 4.711" << "KR 4.711.png"
                                            << "png";
}

void TestPathSaver::typedNameGetsItsSuffix()
{
    QFETCH(int, purpose);
    QFETCH(QString, proposed);
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    QFETCH(QString, type);
    QTemporaryDir stick;
    RecordingAnswerer answerer;
    answerer.files = {stick.filePath(typed)};
    QString dialogSuffix;
    // The suffix is read while the dialog is up, since the test has no pointer to it afterwards.
    answerer.respond = [&dialogSuffix](QDialog* dialog) {
        if (auto* files = qobject_cast<QFileDialog*>(dialog))
            dialogSuffix = files->defaultSuffix();
        return int(QDialog::Accepted);
    };
    QCOMPARE(thePathSaver.getSaveFileName(Path(purpose), "Export", proposed), stick.filePath(saved));
    // The dialog itself knows it too, so its overwrite question is about the file saved.
    QCOMPARE(dialogSuffix, type);
}

void TestPathSaver::printWritesPdfAndRemembersItsFolder()
{
    QLabel widget("printed");
    widget.resize(200, 100);
    RecordingAnswerer answerer;
    answerer.respond = [](QDialog* dialog) {
        return qobject_cast<QPrintDialog*>(dialog) ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    // A fresh installation: the default PDF folder does not exist yet.
    QDir(home(".zembo/saved")).removeRecursively();
    // An empty name falls back to print, hence print.pdf below.
    thePathSaver.savePrint(&widget, QString());
    QCOMPARE(answerer.shown.size(), 1);
    QCOMPARE(answerer.shown.first().title, QStringLiteral("Print Document"));
    const QString pdf = home(".zembo/saved/print.pdf");
    QVERIFY(QFile::exists(pdf));
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The first five bytes show that a PDF was written, not just an empty file created.
    QVERIFY(file.read(5) == "%PDF-");
    // init() removed the key, so a default folder that was merely used is now stored as well.
    QCOMPARE(theSettings.value("path/savePdf").toString(), home(".zembo/saved"));
    // Printing must leave the widget at the size it had on the page.
    QCOMPARE(widget.size(), QSize(200, 100));
}

void TestPathSaver::failedPrintIsReportedAndNotRemembered()
{
    QTemporaryDir tmp;
    // A remembered folder that is gone (a memory stick pulled out).
    const QString gone = tmp.filePath("stick/reports");
    theSettings.setValue("path/savePdf", gone);
    QLabel widget("printed");
    RecordingAnswerer answerer;
    answerer.respond = [](QDialog* dialog) {
        // The second dialog is the error message, which is answered with OK.
        return qobject_cast<QPrintDialog*>(dialog) ? int(QDialog::Accepted) : int(QMessageBox::Ok);
    };
    // Has to stand before the call that triggers the warning. QTest matches the text exactly and
    // also fails the test if the warning never comes.
    QTest::ignoreMessage(QtWarningMsg, "QPainter::begin(): Returned false");
    thePathSaver.savePrint(&widget, "report");
    // The print dialog comes first and the error message last, which is why last() is examined.
    QCOMPARE(answerer.shown.size(), 2);
    QCOMPARE(answerer.shown.last().className, QStringLiteral("QMessageBox"));
    QVERIFY(answerer.shown.last().text.contains(QDir::toNativeSeparators(gone + "/report.pdf")));
    // Nothing created on the board's own storage in its place.
    QVERIFY(!QDir(gone).exists());
    QCOMPARE(theSettings.value("path/savePdf").toString(), gone);
}

void TestPathSaver::cancelledPrintDoesNothing()
{
    QTemporaryDir folder;
    theSettings.setValue("path/savePdf", folder.path());
    QLabel widget("printed");
    RecordingAnswerer answerer;
    answerer.result = QDialog::Rejected;
    thePathSaver.savePrint(&widget, "report");
    // Just the print dialog: cancelling is no failure and brings up no message.
    QCOMPARE(answerer.shown.size(), 1);
    QVERIFY(QDir(folder.path()).isEmpty());
}

void TestPathSaver::widgetImage()
{
    QLabel widget("picture");
    widget.resize(120, 80);
    QTemporaryDir folder;
    RecordingAnswerer answerer;
    answerer.result = QDialog::Accepted;
    answerer.files = {folder.filePath("graph.png")};
    thePathSaver.saveWidgetAsImage(&widget, QString());
    QCOMPARE(answerer.shown.size(), 1);
    QCOMPARE(answerer.shown.first().title, QStringLiteral("Save image"));
    // An empty name is proposed as image.png in the default folder, although the file is then
    // saved elsewhere.
    QCOMPARE(answerer.shown.first().proposed, QStringList{home(".zembo/saved/image.png")});
    QImageReader reader(folder.filePath("graph.png"));
    QCOMPARE(reader.format(), QByteArray("png"));
    // Compared with a fresh grab and not with 120 x 80, because on a high-density screen a grab
    // has more pixels than the widget's logical size.
    QCOMPARE(reader.size(), widget.grab().size());
    QCOMPARE(theSettings.value("path/saveImage").toString(), folder.path());
}

void TestPathSaver::failedImageSaveIsReportedAndNotRemembered()
{
    QLabel widget("picture");
    QTemporaryDir folder;
    RecordingAnswerer answerer;
    answerer.result = QDialog::Accepted;
    // Two ways to fail: a folder that does not exist, and a suffix for which there is no image
    // format.
    for (const QString& target : {folder.filePath("missing/graph.png"), folder.filePath("graph.xml")}) {
        // Emptied for each target, so the count of two, save dialog and message, holds in both
        // rounds.
        answerer.shown.clear();
        answerer.files = {target};
        thePathSaver.saveWidgetAsImage(&widget, "graph");
        QCOMPARE(answerer.shown.size(), 2);
        QCOMPARE(answerer.shown.last().className, QStringLiteral("QMessageBox"));
        QVERIFY(answerer.shown.last().text.contains(QDir::toNativeSeparators(target)));
        QVERIFY(!theSettings.contains("path/saveImage"));
    }
}

// The labels and dialogs need a QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(TestPathSaver)
#include "tst_path_saver.moc"
