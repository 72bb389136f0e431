// The characteristic editor in the GUI thread: interpolation, replacing the
// points, the text forms (files, clipboard, XML), editing keys and ranges,
// axes and their channel, the tracker and the settings binding.
#include "ChannelFamily.h"
#include "ChannelSetup.h"
#include "Channels.h"
#include "Colors.h"
#include "DoubleSpinBoxDelegate.h"
#include "MenuDriver.h"
#include "MySettings.h"
#include "PointVectorEditor.h"
#include "PointVectorEditorAxis.h"
#include "PointVectorModel.h"
#include "PointVectorPlotView.h"
#include "RecordingAnswerer.h"
#include "RunChannel.h"
#include "lib/PointVectorText.h"
#include "lib/Unit.h"
#include "lib/Units.h"

#include <algorithm>
#include <QApplication>
#include <QClipboard>
#include <QDomDocument>
#include <QFile>
#include <QFileDialog>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

// Serves both as an input and as an expected result; interpolation() then asks only that the
// result is not a number.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Lets channel keys be resolved without the program's own functions. Only the lookup by key does
// any work; both list methods answer empty.
class TestFamily : public ChannelFamily
{
public:
    // Searches in list order, so the first channel with the key wins; an unknown key gives
    // nullptr.
    RunChannel* getChannelByKey(const QString& key) const override
    {
        for (RunChannel* channel : channels) {
            if (channel->setup->key == key)
                return channel;
        }
        return nullptr;
    }
    QList<AbstractChannel*> listChannelsForArgument(Quantity) const override { return {}; }
    QList<AbstractChannel*> getListForChannels() const override { return {}; }
    // Filled in initTestCase() and deleted in cleanupTestCase(); the family itself deletes
    // nothing.
    QList<RunChannel*> channels;
};

// Registered by address, so it has to live until cleanupTestCase() has taken it out again.
TestFamily g_family;

// Two points share x = 2, so the curve jumps there from 1 to 3. This makes the order of points
// with equal x visible in the tests.
const QList<QPointF> kSteppedCurve = {{0, 0}, {2, 1}, {2, 3}, {4, 5}};

// Compares the stored bytes, with no tolerance: a change in the last digit counts, and 0.0 differs
// from -0.0.
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof(double)) == 0;
}

// Needed because comparing the lists with == uses the approximate comparison of QPointF, which
// would hide a lost digit. Sizes are compared first, so that no index runs past the shorter list.
bool sameBits(const QList<QPointF>& a, const QList<QPointF>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (!sameBits(a.at(i).x(), b.at(i).x()) || !sameBits(a.at(i).y(), b.at(i).y()))
            return false;
    }
    return true;
}

// Points whose coordinates need every one of the 17 digits.
QList<QPointF> awkwardPoints()
{
    // The fixed seed repeats the same sequence in every run, so a failure can be reproduced.
    std::mt19937_64 random(20240611);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-300, 300);
    // Fractions without an exact binary form, very small and very large magnitudes, and the double
    // next to 1, which differs from it in the last bit only.
    QList<QPointF> points = {{0.1, 1.0 / 3.0}, {1e-300, -2.5e300}, {std::nextafter(1.0, 2.0), 123456789.123456789}};
    // ldexp(m, e) is m times 2 to the power e. The integer division keeps the exponents of x
    // within -30 to 30, while those of y span -300 to 300. The x values come in no order, so a
    // test that writes a file has to sort them first.
    for (int i = 0; i < 200; ++i)
        points.append({std::ldexp(mantissa(random), exponent(random) / 10), std::ldexp(mantissa(random), exponent(random))});
    return points;
}

} // namespace

// Drives a PointVectorEditor the way a user and the program do: through keys, menus, dialogs,
// files, the clipboard and the settings. Each test builds its own editors; RecordingAnswerer
// answers the dialogs and MenuDriver the menus, so nothing waits for a person. Qt Test runs
// initTestCase() first and cleanupTestCase() last, and repeats a test for each row of the _data
// slot that bears its name. Units, colors, settings, clipboard and the registered family are
// shared by the whole run.
class TestCharacteristicEditor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void interpolation_data();
    void interpolation();
    void sameListChangesNothing();
    void textRoundTripIsExact();
    void readingText_data();
    void readingText();
    void readingTables_data();
    void readingTables();
    void unreadableTextKeepsTheCurve_data();
    void unreadableTextKeepsTheCurve();
    void csvFiles();
    void xOrderOfAFile_data();
    void xOrderOfAFile();
    void unlabelledCurveIsSavedUnderAVisibleName();
    void xmlForm();
    void insertingAndDeleting();
    void cellEditorRanges();
    void axisOfThePlotMenu_data();
    void axisOfThePlotMenu();
    void unitsAndDecimals();
    void channelOfAnAxis();
    void tracker();
    void mirroredEditors();
    void settingsBinding();
    void plotView();
};

void TestCharacteristicEditor::initTestCase()
{
    // The units and colors are set up once, before the first editor is built; the tests later ask
    // theUnits for default units.
    theUnits.init();
    theColors.init();
    // settingsBinding() finds this channel again by its key F_throttle and shows its fraction in
    // percent.
    g_family.channels.append(new RunChannel(8, QStringLiteral("F_throttle"), 0, QStringLiteral("Throttle"),
                                            Quantity::Fraction));
    theChannels.registerFamily(Channels::Family_functions, &g_family);
}

void TestCharacteristicEditor::cleanupTestCase()
{
    // Unregistered before the channels are deleted, so that theChannels cannot hand out a deleted
    // one.
    theChannels.registerFamily(Channels::Family_functions, nullptr);
    qDeleteAll(g_family.channels);
}

