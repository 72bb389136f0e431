// Menus, colour and icon buttons, image and vertical labels, the progress bars,
// and the line edit with history.
#include "ColorButton.h"
#include "Fonts.h"
#include "IconButton.h"
#include "Icons.h"
#include "ImageLabel.h"
#include "LayoutLine.h"
#include "LineEditWithHistory.h"
#include "MenuDriver.h"
#include "MyMenu.h"
#include "ProgressWidget.h"
#include "RecordingAnswerer.h"
#include "VerticalLabel.h"

#include <QColorDialog>
#include <QComboBox>
#include <QListView>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

// Dialogs and menus are answered by helpers: RecordingAnswerer supplies the reply to a dialog,
// MenuDriver picks menu entries. Either must exist before the call that opens the dialog or menu.
class TestSmallWidgets : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void rightButtonReleaseDoesNotTrigger();
    void menuFromComboBox();
    void colorButton();
    void iconButton();
    void iconPicker();
    void imageLabelRescalesOnceAfterResizes();
    void imageLabelDrop();
    void verticalLabel();
    void layoutLine();
    void progressWidget();

    void history_data();
    void history();
    void historyMenu();
};

// Runs once before the tests. The menu's font comes from theFonts and the icon tests take their
// names from theIcons, so both are filled here.
void TestSmallWidgets::initTestCase()
{
    theFonts.init();
    theIcons.init();
}

