/*
 * Checks the Tools helpers, the list stream operators and the widget cloning against fixed values.
 * Conversions and parsers are mostly table-driven: a slot ending in _data fills the rows, and Qt
 * Test runs the slot of the same name once for each row. The stream cases write in an inner block,
 * which ends the writer before its bytes or text are compared and read back. The widget cases need
 * a QApplication, and the wheel case also a window that can take the focus.
 */
#include "LogCapture.h"
#include "RecordingAnswerer.h"
#include "Tools.h"
#include "UniqueNames.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <limits>

class TestTools : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void showErrorReplacesOnlyInTheBox();
    void stringFromDouble_data();
    void stringFromDouble();
    void stringFromUnixTimestamp();
    void elideAndOptionalArg();
    void replaceSpecialCharacters();
    void generateUniqueName_data();
    void generateUniqueName();
    void uniqueNamesInARow();
    void parseSizeString_data();
    void parseSizeString();
    void splitCSVLine_data();
    void splitCSVLine();
    void humanReadableStep_data();
    void humanReadableStep();
    void stretchScaleToStep_data();
    void stretchScaleToStep();
    void pickClosestTiesGoUp();
    void autoRangeAndChangeDetection();
    void dataStreamListsHaveNoCount();
    void dataStreamReadStopsAtTruncation();
    void textStreamPoints();
    void stringIntListsAndDoubleStrings();
    void idMaps();
    void clonesFollowEachOther();
    void cloneComboBoxCopiesItemsAndHiddenRows();
    void wheelGuardIgnoresUnfocusedWidgets();
    void paletteAndContrast();
};

void TestTools::showErrorReplacesOnlyInTheBox()
{
    // The answerer must exist before the first box opens, since it closes the boxes and keeps
    // their title and text. The log keeps the wording as it was passed in, while the box shows the
    // replacement, which is case-sensitive and made for errors only.
    RecordingAnswerer answerer;
    LogCapture log;
    Tools::showError(QStringLiteral("kolvo rollers, Kolvo and KOLVO stay"));
    Tools::showInfo(QStringLiteral("kolvo is shown as is"));
    QCOMPARE(answerer.shown.size(), 2);
    QCOMPARE(answerer.shown[0].title, QStringLiteral("Error"));
    QCOMPARE(answerer.shown[0].text, QStringLiteral("X rollers, Kolvo and KOLVO stay"));
    QCOMPARE(answerer.shown[1].title, QStringLiteral("Info"));
    QCOMPARE(answerer.shown[1].text, QStringLiteral("kolvo is shown as is"));
    QCOMPARE(log.count(QStringLiteral("showError:")), 1);
    QCOMPARE(log.count(QStringLiteral("kolvo rollers")), 1);
}

void TestTools::stringFromDouble_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("expected");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Not-a-number gives a question mark in both notations, so the sign of decimals plays no part
    // here.
    QTest::newRow("nan") << nan << 2 << "?";
    QTest::newRow("nan exp") << nan << -3 << "?";
    QTest::newRow("round 0") << 1.005 << 0 << "1";
    QTest::newRow("fixed") << 3.14159 << 3 << "3.142";
    // A negative count selects exponent notation with that many decimals: -2 turns 0.000123 into
    // 1.23e-04.
    QTest::newRow("exponent") << 0.000123 << -2 << "1.23e-04";
    QTest::newRow("negative") << -2.5 << 1 << "-2.5";
}

void TestTools::stringFromDouble()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, expected);
    QCOMPARE(Tools::stringFromDouble(value, decimals), expected);
}

void TestTools::stringFromUnixTimestamp()
{
    // Zero comes back as a bare 0 and not as a date in 1970.
    QCOMPARE(Tools::stringFromUnixTimestamp(0), QStringLiteral("0"));
    // The expected text is built in local time too, so the case holds in whatever time zone it
    // runs.
    const QDateTime t = QDateTime::fromSecsSinceEpoch(1700000000);
    QCOMPARE(Tools::stringFromUnixTimestamp(1700000000), t.toLocalTime().toString("yyyy-MM-dd hh:mm:ss"));
}