void TestCharacteristicEditor::interpolation_data()
{
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::newRow("not a number") << kSteppedCurve << kNaN << kNaN;
    // Without points the curve is the identity: 7.5 goes in and comes out.
    QTest::newRow("empty curve passes x") << QList<QPointF>() << 7.5 << 7.5;
    // Outside its points the curve is held, not extended: below x = 0 it gives the first y, beyond
    // x = 4 the last.
    QTest::newRow("below the first point") << kSteppedCurve << -3.0 << 0.0;
    QTest::newRow("beyond the last point") << kSteppedCurve << 9.0 << 5.0;
    QTest::newRow("on the last point") << kSteppedCurve << 4.0 << 5.0;
    // Halfway from (0, 0) to (2, 1): 0 + 1 * (1 - 0) / 2 = 0.5.
    QTest::newRow("between") << kSteppedCurve << 1.0 << 0.5;
    // Both (2, 1) and (2, 3) match; the later one counts, so the jump already belongs to its upper
    // side.
    QTest::newRow("step takes the later point") << kSteppedCurve << 2.0 << 3.0;
    // Measured from the upper point of the step: 3 + (3 - 2) * (5 - 3) / (4 - 2) = 4.
    QTest::newRow("after the step") << kSteppedCurve << 3.0 << 4.0;
}

void TestCharacteristicEditor::interpolation()
{
    QFETCH(QList<QPointF>, points);
    QFETCH(double, x);
    QFETCH(double, y);
    PointVectorEditor editor(nullptr, QStringLiteral("x"), QStringLiteral("y"));
    editor.slot_setVector(points);
    const double result = editor.getValue(x);
    if (std::isnan(y))
        QVERIFY(std::isnan(result));
    else
        QCOMPARE(result, y);
}

void TestCharacteristicEditor::sameListChangesNothing()
{
    PointVectorEditor editor(nullptr, QStringLiteral("x"), QStringLiteral("y"));
    editor.slot_setVector(kSteppedCurve);
    // Lets whatever the first list has queued run out before the spies start counting.
    QCoreApplication::processEvents();
    QSignalSpy changed(&editor, &PointVectorEditor::signal_vectorChanged);
    QSignalSpy cells(editor.model, &QAbstractItemModel::dataChanged);
    QList<QPointF> nearlySame = kSteppedCurve;
    // A relative change of 1e-13 has to pass as the same list, with neither a signal nor a
    // repainted cell. Otherwise rounding alone could keep linked editors sending each other
    // updates.
    nearlySame[3].setY(5 * (1 + 1e-13));
    editor.slot_setVector(nearlySame);
    QCoreApplication::processEvents();
    QCOMPARE(changed.count(), 0);
    QCOMPARE(cells.count(), 0);
    // From 5 to 5.001 is a real change and has to get through.
    nearlySame[3].setY(5.001);
    editor.slot_setVector(nearlySame);
    QCoreApplication::processEvents();
    // One change may be announced more than once, so only the last signal is compared; it carries
    // the whole list.
    QVERIFY(changed.count() >= 1);
    QCOMPARE(changed.last().first().value<QList<QPointF>>(), nearlySame);
}

void TestCharacteristicEditor::textRoundTripIsExact()
{
    const QList<QPointF> points = awkwardPoints();
    // Compared bit by bit, since this form is what files and settings elements are restored from.
    QVERIFY(sameBits(PointVectorText::fromText(PointVectorText::toText(points)), points));
    // All 17 digits where the double needs them, trailing zeros left out.
    QCOMPARE(PointVectorText::toText({{0.1, 2000}, {1e6, -2.5}}),
             QStringLiteral("0.10000000000000001,2000\n1000000,-2.5\n"));
    QCOMPARE(PointVectorText::toText({}), QString());

    // Through the editor's XML form.
    PointVectorEditor source(nullptr, QStringLiteral("x"), QStringLiteral("y"));
    source.slot_setVector(points);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("curve"));
    document.appendChild(element);
    source.writeSetupToDomElement(&element);
    QDomDocument reread;
    // The document is written out and parsed again because an XML parser may alter line ends
    // inside an attribute; handing over the element directly would not show that.
    QVERIFY(reread.setContent(document.toString()));
    QDomElement parsed = reread.documentElement();
    PointVectorEditor copy(nullptr, QStringLiteral("x"), QStringLiteral("y"));
    copy.parseDomElement(&parsed);
    QVERIFY(sameBits(copy.vector(), points));
}

// fromText() is the lenient reader: it takes many separators and keeps the points before the first
// broken pair. readTable(), tested next, refuses the whole text instead.
void TestCharacteristicEditor::readingText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<QPointF>>("points");
    QTest::newRow("any separator, blanks and line ends")
        << "1.5;2\n3 x 4" << QList<QPointF>({{1.5, 2}, {3, 4}});
    QTest::newRow("six digits of earlier versions")
        << "0,0\n1.23457e-05,2000\n1e+06,-3.5\n" << QList<QPointF>({{0, 0}, {1.23457e-05, 2000}, {1e6, -3.5}});
    // The pair "5,x" is dropped as a whole, and "7,8" after it is no longer read, although it is
    // sound.
    QTest::newRow("stops at the first broken pair") << "1,2\n3,4\n5,x\n7,8" << QList<QPointF>({{1, 2}, {3, 4}});
    QTest::newRow("windows line ends") << "1,2\r\n3,4\r\n" << QList<QPointF>({{1, 2}, {3, 4}});
}

void TestCharacteristicEditor::readingText()
{
    QFETCH(QString, text);
    QFETCH(QList<QPointF>, points);
    QCOMPARE(PointVectorText::fromText(text), points);
}

// readTable() has to work out which character separates the columns and whether a comma is a
// decimal sign. The rows cover the combinations that could be mistaken for each other.
void TestCharacteristicEditor::readingTables_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<QPointF>>("points");
    QTest::newRow("what the editor writes") << "0.5,2000\n1e+06,-3.5\n" << QList<QPointF>({{0.5, 2000}, {1e6, -3.5}});
    // With a semicolon between the columns a comma can only be a decimal sign: "1,5;2,25" is 1.5
    // and 2.25.
    QTest::newRow("decimal commas, semicolons")
        << "1,5;2,25\n3;-4,75\n" << QList<QPointF>({{1.5, 2.25}, {3, -4.75}});
    QTest::newRow("decimal commas, tabs") << "1,5\t2\n3\t4,5" << QList<QPointF>({{1.5, 2}, {3, 4.5}});
    QTest::newRow("blanks between, blank lines, byte-order mark, windows line ends")
        << QStringLiteral("\ufeff1.5 2\r\n\r\n  3   4  \r\n") << QList<QPointF>({{1.5, 2}, {3, 4}});
    QTest::newRow("blanks around a comma") << "1 , 2\n3,4" << QList<QPointF>({{1, 2}, {3, 4}});
    // A comma with a blank after it separates, so this is (1, 2); in the next row the commas stand
    // between digits and a blank parts the columns, so "0,5 1,5" is (0.5, 1.5).
    QTest::newRow("a comma and a blank after it") << "1, 2\n3,4" << QList<QPointF>({{1, 2}, {3, 4}});
    QTest::newRow("decimal commas, blanks between") << "0,5 1,5\n2,5 3\n" << QList<QPointF>({{0.5, 1.5}, {2.5, 3}});
    // Listed from the high end: the same curve, turned round.
    QTest::newRow("falling X") << "5,50\n2,20\n0,0\n" << QList<QPointF>({{0, 0}, {2, 20}, {5, 50}});
    // The list is turned round, not sorted by x: the file has 30 before 20 at x = 2, and the curve
    // needs 20 before 30. A stable sort would leave the step upside down.
    QTest::newRow("falling X with a step") << "5;50\n2;30\n2;20\n0;0\n"
                                           << QList<QPointF>({{0, 0}, {2, 20}, {2, 30}, {5, 50}});
}