void TestSmallWidgets::rightButtonReleaseDoesNotTrigger()
{
    MyMenu menu;
    QCOMPARE(menu.font(), theFonts.fixedFontBase);
    QAction* entry = menu.addAction("Entry");
    QSignalSpy triggered(entry, &QAction::triggered);
    // popup returns at once, unlike exec, so the test can go on and send clicks to the open menu.
    menu.popup(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    // Both clicks hit the same point in the middle of the entry, so the mouse button is the one
    // thing that differs.
    const QPoint at = menu.actionGeometry(entry).center();
    QTest::mouseClick(&menu, Qt::RightButton, {}, at);
    // The right click neither triggers the entry nor closes the menu.
    QCOMPARE(triggered.count(), 0);
    QVERIFY(menu.isVisible());
    QTest::mouseClick(&menu, Qt::LeftButton, {}, at);
    QCOMPARE(triggered.count(), 1);
}

void TestSmallWidgets::menuFromComboBox()
{
    QComboBox combo;
    combo.addItems({"ELM327", "Hidden", "Serial", "ELM327"});
    // Hiding row 1 leaves three entries for four rows, so from there on an action's position
    // differs from its row.
    qobject_cast<QListView*>(combo.view())->setRowHidden(1, true);
    MyMenu* menu = MyMenu::generateMenuFromComboBox("OBD", &combo);
    QCOMPARE(menu->title(), QStringLiteral("OBD"));
    // Without a parent nobody else deletes the menu, hence the delete at the end of the test.
    QCOMPARE(menu->parent(), nullptr);
    QCOMPARE(menu->actions().size(), 3);
    // The second action is Serial, which is row 2 of the combo box. An action that used its own
    // position would select the hidden row 1.
    menu->actions().at(1)->trigger();
    QCOMPARE(combo.currentIndex(), 2);
    // The first row of that text.
    menu->actions().at(2)->trigger();
    // The triggered action came from row 3, but its text also stands in row 0, and the first match
    // wins.
    QCOMPARE(combo.currentIndex(), 0);
    delete menu;
}

void TestSmallWidgets::colorButton()
{
    ColorButton button;
    QCOMPARE(button.styleSheet(), QString());
    QSignalSpy spy(&button, &ColorButton::signal_colorChanged);
    // An invalid colour is ignored without a signal.
    button.setColor(QColor());
    QCOMPARE(spy.count(), 0);
    button.setColor(QColor(10, 20, 30));
    QCOMPARE(spy.count(), 1);
    // 10, 20 and 30 are 0a, 14 and 1e in hexadecimal.
    QCOMPARE(button.styleSheet(), QStringLiteral("border: none; background-color: #0a141e"));
    button.setColor(QColor(10, 20, 30));
    QCOMPARE(spy.count(), 1);

    RecordingAnswerer answerer;
    // The function plays the user: it receives the dialog the click opens, and the value it
    // returns is the dialog's result.
    answerer.respond = [](QDialog* dialog) {
        auto* picker = qobject_cast<QColorDialog*>(dialog);
        // The dialog must open on the button's present colour. If it does not, the reply is a
        // rejection and the colour check after the click fails.
        if (!picker || picker->currentColor() != QColor(10, 20, 30))
            return int(QDialog::Rejected);
        picker->setCurrentColor(QColor(200, 100, 0));
        return int(QDialog::Accepted);
    };
    button.click();
    QCOMPARE(button.color(), QColor(200, 100, 0));
    QCOMPARE(spy.count(), 2);
    // Red is picked and then the dialog is cancelled, so neither the colour nor the signal count
    // may move.
    answerer.respond = [](QDialog* dialog) {
        qobject_cast<QColorDialog*>(dialog)->setCurrentColor(Qt::red);
        return int(QDialog::Rejected);
    };
    button.click();
    QCOMPARE(button.color(), QColor(200, 100, 0));
    QCOMPARE(spy.count(), 2);
}

void TestSmallWidgets::iconButton()
{
    IconButton button;
    QCOMPARE(button.iconSize(), QSize(128, 128));
    QSignalSpy names(&button, &IconButton::signal_iconNameChanged);
    QSignalSpy icons(&button, &IconButton::signal_iconChanged);
    // firstKey needs a map that is not empty, so this relies on the icons loaded in initTestCase.
    const QString known = theIcons.userIcons.firstKey();
    button.setIconFromName(known);
    QVERIFY(!button.icon().isNull());
    // Unlike the colour button, setting the same name again is announced again, on both signals.
    button.setIconFromName(known);
    QCOMPARE(names.count(), 2);
    QCOMPARE(icons.count(), 2);

    // Missing from the user icons: no icon, but the name is kept and announced.
    button.setIconFromName("no such icon");
    QVERIFY(button.icon().isNull());
    QCOMPARE(button.iconName, QStringLiteral("no such icon"));
    QCOMPARE(names.last().first().toString(), QStringLiteral("no such icon"));

    button.setIconFromName(known);
    {
        // The driver chooses Clear while the slot runs and goes out of scope before the result is
        // checked. Clearing removes the icon and announces an empty name.
        MenuDriver driver({"Clear"});
        button.slot_contextMenuRequested(QPoint(1, 1));
        QCOMPARE(driver.entries, QStringList{"Clear"});
    }
    QVERIFY(button.icon().isNull());
    QCOMPARE(button.iconName, QString());
    QCOMPARE(names.last().first().toString(), QString());
}

void TestSmallWidgets::iconPicker()
{
    IconButton button;
    RecordingAnswerer answerer;
    QStringList offered;
    // Notes the offered names and then acts as the user who double-clicks the last one. The
    // captured list is filled while click runs, so it is complete when click returns.
    answerer.respond = [&](QDialog* dialog) {
        auto* list = dialog->findChild<QListWidget*>();
        for (int i = 0; i < list->count(); ++i)
            offered << list->item(i)->text();
        // The signal is emitted directly, which spares the test from finding the item's position
        // for real mouse events.
        Q_EMIT list->itemDoubleClicked(list->item(list->count() - 1));
        // The double click is expected to finish the dialog by itself, so its own result is passed
        // on instead of a chosen one.
        return dialog->result();
    };
    button.click();
    QCOMPARE(answerer.shown.first().title, QStringLiteral("Select icon with double click"));
    // The keys of the map come in sorted order, and the list must offer them in the same order.
    QCOMPARE(offered, theIcons.userIcons.keys());
    QCOMPARE(button.iconName, theIcons.userIcons.lastKey());
}

void TestSmallWidgets::imageLabelRescalesOnceAfterResizes()
{
    ImageLabel label;
    label.resize(100, 100);
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    label.setImage(image);
    // The picture is twice as wide as high. Fitted into 100x100 the width is the limit, which
    // gives 100x50.
    QCOMPARE(label.pixmap().size(), QSize(100, 50));
    // The widths run from 120 to 300 at a height of 100. At the end the height is the limit, so
    // the 2:1 picture becomes 200x100. No event loop runs in between, so a delayed rescale cannot
    // happen yet; QTRY_COMPARE then lets it run.
    for (int i = 1; i <= 10; ++i)
        label.resize(100 + 20 * i, 100);
    // Still the old picture while resizes keep coming...
    QCOMPARE(label.pixmap().size(), QSize(100, 50));
    // ...then one rescale to the final size.
    QTRY_COMPARE(label.pixmap().size(), QSize(200, 100));

    // Text replaces the picture. The resize and the wait that follow give a delayed rescale the
    // chance to run, and it must not bring the old picture back.
    label.setText("no picture");
    QVERIFY(label.pixmap().isNull());
    label.resize(200, 200);
    QTest::qWait(100);
    QVERIFY(label.pixmap().isNull());
    QCOMPARE(label.text(), QStringLiteral("no picture"));
}

void TestSmallWidgets::imageLabelDrop()
{
    ImageLabel label;
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));
    QVERIFY(label.acceptDrops());
    QSignalSpy spy(&label, &ImageLabel::signal_fileDropped);
    QMimeData data;
    // Two files are dropped, but one signal is expected, with the local path of the first.
    data.setUrls({QUrl::fromLocalFile("/home/pi/logo.png"), QUrl::fromLocalFile("/tmp/other.png")});
    // The events are built by hand and sent straight to the label. They do not own the mime data,
    // so it has to outlive them.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&label, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&label, &drop);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toString(), QStringLiteral("/home/pi/logo.png"));

    QMimeData text;
    text.setText("not a file");
    QDragEnterEvent textEnter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&label, &textEnter);
    // The drop is sent whatever the label did with the drag, so the drop handler has to cope by
    // itself with data that holds no file.
    QDropEvent textDrop(QPointF(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&label, &textDrop);
    QCOMPARE(spy.count(), 1);
}