void TestTools::elideAndOptionalArg()
{
    QString text = QStringLiteral("abcdef");
    QCOMPARE(Tools::elide(text, 3), QString(QStringLiteral("abc")) + QChar(0x2026));
    // The string passed in is shortened itself. The limit does not count the ellipsis: 3 letters
    // and the ellipsis make 4.
    QCOMPARE(text.size(), 4);
    QString same = QStringLiteral("abcdef");
    QCOMPARE(Tools::elide(same, 6), QStringLiteral("abcdef"));
    QCOMPARE(Tools::optionalArg(QStringLiteral("roller %1 speed"), 2), QStringLiteral("roller 2 speed"));
    // A text without the %1 marker comes back unchanged, so a percent sign in ordinary wording
    // does no harm.
    QCOMPARE(Tools::optionalArg(QStringLiteral("speed 100%"), 2), QStringLiteral("speed 100%"));
    QCOMPARE(Tools::optionalArg(QStringLiteral("a%2 b%1"), 7), QStringLiteral("a%2 b7"));
}

void TestTools::replaceSpecialCharacters()
{
    // Holds nine characters that file names cannot carry on some systems. Each becomes one
    // underscore, so the length stays, and the dot is kept.
    QString text = QStringLiteral("a\\b/c:d*e?f\"g<h>i|j.k");
    Tools::replaceSpecialCharacters(text);
    QCOMPARE(text, QStringLiteral("a_b_c_d_e_f_g_h_i_j.k"));
}

void TestTools::generateUniqueName_data()
{
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("free") << QStringList{} << "Run" << "Run";
    QTest::newRow("taken") << QStringList{"Desktop"} << "Desktop" << "Desktop 1";
    QTest::newRow("two taken") << QStringList{"Run", "Run 1"} << "Run" << "Run 2";
    // A trailing number is counted on rather than given a second one: Run 7 becomes Run 8, not Run
    // 7 1.
    QTest::newRow("numbered") << QStringList{"Run 7"} << "Run 7" << "Run 8";
    // A number with no stem before it is kept whole and gets another number behind it, so 5 does
    // not become 6.
    QTest::newRow("number only") << QStringList{"5"} << "5" << "5 5";
    QTest::newRow("case") << QStringList{"run"} << "Run" << "Run";
    // 2147483647 is the largest 32-bit int. The next name must not wrap to a negative number.
    QTest::newRow("largest int") << QStringList{"A 2147483647"} << "A 2147483647" << "A 2147483648";
}

void TestTools::generateUniqueName()
{
    QFETCH(QStringList, taken);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(Tools::generateUniqueName(taken, name), expected);
    // The class has to agree with the single call, and take must also record the name it hands
    // out.
    UniqueNames names(taken);
    QCOMPARE(names.take(name), expected);
    QVERIFY(names.contains(expected));
}

// Names taken one after another give what each single call gives against
// the names before it, also where a stem's numbering resumes.
void TestTools::uniqueNamesInARow()
{
    // Mixes bare and numbered names so that the counting meets gaps and taken numbers. With A 3
    // there from the start, the fourth request, A, finds A, A 1, A 2 and A 3 taken and gets A 4.
    // The later A 2 is taken as well and counts up past A 7 to A 8.
    const QStringList wanted {"A", "A", "A 1", "A", "A 5", "A 5", "A", "A 2", "B 1", "B", "B", "A 7", "A"};
    QStringList taken {"A 3", "B 2"};
    UniqueNames names(taken);
    for (const QString& name : wanted) {
        // Worked out before the name is appended, as it would otherwise count as taken itself.
        const QString expected = Tools::generateUniqueName(taken, name);
        QCOMPARE(names.take(name), expected);
        taken.append(expected);
    }
    // Skips the two names that were there at the start.
    QCOMPARE(taken.mid(2), (QStringList {"A", "A 1", "A 2", "A 4", "A 5", "A 6", "A 7", "A 8", "B 1", "B", "B 3",
                                         "A 9", "A 10"}));
}