void TestCharacteristicEditor::readingTables()
{
    QFETCH(QString, text);
    QFETCH(QList<QPointF>, points);
    const PointVectorText::Table table = PointVectorText::readTable(text);
    // The reader's own message is printed if a row is refused, which shows the line it stumbled
    // over.
    QVERIFY2(table.isRead(), qPrintable(table.problem));
    QCOMPARE(table.points, points);
}

// A characteristic file as a spreadsheet or a data sheet gives it, loaded
// through the editor's file dialog: the sensor reads what the table says
// (a straight line through the origin and (5 V, 50): 10 at 1 V) whichever
// way round X is listed, or the file is refused with its line.
void TestCharacteristicEditor::xOrderOfAFile_data()
{
    QTest::addColumn<QByteArray>("content");
    // Empty when the file has to load; otherwise the expected reason, with %1 for the file path,
    // which is known only once the temporary folder exists.
    QTest::addColumn<QString>("refused");
    QTest::newRow("rising") << QByteArray("0,0\n2,20\n5,50\n") << "";
    QTest::newRow("falling") << QByteArray("5,50\n2,20\n0,0\n") << "";
    QTest::newRow("falling, decimal commas between blanks") << QByteArray("5,0 50,0\n2,0 20,0\n0,0 0,0\n") << "";
    QTest::newRow("up and down") << QByteArray("0;0\n5;50\n2;20\n")
                                 << "line 3 of %1: the X values must rise (or all fall) from line to line, 2 follows 5";
}