void TestSmallWidgets::verticalLabel()
{
    VerticalLabel label("Torque [Nm]");
    // Taken before the label is turned, as the reference: turning must swap width and height and
    // change nothing else.
    const QSize flat = label.sizeHint();
    label.setVertical(true);
    QCOMPARE(label.sizeHint(), flat.transposed());
    QCOMPARE(label.minimumSizeHint(), QLabel("Torque [Nm]").minimumSizeHint().transposed());
    QCOMPARE(label.alignment(), Qt::AlignCenter);

    // The text is drawn turned: the painted area is taller than wide.
    label.resize(label.sizeHint());
    QImage picture(label.size(), QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    // DrawChildren without the window background keeps unpainted pixels transparent, so any pixel
    // with some alpha belongs to the text.
    label.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    // Starts as a null rectangle and grows by each painted pixel, ending as the bounding box of
    // the text. It stays invalid if nothing was painted.
    QRect inked;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qAlpha(picture.pixel(x, y)) > 0)
                inked |= QRect(x, y, 1, 1);
    QVERIFY(inked.isValid());
    // The text is much longer than it is high, so a turned drawing is well over twice as tall as
    // wide. Text drawn flat would fail this.
    QVERIFY(inked.height() > 2 * inked.width());

    // Shorter than the title even at seven tenths of its size: name over
    // unit, and the label asks for the second line's width; shorter than
    // the name too: one line that loses its middle.
    VerticalLabel title("Engine power [PS]");
    title.setVertical(true);
    // For a turned label the width is the depth of the line and the height is the room for its
    // length. This depth of a single line is the measure for the later checks.
    const int oneLine = title.sizeHint().width();
    QFont small = title.font();
    // Must be the same seven tenths that the label uses, because the heights below are set to the
    // exact pixel from this font.
    small.setPointSizeF(small.pointSizeF() * 0.7);
    const QFontMetrics smallMetrics(small);
    // One pixel too short for the whole title in the small font, so it breaks into name and unit.
    title.resize(oneLine, smallMetrics.horizontalAdvance("Engine power [PS]") - 1);
    QCOMPARE(title.shownLines(), QStringList({"Engine power", "[PS]"}));
    QVERIFY2(title.sizeHint().width() > oneLine, qPrintable(QString::number(title.sizeHint().width())));
    // Now one pixel too short even for the name, so the label falls back to one line with an
    // ellipsis, U+2026, and asks for the width of one line again.
    title.resize(oneLine, smallMetrics.horizontalAdvance("Engine power") - 1);
    QCOMPARE(title.shownLines().size(), 1);
    QVERIFY(title.shownLines().constFirst().contains(QChar(0x2026)));
    QCOMPARE(title.sizeHint().width(), oneLine);
}

void TestSmallWidgets::layoutLine()
{
    LayoutLine line;
    QCOMPARE(line.frameShape(), QFrame::HLine);
}