void TestTools::parseSizeString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<float>("hpw");
    QTest::addColumn<QSize>("expected");
    // The ratio is height per width, so a star for the width divides, 300 / 0.5 = 600, and a star
    // for the height multiplies, 400 * 0.5 = 200.
    QTest::newRow("star width") << "*,300" << 0.5f << QSize(600, 300);
    QTest::newRow("star height") << "400,*" << 0.5f << QSize(400, 200);
    // Without a ratio the star cannot be worked out. The result is the same invalid size that
    // malformed text gives.
    QTest::newRow("star without ratio") << "*,300" << 0.0f << QSize(-1, -1);
    QTest::newRow("three parts") << "1,2,3" << 0.5f << QSize(-1, -1);
    QTest::newRow("two stars") << "*,*" << 0.5f << QSize(-1, -1);
    QTest::newRow("plain") << "640,480" << 0.0f << QSize(640, 480);
    // With both sides given the ratio is ignored, even where it contradicts them.
    QTest::newRow("plain with ratio") << "640,480" << 2.0f << QSize(640, 480);
    QTest::newRow("garbage") << "a,4" << 1.0f << QSize(-1, -1);
    QTest::newRow("empty part") << ",4" << 0.0f << QSize(-1, -1);
}

void TestTools::parseSizeString()
{
    QFETCH(QString, text);
    QFETCH(float, hpw);
    QFETCH(QSize, expected);
    QCOMPARE(Tools::parseSizeString(text, hpw), expected);
}

void TestTools::splitCSVLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("expected");
    // A quote may open in the middle of a field. It is dropped itself, and the comma up to the
    // closing quote belongs to the text.
    QTest::newRow("quote toggles mid-field") << "x\"y,z\",w" << QStringList{"xy,z", "w"};
    QTest::newRow("trim and trailing") << " x , y ," << QStringList{"x", "y", ""};
    // An empty line is one empty field, not an empty list.
    QTest::newRow("empty") << "" << QStringList{""};
    QTest::newRow("doubled quote") << "\"say \"\"hi\"\"\",2" << QStringList{"say \"hi\"", "2"};
    QTest::newRow("empty quoted") << "a,\"\",b" << QStringList{"a", "", "b"};
    // The outer quotes open and close the field, and the doubled pair between them stands for one
    // quote character.
    QTest::newRow("only a quote char") << "\"\"\"\"" << QStringList{"\""};
    QTest::newRow("open quote runs to end") << "a,\"b,c" << QStringList{"a", "b,c"};
    // Blanks are trimmed even where quotes enclosed them, so quoting does not preserve them.
    QTest::newRow("blanks in quotes trimmed") << "\" a \",b" << QStringList{"a", "b"};
}

void TestTools::splitCSVLine()
{
    QFETCH(QString, line);
    QFETCH(QStringList, expected);
    QCOMPARE(Tools::splitCSVLine(line, QLatin1Char(',')), expected);
}

void TestTools::humanReadableStep_data()
{
    QTest::addColumn<float>("step");
    QTest::addColumn<double>("expected");
    // The results are 1, 2, 2.5, 5 or 10 times a power of ten, whichever is nearest. 0.37 is 3.7
    // tenths, 1.2 away from 2.5 and 1.3 away from 5, so it becomes 0.25.
    QTest::newRow("0.37") << 0.37f << 0.25;
    QTest::newRow("3") << 3.0f << 2.5;
    QTest::newRow("4") << 4.0f << 5.0;
    QTest::newRow("7.4") << 7.4f << 5.0;
    QTest::newRow("45") << 45.0f << 50.0;
    QTest::newRow("1.5 tie goes up") << 1.5f << 2.0;
    QTest::newRow("7.5 tie goes up") << 7.5f << 10.0;
    // Input from which no step can be made gives 0, which stretchScaleToStep takes as leave the
    // range alone.
    QTest::newRow("zero") << 0.0f << 0.0;
    QTest::newRow("negative") << -3.0f << 0.0;
    QTest::newRow("nan") << std::numeric_limits<float>::quiet_NaN() << 0.0;
    QTest::newRow("infinite") << std::numeric_limits<float>::infinity() << 0.0;
}