void TestCharacteristicEditor::xOrderOfAFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, refused);
    QTemporaryDir folder;
    RecordingAnswerer answerer;
    answerer.result = QDialog::Accepted;
    PointVectorEditor editor(nullptr, QStringLiteral("x"), QStringLiteral("y"));
    // A curve is in place beforehand, so that a refused file can be seen to leave it alone.
    editor.slot_setVector(kSteppedCurve);
    QFile file(folder.filePath(QStringLiteral("sensor.csv")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    // Closing writes out the buffered bytes before the editor opens the same file.
    file.close();
    answerer.files = {file.fileName()};
    editor.loadCsvFile();
    QCoreApplication::processEvents();
    if (refused.isEmpty()) {
        QVERIFY2(answerer.shown.size() == 1, qPrintable(answerer.shown.last().text)); // the file dialog only
        // From (0, 0) to (2, 20) the value at 1 is 10; from (2, 20) to (5, 50) the value at 3.5 is
        // 20 + 1.5 * 10 = 35. A falling list that was not turned round would fail here.
        QCOMPARE(editor.getValue(1.0), 10.0);
        QCOMPARE(editor.getValue(3.5), 35.0);
    } else {
        QCOMPARE(editor.vector(), kSteppedCurve);
        // The file dialog comes first, so the last entry is the message. The path is put into the
        // reason before the reason goes into the sentence.
        QCOMPARE(answerer.shown.last().text,
                 QStringLiteral("The characteristic was not loaded: %1. The characteristic is unchanged.")
                     .arg(refused.arg(file.fileName())));
    }
}

void TestCharacteristicEditor::unreadableTextKeepsTheCurve_data()
{
    QTest::addColumn<QString>("text");
    // The message: empty when the text names no line.
    QTest::addColumn<QString>("where");
    QTest::newRow("three columns") << "1,2,3\n4,5,6\n" << "line 1 of the clipboard: two values (x and y) expected, 3 found";
    QTest::newRow("a later line with three columns")
        << "1;2\n3;4\n\n5;6;7\n" << "line 4 of the clipboard: two values (x and y) expected, 3 found";
    // This could mean 1.5 and 2.5, but without another separator it is split at each comma and
    // refused rather than guessed.
    QTest::newRow("decimal commas with commas between")
        << "1,5,2,5\n" << "line 1 of the clipboard: two values (x and y) expected, 4 found";
    // fromText() would keep the two points before this line; here the whole text is refused.
    QTest::newRow("a word among the numbers") << "1,2\n3,4\n5,x\n7,8" << "line 3 of the clipboard: \"x\" is not a number";
    QTest::newRow("not finite") << "1,2\n3,nan\n" << "line 2 of the clipboard: \"nan\" is not a number";
    QTest::newRow("header line") << "x,y\n1,2\n3,4\n" << "line 1 of the clipboard: \"x\" is not a number";
    // The semicolon in the first line holds for the whole text, so "3,4" in the second is one
    // value with a decimal comma.
    QTest::newRow("separator changes") << "1;2\n3,4\n" << "line 2 of the clipboard: two values (x and y) expected, 1 found";
    QTest::newRow("empty clipboard") << QString() << "the clipboard: it holds no points";
    QTest::newRow("X rises and falls") << "0,0\n5,50\n2,20\n"
                                       << "line 3 of the clipboard: the X values must rise (or all fall) from line to "
                                          "line, 2 follows 5";
}

void TestCharacteristicEditor::unreadableTextKeepsTheCurve()
{
    QFETCH(QString, text);
    QFETCH(QString, where);
    RecordingAnswerer answerer;
    PointVectorEditor editor(nullptr, QStringLiteral("x"), QStringLiteral("y"));
    editor.slot_setVector(kSteppedCurve);
    // Settles the editor, so that the spy below sees only what the clipboard causes.
    QCoreApplication::processEvents();
    QSignalSpy changed(&editor, &PointVectorEditor::signal_vectorChanged);
    QApplication::clipboard()->setText(text);
    editor.loadFromClipboard();
    QCoreApplication::processEvents();
    QCOMPARE(editor.vector(), kSteppedCurve);
    // Not even a passing change may be announced, since settings or a mirrored editor would follow
    // it.
    QCOMPARE(changed.count(), 0);
    // Exactly one message: loading from the clipboard opens no file dialog first.
    QCOMPARE(answerer.shown.size(), 1);
    QCOMPARE(answerer.shown.first().text,
             QStringLiteral("The characteristic was not loaded: %1. The characteristic is unchanged.").arg(where));
}

void TestCharacteristicEditor::csvFiles()
{
    QTemporaryDir folder;
    RecordingAnswerer answerer;
    answerer.result = QDialog::Accepted;
    PointVectorEditor editor(nullptr, QStringLiteral("x"), QStringLiteral("y"));
    // The label of the y axis becomes the proposed file name, which is checked below.
    editor.axes[PointVectorField_y]->slot_setLabel(QStringLiteral("Throttle map"));
    // A characteristic a file can hold: X rising.
    QList<QPointF> points = awkwardPoints();
    // The awkward points come in random x order, which a reader that wants rising or falling X
    // would refuse. The sort is stable, so points with equal x keep their order.
    std::stable_sort(points.begin(), points.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    editor.slot_setVector(points);

    const QString path = folder.filePath(QStringLiteral("map.csv"));
    // The path the file dialog will return; it stays in force for later dialogs until it is
    // replaced.
    answerer.files = {path};
    editor.saveCsvFile();
    QCOMPARE(answerer.shown.last().title, QStringLiteral("Save CSV characteristic"));
    QVERIFY(answerer.shown.last().proposed.first().endsWith(QStringLiteral("Throttle map.csv")));
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The file holds the plain text form and nothing else, no header and no byte-order mark.
    QCOMPARE(QString::fromUtf8(written.readAll()), PointVectorText::toText(points));
    written.close();

    PointVectorEditor loaded(nullptr, QStringLiteral("x"), QStringLiteral("y"));
    loaded.loadCsvFile();
    QVERIFY(sameBits(loaded.vector(), points));

    // A file that is only partly readable is refused whole, with its line,
    // and the curve stays.
    const auto loadFile = [&](const QString& name, const QByteArray& content) {
        // Writes the content to a fresh file, points the next file dialog at it and loads it into
        // the second editor.
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
        file.close();
        answerer.files = {file.fileName()};
        loaded.loadCsvFile();
    };
    // The first and last lines are sound; one bad line between them is enough to refuse all three.
    loadFile(QStringLiteral("three.csv"), "1000,50\n2000,60,7\n3000,70\n");
    QVERIFY(sameBits(loaded.vector(), points));
    QCOMPARE(answerer.shown.last().text, QStringLiteral("The characteristic was not loaded: line 2 of %1: two values "
                                                        "(x and y) expected, 3 found. The characteristic is unchanged.")
                                             .arg(folder.filePath(QStringLiteral("three.csv"))));

    // Decimal commas, as a spreadsheet writes them with semicolons between.
    loadFile(QStringLiteral("commas.csv"), "0,5;12,25\r\n1,5;13,75\r\n");
    QCOMPARE(loaded.vector(), QList<QPointF>({{0.5, 12.25}, {1.5, 13.75}}));
    // Puts the long curve back, which the checks after the failures below compare against.
    loaded.slot_setVector(points);

    // The folder "missing" does not exist, so the same path can be opened neither for reading nor
    // for writing.
    answerer.files = {folder.filePath(QStringLiteral("missing/none.csv"))};
    loaded.loadCsvFile();
    QCOMPARE(answerer.shown.last().text, QStringLiteral("Can't open file for reading"));
    editor.saveCsvFile();
    QCOMPARE(answerer.shown.last().text, QStringLiteral("Can't open file for writing"));
    QVERIFY(sameBits(loaded.vector(), points));

    // A save that runs out of space (a file-size limit here) keeps the file
    // saved before and says so, instead of leaving it cut off in silence.
    QFile before(path);
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray saved = before.readAll();
    before.close();
    QList<QPointF> many;
    // Two thousand lines of text are far more than the 1024 bytes allowed below, so the write is
    // bound to fail part way.
    for (int i = 0; i < 2000; ++i)
        many.append(QPointF(i * 1.234567, i * 7.654321));
    editor.slot_setVector(many);
    answerer.files = {path};
    const int shownBefore = answerer.shown.size();
    {
        // A write beyond the limit raises SIGXFSZ, which ends the process by default. Ignored, it
        // lets the write fail with an error that the editor can report.
        const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit old {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit small = old;
        // Only the soft limit is lowered; with the hard limit untouched, the old value can be set
        // again without privileges.
        small.rlim_cur = 1024;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        editor.saveCsvFile();
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, previousHandler);
    }
    // Two more entries at least: the file dialog and then the error message.
    QVERIFY(answerer.shown.size() > shownBefore + 1);
    QVERIFY2(answerer.shown.last().text.startsWith(QStringLiteral("Can't write file")), qPrintable(answerer.shown.last().text));
    // Opened again by name, so that it reads whatever file is at the path now, even if the save
    // had replaced it.
    QVERIFY(before.open(QIODevice::ReadOnly));
    QCOMPARE(before.readAll(), saved);
}

// An axis without a label proposed the hidden file ".csv", and a name typed
// without the suffix was saved without one.
void TestCharacteristicEditor::unlabelledCurveIsSavedUnderAVisibleName()
{
    QTemporaryDir folder;
    // Sets the folder that the save dialog proposes; the expected proposal below starts with it.
    theSettings.setValue(QStringLiteral("path/savePointVectorCsv"), folder.path());
    RecordingAnswerer answerer;
    answerer.result = QDialog::Accepted;
    // The name as typed by the user, without a suffix; the file has to appear as curve.csv.
    answerer.files = {folder.filePath(QStringLiteral("curve"))};
    PointVectorEditor editor(nullptr, QStringLiteral("x"), QStringLiteral("y"));
    editor.slot_setVector(kSteppedCurve);
    editor.saveCsvFile();
    // With no label to take a name from, "unnamed" is used.
    QCOMPARE(answerer.shown.last().proposed, QStringList{folder.filePath(QStringLiteral("unnamed.csv"))});
    QFile written(folder.filePath(QStringLiteral("curve.csv")));
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(written.readAll()), PointVectorText::toText(kSteppedCurve));
    QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("curve"))));
}