void TestSmallWidgets::progressWidget()
{
    int memoryRefreshes = 0;
    // The refresher belongs to the class, not to one widget. It refers to a local counter, so the
    // end of the test replaces it with an empty one.
    ProgressWidget::setMemoryUsageRefresher([&memoryRefreshes] { ++memoryRefreshes; });
    ProgressWidget progress;
    // Relies on the order of the children: the main bar comes first, the sub-progress bar second.
    const QList<QProgressBar*> bars = progress.findChildren<QProgressBar*>();
    QCOMPARE(bars.size(), 2);
    QProgressBar* mainBar = bars.at(0);
    QProgressBar* subBar = bars.at(1);
    QCOMPARE(mainBar->value(), 100);
    QCOMPARE(progress.maximumWidth(), 80);

    // The cursor stack of the application is shared, so it must be empty at the start for the
    // check at the end to mean anything.
    QVERIFY(!QGuiApplication::overrideCursor());
    progress.slot_setProgress(0);
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Progress is a fraction: 0.5 shows as 50, and below 0.333 shows as 33.
    progress.slot_setProgress(0.5f);
    QCOMPARE(mainBar->value(), 50);
    QCOMPARE(subBar->value(), 0);
    progress.slot_setSubProgress(0);
    progress.slot_setSubProgress(0.333f);
    QCOMPARE(subBar->value(), 33);
    progress.slot_setSubProgress(1);
    // Five progress calls have led to three refreshes, so not every call causes one.
    QCOMPARE(memoryRefreshes, 3);
    // Finishing the main progress fills both bars and takes the wait cursor away.
    progress.slot_setProgress(1);
    QCOMPARE(mainBar->value(), 100);
    QCOMPARE(subBar->value(), 100);
    // Every push of the wait cursor was popped again.
    QVERIFY(!QGuiApplication::overrideCursor());
    ProgressWidget::setMemoryUsageRefresher({});
}

// A row holds the list before, the committed text, the list after and whether a change is
// announced. The rows cover the order, the limit of ten entries and the handling of empty text.
void TestSmallWidgets::history_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<bool>("announced");
    const QStringList ten{"9", "8", "7", "6", "5", "4", "3", "2", "1", "0"};
    QTest::newRow("eleventh drops the oldest") << ten << "10"
                                               << QStringList{"10", "9", "8", "7", "6", "5", "4", "3", "2", "1"}
                                               << true;
    // A known text is moved and not added a second time, so the length stays at four.
    QTest::newRow("third moves to the front") << QStringList{"a", "b", "c", "d"} << "c"
                                              << QStringList{"c", "a", "b", "d"} << true;
    QTest::newRow("already first: nothing") << QStringList{"a", "b"} << "a" << QStringList{"a", "b"} << false;
    // Empty text is an ordinary entry here, except in the next row, where the list is empty too
    // and nothing happens.
    QTest::newRow("empty text in front") << QStringList{"a"} << "" << QStringList{"", "a"} << true;
    QTest::newRow("empty into empty: nothing") << QStringList{} << "" << QStringList{} << false;
    // Twelve entries are over the limit of ten. Moving b to the front keeps twelve, and the cut
    // then drops i and j. The doubled a stays, because just the committed text is looked for.
    QTest::newRow("restored list trimmed at the next commit")
        << QStringList{"x", "a", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j"} << "b"
        << QStringList{"b", "x", "a", "a", "c", "d", "e", "f", "g", "h"} << true;
}

void TestSmallWidgets::history()
{
    QFETCH(QStringList, before);
    QFETCH(QString, text);
    QFETCH(QStringList, after);
    QFETCH(bool, announced);
    LineEditWithHistory edit;
    // The list is assigned directly, as when it is restored, so it may hold duplicates or too many
    // entries. Nothing is tidied until the save below.
    edit.history = before;
    edit.setText(text);
    QSignalSpy spy(&edit, &LineEditWithHistory::signal_historyChanged);
    edit.saveCurrentTextToHistory();
    QCOMPARE(edit.history, after);
    QCOMPARE(spy.count(), announced ? 1 : 0);
    // The signal carries the whole new list. Without an announcement there is no first entry to
    // read.
    if (announced)
        QCOMPARE(spy.first().first().toStringList(), after);
}

void TestSmallWidgets::historyMenu()
{
    LineEditWithHistory edit;
    QCOMPARE(edit.contextMenuPolicy(), Qt::CustomContextMenu);
    {
        // With an empty history no menu may open. The short wait also catches one that would open
        // late.
        MenuDriver driver;
        edit.slot_contextMenu(QPoint(1, 1));
        QTest::qWait(50);
        QVERIFY(!driver.opened);
    }
    edit.history = {"new@example.com", "old@example.com"};
    QSignalSpy spy(&edit, &LineEditWithHistory::signal_historyChanged);
    {
        // Picks the older entry. The menu shows the history in its own order, newest first.
        MenuDriver driver({"old@example.com"});
        edit.slot_contextMenu(QPoint(1, 1));
        QCOMPARE(driver.entries, edit.history);
    }
    QCOMPARE(edit.text(), QStringLiteral("old@example.com"));
    // Choosing an entry fills in the text but neither reorders the list nor announces a change;
    // that is left to saveCurrentTextToHistory.
    QCOMPARE(edit.history, (QStringList{"new@example.com", "old@example.com"}));
    QCOMPARE(spy.count(), 0);
}

QTEST_MAIN(TestSmallWidgets)
#include "tst_small_widgets.moc"