void TestTools::humanReadableStep()
{
    QFETCH(float, step);
    QFETCH(double, expected);
    const double got = Tools::humanReadableStep(step);
    // The tolerance grows with the expected value above 1 and stays at 1e-6 below it, since an
    // expected 0 would otherwise allow no error at all. A NaN result fails too, as its comparison
    // is false.
    QVERIFY2(std::fabs(got - expected) <= 1e-6 * std::max(1.0, expected), qPrintable(QString::number(got)));
}

void TestTools::stretchScaleToStep_data()
{
    QTest::addColumn<float>("min");
    QTest::addColumn<float>("max");
    QTest::addColumn<float>("step");
    QTest::addColumn<float>("expectedMin");
    QTest::addColumn<float>("expectedMax");
    // The minimum goes down and the maximum up to the next multiple of the step: -0.25 to -0.5,
    // and 0.95 to 1.0.
    QTest::newRow("stretch both") << -0.25f << 0.95f << 0.5f << -0.5f << 1.0f;
    QTest::newRow("already multiples") << 0.0f << 1.0f << 0.5f << 0.0f << 1.0f;
    QTest::newRow("positive min") << 0.3f << 2.2f << 1.0f << 0.0f << 3.0f;
    // Down and up go by value, not by distance from zero: -7 goes to -8, but -2.5 goes to -2.
    QTest::newRow("negative max") << -7.0f << -2.5f << 2.0f << -8.0f << -2.0f;
    QTest::newRow("zero step leaves range") << 0.3f << 2.2f << 0.0f << 0.3f << 2.2f;
    QTest::newRow("negative step leaves range") << 0.3f << 2.2f << -1.0f << 0.3f << 2.2f;
    QTest::newRow("nan step leaves range") << 0.3f << 2.2f << std::numeric_limits<float>::quiet_NaN() << 0.3f
                                           << 2.2f;
}

void TestTools::stretchScaleToStep()
{
    QFETCH(float, min);
    QFETCH(float, max);
    QFETCH(float, step);
    QFETCH(float, expectedMin);
    QFETCH(float, expectedMax);
    // Both ends are changed in place, so the checks below read the same variables.
    Tools::stretchScaleToStep(min, max, step);
    QVERIFY2(std::fabs(min - expectedMin) < 1e-5f, qPrintable(QString::number(min)));
    QVERIFY2(std::fabs(max - expectedMax) < 1e-5f, qPrintable(QString::number(max)));
}

void TestTools::pickClosestTiesGoUp()
{
    const QList<float> c{1, 2, 2.5f, 5, 10};
    QCOMPARE(Tools::pickClosest(0.2f, c), 1.0);
    // 1.5 lies exactly between 1 and 2, and the larger one wins. This is the rule behind the tie
    // rows of humanReadableStep.
    QCOMPARE(Tools::pickClosest(1.5f, c), 2.0);
    QCOMPARE(Tools::pickClosest(1.4f, c), 1.0);
    QCOMPARE(Tools::pickClosest(12.0f, c), 10.0);
    QCOMPARE(Tools::pickClosest(3.0f, QList<float>{7}), 7.0);
    // With nothing to choose from, the value itself comes back.
    QCOMPARE(Tools::pickClosest(3.0f, QList<float>{}), 3.0);
}

void TestTools::autoRangeAndChangeDetection()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN in both ends means that no range exists yet, so the first value becomes minimum and
    // maximum at once.
    double min = nan;
    double max = nan;
    QVERIFY(Tools::updateAutoRange(min, max, 3));
    QCOMPARE(min, 3.0);
    QCOMPARE(max, 3.0);
    // Infinite and NaN values must not widen the range, or one bad sample would spoil it for good.
    // The result tells whether an end moved, so a value already covered gives false as well.
    QVERIFY(!Tools::updateAutoRange(min, max, std::numeric_limits<double>::infinity()));
    QVERIFY(!Tools::updateAutoRange(min, max, nan));
    QVERIFY(!Tools::updateAutoRange(min, max, 3));
    QVERIFY(Tools::updateAutoRange(min, max, -1));
    QCOMPARE(min, -1.0);
    QCOMPARE(max, 3.0);

    // NaN never equals itself, so a plain comparison would report a change each time while a value
    // stays NaN.
    QVERIFY(!Tools::didValueChangedNaNSupported(nan, nan));
    QVERIFY(Tools::didValueChangedNaNSupported(nan, 1));
    QVERIFY(Tools::didValueChangedNaNSupported(1, nan));
    QVERIFY(!Tools::didValueChangedNaNSupported(2, 2));
    QVERIFY(Tools::didValueChangedNaNSupported(2, 3));
}