void TestCharacteristicEditor::xmlForm()
{
    PointVectorEditor editor(nullptr, QStringLiteral("x"), QStringLiteral("y"));
    editor.axes[PointVectorField_x]->slot_setQuantity(Quantity::RotationalSpeed);
    editor.axes[PointVectorField_y]->slot_setQuantity(Quantity::Torque);
    editor.slot_setVector(kSteppedCurve);

    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("curve"));
    document.appendChild(element);
    // Replaces the stepped curve set above, so the result shows that the attribute was read.
    element.setAttribute(QStringLiteral("vector"), QStringLiteral("1,10\n2,20\n"));
    // The elements are numbered like the table rows: axis_1 is x and axis_0 is y.
    QDomElement xAxis = document.createElement(QStringLiteral("axis_1"));
    xAxis.setAttribute(QStringLiteral("unit"), QStringLiteral("RPM"));
    // More than the 10 decimals an axis allows; the value is cut to 10, not refused.
    xAxis.setAttribute(QStringLiteral("decimals"), QStringLiteral("12"));
    element.appendChild(xAxis);
    QDomElement yAxis = document.createElement(QStringLiteral("axis_0"));
    // An unknown unit falls back to the default unit of the axis's quantity, here torque, and
    // decimals that are no number become 0.
    yAxis.setAttribute(QStringLiteral("unit"), QStringLiteral("no such unit"));
    yAxis.setAttribute(QStringLiteral("decimals"), QStringLiteral("abc"));
    element.appendChild(yAxis);
    editor.parseDomElement(&element);
    QCOMPARE(editor.vector(), QList<QPointF>({{1, 10}, {2, 20}}));
    QCOMPARE(editor.axes[PointVectorField_x]->unit->name, QStringLiteral("RPM"));
    QCOMPARE(editor.axes[PointVectorField_x]->decimals, 10);
    QCOMPARE(editor.axes[PointVectorField_y]->unit, theUnits.getDefaultUnit(Quantity::Torque));
    QCOMPARE(editor.axes[PointVectorField_y]->decimals, 0);

    // No axis children: the axes stay; no vector: the curve is emptied.
    QDomElement bare = document.createElement(QStringLiteral("bare"));
    // The two parts differ on purpose: a missing axis element leaves its axis alone, while a
    // missing vector empties the curve.
    editor.parseDomElement(&bare);
    QVERIFY(editor.vector().isEmpty());
    QCOMPARE(editor.axes[PointVectorField_x]->unit->name, QStringLiteral("RPM"));

    QDomElement written = document.createElement(QStringLiteral("written"));
    editor.writeSetupToDomElement(&written);
    QCOMPARE(written.firstChildElement(QStringLiteral("axis_1")).attribute(QStringLiteral("unit")),
             QStringLiteral("RPM"));
    // What is written is the limited value, not the 12 that was read.
    QCOMPARE(written.firstChildElement(QStringLiteral("axis_1")).attribute(QStringLiteral("decimals")),
             QStringLiteral("10"));
    // The attribute is written even for an empty curve.
    QVERIFY(written.hasAttribute(QStringLiteral("vector")));
}

void TestCharacteristicEditor::insertingAndDeleting()
{
    PointVectorEditor editor(nullptr, QStringLiteral("x"), QStringLiteral("y"));
    editor.show();
    // The key tests send real key events, so the window has to be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    // On an empty table both insertions give (0, 0).
    QTest::keyClick(editor.table, Qt::Key_I);
    QCOMPARE(editor.vector(), QList<QPointF>({{0, 0}}));
    editor.slot_setVector({});
    QTest::keyClick(editor.table, Qt::Key_O);
    QCOMPARE(editor.vector(), QList<QPointF>({{0, 0}}));

    editor.slot_setVector({{1, 10}, {2, 20}, {3, 30}});
    // Row 0 is y and column 1 is the second point, (2, 20); the insertions below go by the current
    // column.
    editor.selectionModel->setCurrentIndex(editor.model->index(0, 1), QItemSelectionModel::ClearAndSelect);
    // After the current column: a copy of the point found there.
    QTest::keyClick(editor.table, Qt::Key_O);
    QCOMPARE(editor.vector(), QList<QPointF>({{1, 10}, {2, 20}, {3, 30}, {3, 30}}));
    // The current column is still 1, so this doubles (2, 20). Had O moved the cursor to the new
    // point, a third (3, 30) would appear instead.
    QTest::keyClick(editor.table, Qt::Key_I);
    QCOMPARE(editor.vector(), QList<QPointF>({{1, 10}, {2, 20}, {2, 20}, {3, 30}, {3, 30}}));

    // The operating point goes in at its place in x.
    editor.enableTracker();
    editor.setTrackerPositionSI(2.5, 25);
    QTest::keyClick(editor.plot, Qt::Key_C);
    // 2.5 lies between 2 and 3, so the point goes in at column 3, behind both points at x = 2.
    QCOMPARE(editor.vector(), QList<QPointF>({{1, 10}, {2, 20}, {2, 20}, {2.5, 25}, {3, 30}, {3, 30}}));
    QCOMPARE(editor.selectionModel->currentIndex(), editor.model->index(0, 3));

    // Every column that the selection touches goes.
    QItemSelection selection(editor.model->index(0, 1), editor.model->index(1, 2));
    selection.select(editor.model->index(1, 4), editor.model->index(1, 5));
    editor.selectionModel->select(selection, QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(editor.table, Qt::Key_Delete);
    QCOMPARE(editor.vector(), QList<QPointF>({{1, 10}, {2.5, 25}}));

    // A cell editor that is open keeps the keys from the points.
    editor.delegate->editorOpen = true;
    QTest::keyClick(editor.table, Qt::Key_I);
    QCOMPARE(editor.vector().size(), 2);
    editor.delegate->editorOpen = false;
}

// A cell editor limits what can be typed: an x stays between its neighbours, which keeps the curve
// in order, while a y is held within the range of its axis.
void TestCharacteristicEditor::cellEditorRanges()
{
    PointVectorEditor editor(nullptr, QStringLiteral("x"), QStringLiteral("y"));
    editor.axes[PointVectorField_y]->slot_setRangeSI(-5, 50);
    editor.slot_setVector({{1, 10}, {2, 20}, {4, 30}});
    editor.table->setCurrentIndex(editor.model->index(PointVectorField_x, 1));
    QWidget* cell = editor.delegate->createEditor(editor.table->viewport(), QStyleOptionViewItem(),
                                                  editor.model->index(PointVectorField_x, 1));
    auto* box = qobject_cast<QDoubleSpinBox*>(cell);
    QVERIFY(box);
    // The neighbours of x = 2 are 1 and 4, and both ends are allowed, so a step can still be
    // typed.
    QCOMPARE(box->minimum(), 1.0);
    QCOMPARE(box->maximum(), 4.0);
    // The test called createEditor() itself, without the table, so it also has to give the widget
    // back through the delegate.
    editor.delegate->destroyEditor(cell, editor.model->index(PointVectorField_x, 1));

    // The first x starts at the axis minimum, which defaults to 0.
    editor.table->setCurrentIndex(editor.model->index(PointVectorField_x, 0));
    cell = editor.delegate->createEditor(editor.table->viewport(), QStyleOptionViewItem(),
                                         editor.model->index(PointVectorField_x, 0));
    box = qobject_cast<QDoubleSpinBox*>(cell);
    QCOMPARE(box->minimum(), 0.0);
    // There is no point to the left of the first one, but the one to the right still limits it, at
    // x = 2.
    QCOMPARE(box->maximum(), 2.0);
    editor.delegate->destroyEditor(cell, editor.model->index(PointVectorField_x, 0));

    editor.table->setCurrentIndex(editor.model->index(PointVectorField_y, 2));
    cell = editor.delegate->createEditor(editor.table->viewport(), QStyleOptionViewItem(),
                                         editor.model->index(PointVectorField_y, 2));
    box = qobject_cast<QDoubleSpinBox*>(cell);
    // The neighbours play no part for y: the limits are those given to the axis, not 20 from the
    // point before.
    QCOMPARE(box->minimum(), -5.0);
    QCOMPARE(box->maximum(), 50.0);
    editor.delegate->destroyEditor(cell, editor.model->index(PointVectorField_y, 2));
}

// The menu acts on the axis whose edge is nearer to the click: the left edge stands for y, the
// bottom edge for x.
void TestCharacteristicEditor::axisOfThePlotMenu_data()
{
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<QString>("axis");
    // The plot is 300 px high in this test.
    QTest::newRow("near the bottom right") << QPoint(280, 290) << "Engine speed";
    QTest::newRow("near the top left") << QPoint(10, 20) << "Torque";
    // At x = 40 and y = 260 in a plot 300 high, the click is 40 px from the left and 300 - 260 =
    // 40 px from the bottom. A tie goes to the y axis.
    QTest::newRow("as near to both edges") << QPoint(40, 260) << "Torque";
}

void TestCharacteristicEditor::axisOfThePlotMenu()
{
    QFETCH(QPoint, position);
    QFETCH(QString, axis);
    PointVectorEditor editor(nullptr, QStringLiteral("x"), QStringLiteral("y"));
    editor.axes[PointVectorField_x]->slot_setQuantity(Quantity::RotationalSpeed);
    editor.axes[PointVectorField_x]->slot_setLabel(QStringLiteral("Engine speed"));
    editor.axes[PointVectorField_y]->slot_setQuantity(Quantity::Torque);
    editor.axes[PointVectorField_y]->slot_setLabel(QStringLiteral("Torque"));
    editor.resize(500, 400);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    // The rows count from the bottom edge, so the height must not depend on fonts or layout; it is
    // checked once the layout has run.
    editor.plot->setFixedHeight(300);
    QCoreApplication::processEvents();
    QCOMPARE(editor.plot->height(), 300);
    // The driver has to exist before the call that opens the menu, since it picks up the menu from
    // there.
    MenuDriver driver;
    editor.slot_plotContextMenu(position);
    QVERIFY(driver.opened);
    QCOMPARE(driver.entries.first(), QStringLiteral("Select unit for \"%1\"").arg(axis));
    // The entry is offered only when xChannelSelectable is set, which this test leaves alone.
    QVERIFY(!driver.entries.contains(QStringLiteral("Select X channel")));
}

void TestCharacteristicEditor::unitsAndDecimals()
{
    PointVectorEditor editor(nullptr, QStringLiteral("x"), QStringLiteral("y"));
    PointVectorEditorAxis* yAxis = editor.axes[PointVectorField_y];
    yAxis->slot_setQuantity(Quantity::Speed);
    yAxis->slot_setLabel(QStringLiteral("Target"));
    editor.slot_setVector({{0, 10}});
    yAxis->setUnitFromName(QStringLiteral("km/h"));
    QCOMPARE(editor.model->headerData(0, Qt::Vertical).toString(), QStringLiteral("Target [km/h]"));
    // The stored 10 m/s are shown as 10 * 3.6 = 36 km/h. The edit role gives the number, the
    // display role the text rounded to the axis's decimals.
    QCOMPARE(editor.model->index(0, 0).data(Qt::EditRole).toDouble(), 36.0);
    QCOMPARE(editor.model->index(0, 0).data().toString(), QStringLiteral("36.00"));
    // A negative count switches to exponent form, where 36 is written with one decimal.
    yAxis->slot_setDecimals(-1);
    QCOMPARE(editor.model->index(0, 0).data().toString(), QStringLiteral("3.6e+01"));
    // Counts above 10 are cut to 10, as for those read from XML.
    yAxis->slot_setDecimals(15);
    QCOMPARE(yAxis->decimals, 10);
    // A typed value is taken in the shown unit and stored in SI.
    editor.model->setData(editor.model->index(0, 0), 72.0);
    // 72 km/h / 3.6 = 20 m/s; the unit affects only what is shown and typed.
    QCOMPARE(editor.vector().first().y(), 20.0);
    // Text that is no number is taken as 0 and does replace the value that was there.
    editor.model->setData(editor.model->index(0, 0), QStringLiteral("fast"));
    QCOMPARE(editor.vector().first().y(), 0.0);

    // The decimals dialog of the plot menu.
    RecordingAnswerer answerer;
    // Runs in place of the user: it fills in the spin box and returns the code the dialog is to
    // end with.
    answerer.respond = [](QDialog* dialog) {
        dialog->findChild<QSpinBox*>()->setValue(4);
        return int(QDialog::Accepted);
    };
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    MenuDriver driver({QStringLiteral("Set decimal count")});
    // (1, 1) lies at the left edge, so the menu and the dialog act on the y axis.
    editor.slot_plotContextMenu(QPoint(1, 1));
    QCOMPARE(answerer.shown.first().title, QStringLiteral("Set decimal count"));
    QCOMPARE(yAxis->decimals, 4);
}

void TestCharacteristicEditor::channelOfAnAxis()
{
    PointVectorEditor editor(nullptr, QStringLiteral("x"), QStringLiteral("y"));
    PointVectorEditorAxis* xAxis = editor.axes[PointVectorField_x];
    QSignalSpy setupChanged(&editor, &PointVectorEditor::signal_setupChanged);
    // Not added to the family and without a parent, so the test owns this channel and deletes it
    // further down.
    auto* channel = new RunChannel(8, QStringLiteral("F_boost"), 0, QStringLiteral("Boost"), Quantity::Pressure);
    channel->setup->displayName = QStringLiteral("Boost pressure");
    xAxis->setChannel(channel);
    // The axis takes label, quantity and unit from the channel, the unit being the default one for
    // pressure.
    QCOMPARE(xAxis->label, QStringLiteral("Boost pressure"));
    QCOMPARE(xAxis->quantity, Quantity::Pressure);
    QCOMPARE(xAxis->unit, theUnits.getDefaultUnit(Quantity::Pressure));
    QCOMPARE(xAxis->channelKey(), QStringLiteral("F_boost"));
    QVERIFY(setupChanged.count() > 0);

    // Renamed, the axis follows; destroyed, it is "unknown" without a quantity.
    channel->setup->displayName = QStringLiteral("Manifold pressure");
    // Assigning displayName alone announces nothing, so the signal is sent by hand.
    Q_EMIT channel->signal_setupChanged();
    QCOMPARE(editor.model->headerData(1, Qt::Vertical).toString(),
             QStringLiteral("Manifold pressure [%1]").arg(xAxis->unit->name));
    delete channel;
    // The axis has to let go of the pointer when the channel is destroyed, or later use of it
    // would reach freed memory.
    QCOMPARE(xAxis->channel, nullptr);
    QCOMPARE(xAxis->label, QStringLiteral("unknown"));
    QCOMPARE(xAxis->quantity, Quantity::None);
    QCOMPARE(xAxis->unit, theUnits.getDefaultUnit(Quantity::None));

    // Picking the x channel from the plot menu.
    RecordingAnswerer answerer;
    editor.xChannelSelectable = true;
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    // The selection dialog is cancelled, which must leave the axis without a channel.
    answerer.result = QDialog::Rejected;
    MenuDriver driver({QStringLiteral("Select X channel")});
    editor.slot_plotContextMenu(QPoint(1, 1));
    QCOMPARE(answerer.shown.first().title, QStringLiteral("Select Item"));
    QCOMPARE(xAxis->channel, nullptr);
}

void TestCharacteristicEditor::tracker()
{
    PointVectorEditor editor(nullptr, QStringLiteral("x"), QStringLiteral("y"));
    // Not a number means that the tracker is switched off.
    QVERIFY(std::isnan(editor.trackerX));
    editor.slot_setVector({{0, 0}, {10, 100}});
    editor.setTrackerPositionSI(5, 50);
    // Positions sent before enableTracker() are dropped, not remembered: it starts at (0, 0), not
    // at (5, 50).
    QVERIFY(std::isnan(editor.trackerX));
    editor.enableTracker();
    QCOMPARE(editor.trackerX, 0.0);
    QCOMPARE(editor.trackerY, 0.0);
    editor.axes[PointVectorField_x]->slot_setQuantity(Quantity::Speed);
    editor.axes[PointVectorField_x]->setUnitFromName(QStringLiteral("km/h"));
    editor.axes[PointVectorField_x]->slot_setDecimals(1);
    editor.plot->replot();
    // Beyond the plot: the line stays inside, the text tells the value.
    editor.setTrackerPositionSI(100, 40);
    // The position arrives in SI and is kept in the shown unit: 100 m/s * 3.6 = 360 km/h.
    QCOMPARE(editor.trackerX, 360.0);
    QCOMPARE(editor.trackerTextX->text(), QStringLiteral("360.0"));
    // The line is held at the upper end of the axis, while y = 40 lies within the plot and is
    // drawn where it is.
    QCOMPARE(editor.trackerLineX->start->coords().x(), editor.plot->xAxis->range().upper);
    QCOMPARE(editor.trackerLineY->start->coords().y(), 40.0);
    // In the GUI thread a read moves the tracker while the editor is shown.
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    // Halfway from (0, 0) to (10, 100) the curve gives 50, and the same call moves the tracker
    // text.
    QCOMPARE(editor.getValue(5), 50.0);
    QCOMPARE(editor.trackerTextY->text(), QStringLiteral("50.00"));
}

void TestCharacteristicEditor::mirroredEditors()
{
    PointVectorEditor source(nullptr, QStringLiteral("x"), QStringLiteral("y"));
    PointVectorEditor mirror(nullptr, QStringLiteral("x"), QStringLiteral("y"));
    source.slot_setVector(kSteppedCurve);
    QSignalSpy sourceChanged(&source, &PointVectorEditor::signal_vectorChanged);
    // Copies the source's curve into the mirror and links the two, so that an edit on either side
    // reaches the other.
    PointVectorEditor::clonePointVectorEditor(&source, &mirror);
    QCOMPARE(mirror.vector(), kSteppedCurve);
    QCoreApplication::processEvents();
    mirror.model->setData(mirror.model->index(0, 0), 7.0);
    // The change may need the event loop to get across, so the checks keep trying instead of
    // looking once.
    QTRY_COMPARE(source.vector().first().y(), 7.0);
    source.slot_setVector({{1, 1}});
    QTRY_COMPARE(mirror.vector(), QList<QPointF>({{1, 1}}));
    // The echo between the two ends.
    QTest::qWait(50);
    // The first wait lets the echoes of the last change die down. If each side kept answering the
    // other, the count would still grow during the second wait.
    const int settled = sourceChanged.count();
    QTest::qWait(50);
    QCOMPARE(sourceChanged.count(), settled);
}

void TestCharacteristicEditor::settingsBinding()
{
    const QString key = QStringLiteral("UserSetting/DynoSetting/ain_1_characteristic");
    // Clears what an earlier run may have stored, so that only the values below are read.
    theSettings.remove(key);
    theSettings.setValue(key, QVariant::fromValue(QList<QPointF>({{0, 0}, {5, 100}})));
    // The number after the key is the axis, as in the XML form: 1 for x and 0 for y.
    theSettings.setValue(key + QStringLiteral("/1/channel"), QStringLiteral("F_throttle"));
    theSettings.setValue(key + QStringLiteral("/1/unit"), QStringLiteral("%"));
    theSettings.setValue(key + QStringLiteral("/0/decimals"), 3);
    {
        PointVectorEditor editor(nullptr, QStringLiteral("x"), QStringLiteral("y"));
        // The settings key is "UserSetting/" and the object name, so the name has to be set before
        // bindToSettings().
        editor.setObjectName(QStringLiteral("DynoSetting/ain_1_characteristic"));
        editor.bindToSettings(theSettings);
        QCOMPARE(editor.vector(), QList<QPointF>({{0, 0}, {5, 100}}));
        QCOMPARE(editor.axes[PointVectorField_x]->channelKey(), QStringLiteral("F_throttle"));
        QCOMPARE(editor.axes[PointVectorField_x]->unit->name, QStringLiteral("%"));
        QCOMPARE(editor.axes[PointVectorField_y]->decimals, 3);
        // Nothing was stored for the decimals of x; binding writes the default of 2 back.
        QCOMPARE(theSettings.value(key + QStringLiteral("/1/decimals")).toInt(), 2);

        editor.model->setData(editor.model->index(0, 1), 90.0);
        // An edit in the table reaches the settings without an explicit save, though perhaps only
        // after events have run.
        QTRY_COMPARE(theSettings.value(key).value<QList<QPointF>>(), QList<QPointF>({{0, 0}, {5, 90}}));
        // Without a channel the key goes away at the next setup write.
        editor.axes[PointVectorField_x]->setChannel(nullptr);
        QVERIFY(!theSettings.contains(key + QStringLiteral("/1/channel")));
        // Changed right before the editor goes away; the next editor has to find this 5 in the
        // settings.
        editor.axes[PointVectorField_y]->slot_setDecimals(5);
    }
    // A second editor with the same object name uses the same key, so all it shows comes from the
    // settings.
    PointVectorEditor restored(nullptr, QStringLiteral("x"), QStringLiteral("y"));
    restored.setObjectName(QStringLiteral("DynoSetting/ain_1_characteristic"));
    restored.bindToSettings(theSettings);
    QCOMPARE(restored.vector(), QList<QPointF>({{0, 0}, {5, 90}}));
    QCOMPARE(restored.axes[PointVectorField_x]->channel, nullptr);
    QCOMPARE(restored.axes[PointVectorField_y]->decimals, 5);
}

void TestCharacteristicEditor::plotView()
{
    PointVectorEditor editor(nullptr, QStringLiteral("x"), QStringLiteral("y"));
    PointVectorPlotView* plot = editor.plot;
    // No points: no ticks, marker at the origin, ranges as they were.
    QVERIFY(plot->xTicker->ticks().isEmpty());
    QCOMPARE(plot->marker->position->coords(), QPointF(0, 0));

    editor.slot_setVector({{3, 5}});
    // A single point spans no range, so the margin is 5 percent of its value: 3 * 0.05 = 0.15 on
    // either side for x, 5 * 0.05 = 0.25 for y.
    QCOMPARE(plot->xAxis->range().lower, 2.85);
    QCOMPARE(plot->xAxis->range().upper, 3.15);
    QCOMPARE(plot->yAxis->range().lower, 4.75);
    QCOMPARE(plot->yAxis->range().upper, 5.25);
    QCOMPARE(plot->xTicker->ticks().value(3), QStringLiteral("3.00"));

    editor.slot_setVector({{0, 0}, {10, 1}, {11, 2}, {50, 3}});
    QCOMPARE(plot->xTicker->ticks().value(0), QStringLiteral("0.00"));
    QCOMPARE(plot->xTicker->ticks().value(10), QStringLiteral("10.00"));
    // 11 is too close to 10 for its label to fit on an axis up to 50, so it gets none, and value()
    // gives an empty string. The last point keeps its label.
    QCOMPARE(plot->xTicker->ticks().value(11), QString());
    QCOMPARE(plot->xTicker->ticks().value(50), QStringLiteral("50.00"));
    // The missing label concerns the axis only; all four points are still drawn.
    QCOMPARE(plot->graph(0)->dataCount(), 4);

    editor.selectionModel->select(editor.model->index(0, 2), QItemSelectionModel::ClearAndSelect);
    // Column 2 is the third point; selecting its y cell is enough to move the marker there.
    QCOMPARE(plot->marker->position->coords(), QPointF(11, 2));
    // The range left over from x = 0 to 50 starts at 0 - 50 * 0.05 = -2.5, which the next check
    // expects to find unchanged.
    editor.slot_setVector({});
    // No points: the ranges stay.
    QCOMPARE(plot->xAxis->range().lower, -2.5);
    QVERIFY(plot->xTicker->ticks().isEmpty());

    // Model details the editor relies on.
    QVERIFY(!editor.model->setHeaderData(0, Qt::Horizontal, QStringLiteral("no")));
    // Only rows 0 and 1 exist, one for each axis, so a label for row 2 is refused, like one for a
    // column.
    QVERIFY(!editor.model->setHeaderData(2, Qt::Vertical, QStringLiteral("no")));
    QVERIFY(editor.model->flags(editor.model->index(0, 0)) & Qt::ItemIsEditable);
}

QTEST_MAIN(TestCharacteristicEditor)
#include "tst_characteristic_editor.moc"