void TestTools::dataStreamListsHaveNoCount()
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << QList<double>{1.5, -2.0};
    }
    // Two doubles of 8 bytes and nothing else. A count in front, as Qt writes for its own lists,
    // would add to the 16.
    QCOMPARE(bytes.size(), 16);
    QCOMPARE(bytes.left(8), QByteArray::fromHex("3ff8000000000000")); // 1.5, big-endian
    {
        // An empty list leaves no trace in the stream, so a reader cannot tell it from a list that
        // was never written.
        QByteArray empty;
        QDataStream out(&empty, QIODevice::WriteOnly);
        out << QList<int>{} << QList<QPointF>{};
        QCOMPARE(empty.size(), 0);
    }
    QByteArray ints;
    {
        QDataStream out(&ints, QIODevice::WriteOnly);
        out << QList<int>{1, -2, 3};
    }
    QCOMPARE(ints, QByteArray::fromHex("00000001fffffffe00000003"));
    // Starts with an element to show what happens to existing content. With no count in the bytes,
    // the reader goes on until the data ends.
    QList<int> back{99};
    QDataStream in(ints);
    in >> back;
    QCOMPARE(back, (QList<int>{99, 1, -2, 3})); // appends, no clearing

    QByteArray points;
    {
        QDataStream out(&points, QIODevice::WriteOnly);
        out << QList<QPointF>{{1, 2}, {3.5, -4}};
    }
    QList<QPointF> readPoints;
    QDataStream pin(points);
    pin >> readPoints;
    QCOMPARE(readPoints, (QList<QPointF>{{1, 2}, {3.5, -4}}));
}

void TestTools::dataStreamReadStopsAtTruncation()
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << QList<double>{1.0, 2.0, 3.0};
    }
    // 20 bytes are 8 + 8 + 4. The third read fails, and its value must not be appended.
    QDataStream in(bytes.left(20)); // two and a half doubles
    QList<double> list;
    in >> list;
    QCOMPARE(list, (QList<double>{1.0, 2.0}));

    QByteArray pointBytes;
    {
        QDataStream out(&pointBytes, QIODevice::WriteOnly);
        out << QList<QPointF>{{1, 2}, {3, 4}};
    }
    // A point takes 16 bytes, so 24 hold the first one and the x of the second. Half a point is
    // dropped whole.
    QDataStream pin(pointBytes.left(24)); // the second point lacks its y
    QList<QPointF> points;
    pin >> points;
    QCOMPARE(points, (QList<QPointF>{{1, 2}}));

    QList<double> none{7};
    // The braces matter: with round brackets this line would declare a function. Reading from no
    // data must not append a zero.
    QDataStream emptyIn(QByteArray{});
    emptyIn >> none;
    QCOMPARE(none, (QList<double>{7}));
}

void TestTools::textStreamPoints()
{
    QString text;
    {
        QTextStream out(&text);
        // The text form keeps six significant digits, so it loses precision: 1.2345678 is written,
        // and later read back, as 1.23457.
        out << QList<QPointF>{{1.2345678, 2}, {-3, 4e-7}};
    }
    QCOMPARE(text, QStringLiteral("1.23457,2\n-3,4e-07\n"));
    QList<QPointF> back;
    QTextStream in(&text);
    in >> back;
    QCOMPARE(back.size(), 2);
    QCOMPARE(back[0].x(), 1.23457);

    // A semicolon separates as well as a comma. The last line has no y, so it adds no point.
    QString other = QStringLiteral("1;2\n3,4\n5,");
    QTextStream in2(&other);
    QList<QPointF> two;
    in2 >> two;
    QCOMPARE(two, (QList<QPointF>{{1, 2}, {3, 4}}));
}

void TestTools::stringIntListsAndDoubleStrings()
{
    QString text;
    // These operators work on the string itself, without a stream. Each number is followed by a
    // blank, and the one at the end must not read back as a further element.
    text << QList<int>{1, 2, 3};
    QCOMPARE(text, QStringLiteral("1 2 3 "));
    QList<int> back;
    text >> back;
    QCOMPARE(back, (QList<int>{1, 2, 3}));

    QCOMPARE(stringFromQVectorDouble({1.5, 2, 1e-7}), QStringLiteral("1.5 2 1e-07 "));
    QCOMPARE(stringFromQVectorDouble({}), QString());
    // Runs of blanks and tabs count as one separator. Reading ends at the first word that is no
    // number, so the 4 behind the x is lost.
    QCOMPARE(qVectorDoubleFromString(QStringLiteral(" 1.5\t2  1e-07 x 4")), (QList<double>{1.5, 2, 1e-7}));
    QVERIFY(qVectorDoubleFromString(QString()).isEmpty());
}

void TestTools::idMaps()
{
    // Fixed pairs pin the numbering itself. The round trips below only show that two maps undo
    // each other, which a pair of maps shifted alike would pass too.
    QCOMPARE(Tools::mcuFreqInputFromRollerId(RollerId::Roller2), McuFreqInput::Channel3);
    QCOMPARE(Tools::mcuFreqInputFromRollerId(RollerId::Roller3), McuFreqInput::Channel4);
    QCOMPARE(Tools::mcuFreqInputFromDigitalFreqInput(DigitalFreqInput::Input4), McuFreqInput::Channel5);
    QCOMPARE(Tools::rollerIdFromMcuFreqInput(McuFreqInput::Channel3), RollerId::Roller2);
    QCOMPARE(Tools::rollerIdFromMcuFreqInput(McuFreqInput::Channel4), RollerId::Roller3);
    QCOMPARE(Tools::digitalFreqInputFromMcuFreqInput(McuFreqInput::Channel5), DigitalFreqInput::Input4);
    // The bound is a literal, as is the one below, so an enumerator added later is covered only
    // once the bound is raised.
    for (int r = 0; r < 4; ++r) {
        const auto id = static_cast<RollerId>(r);
        QCOMPARE(Tools::rollerIdFromMcuFreqInput(Tools::mcuFreqInputFromRollerId(id)), id);
    }
    for (int d = 0; d < 5; ++d) {
        const auto in = static_cast<DigitalFreqInput>(d);
        QCOMPARE(Tools::digitalFreqInputFromMcuFreqInput(Tools::mcuFreqInputFromDigitalFreqInput(in)), in);
    }
}

void TestTools::clonesFollowEachOther()
{
    QDoubleSpinBox source;
    source.setRange(-5, 50);
    source.setDecimals(3);
    source.setValue(12.5);
    QDoubleSpinBox copy;
    // Listens before the cloning, to see that the copy announces its new value once.
    QSignalSpy copyChanged(&copy, &QDoubleSpinBox::valueChanged);
    Tools::cloneDoubleSpinBox(&source, &copy);
    QCOMPARE(copy.value(), 12.5);
    QCOMPARE(copy.decimals(), 3);
    QCOMPARE(copy.minimum(), -5.0);
    QCOMPARE(copyChanged.count(), 1);
    // The link works both ways. It does not run in circles, because setting a spin box to the
    // value it already has emits nothing.
    copy.setValue(7);
    QCOMPARE(source.value(), 7.0);
    source.setValue(8);
    QCOMPARE(copy.value(), 8.0);

    QCheckBox box;
    box.setChecked(true);
    QPushButton button;
    button.setCheckable(true);
    QSignalSpy clicked(&button, &QPushButton::clicked);
    Tools::cloneCheckBoxToButton(&box, &button);
    QVERIFY(button.isChecked());
    // Setting the checked state alone would emit toggled but not clicked. The count shows that
    // listeners of clicked hear of the initial state too.
    QCOMPARE(clicked.count(), 1);
    box.setChecked(false);
    QVERIFY(!button.isChecked());
    button.click();
    QVERIFY(box.isChecked());

    QLineEdit a;
    a.setText(QStringLiteral("hello"));
    QLineEdit b;
    Tools::cloneLineEdit(&a, &b);
    QCOMPARE(b.text(), QStringLiteral("hello"));
    b.setText(QStringLiteral("x"));
    QCOMPARE(a.text(), QStringLiteral("x"));
}

void TestTools::cloneComboBoxCopiesItemsAndHiddenRows()
{
    QComboBox source;
    source.addItem(QStringLiteral("a"), 10);
    source.addItem(QStringLiteral("b"), 20);
    source.addItem(QStringLiteral("c"), 30);
    // Hidden rows are a property of the list view and not of the items, so copying the items alone
    // would show row 1 again.
    qobject_cast<QListView*>(source.view())->setRowHidden(1, true);
    source.setCurrentIndex(2);
    QComboBox copy;
    QSignalSpy text(&copy, &QComboBox::currentTextChanged);
    Tools::cloneComboBox(&source, &copy);
    QCOMPARE(copy.count(), 3);
    QCOMPARE(copy.itemData(1).toInt(), 20);
    QVERIFY(qobject_cast<QListView*>(copy.view())->isRowHidden(1));
    QCOMPARE(copy.currentIndex(), 2);
    // The first item added to an empty combo box becomes current and is announced. One emission in
    // all means that listeners do not see this passing state on the way to index 2.
    QCOMPARE(text.count(), 1);
    copy.setCurrentIndex(0);
    QCOMPARE(source.currentIndex(), 0);
}

void TestTools::wheelGuardIgnoresUnfocusedWidgets()
{
    QWidget page;
    auto* spin = new QSpinBox(&page);
    auto* other = new QLineEdit(&page);
    spin->setRange(0, 100);
    spin->setValue(50);
    Tools::blockMouseWheelAdjustment(spin);
    // Strong focus takes in Tab and click but not the wheel, so scrolling over the spin box cannot
    // give it the focus that unlocks it.
    QCOMPARE(spin->focusPolicy(), Qt::StrongFocus);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // Focus is put elsewhere explicitly, since showing the window may have given it to the spin
    // box.
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());

    auto wheel = [spin]() {
        // An angle delta of 120 is one notch of a common wheel. The event is delivered directly,
        // so the value can be read right after the call.
        QWheelEvent event(QPointF(5, 5), spin->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(spin, &event);
    };
    wheel();
    QCOMPARE(spin->value(), 50);
    spin->setFocus();
    QTRY_VERIFY(spin->hasFocus());
    wheel();
    // Checks that the value moved, not how far. Without this half, a guard that swallowed every
    // wheel event would pass.
    QVERIFY(spin->value() != 50);
}

void TestTools::paletteAndContrast()
{
    QWidget w;
    Tools::setBackgroundColorWithPalette(&w, QColor(10, 20, 30));
    QVERIFY(w.autoFillBackground());
    // Reads the disabled group to show that the colour also holds for a widget that is greyed out.
    QCOMPARE(w.palette().color(QPalette::Disabled, QPalette::Window), QColor(10, 20, 30));
    Tools::setSpinBoxColorWithPalette(&w, Qt::yellow);
    QCOMPARE(w.palette().color(QPalette::Active, QPalette::Base), QColor(Qt::yellow));
    // Blue and yellow both have a channel at 255, so the brightest channel cannot tell them apart.
    // Blue has to count as dark and get white, yellow as light and get black.
    QCOMPARE(Tools::getContrastColor(QColor(0, 0, 255), 0.5f), Qt::white);
    QCOMPARE(Tools::getContrastColor(QColor(255, 255, 0), 0.5f), Qt::black);
}

QTEST_MAIN(TestTools)
#include "tst_tools.moc"
