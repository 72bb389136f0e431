// The SETTINGS tab inside the main window on the simulated dyno: page order
// and access keys, the Misc options across the settings store, the visibility
// rules, languages, the fan boot script and the autostart entry, units, the
// RUN WIDGETS grid under the lock, the watermark and the disk clean-up tool
// (never the file of the run being recorded).
#include "AccessControlManager.h"
#include "AccessControlWidget.h"
#include "AnalysisHooks.h"
#include "BrandingImagePreview.h"
#include "ChannelSetup.h"
#include "ChannelSetupModel.h"
#include "DiskCleanupOption.h"
#include "DiskCleanupTool.h"
#include "DynoOdometer.h"
#include "MainTab.h"
#include "MainUI.h"
#include "MainWindowFixture.h"
#include "MySettings.h"
#include "ProjectListModel.h"
#include "QuantityComboBox.h"
#include "RecordingAnswerer.h"
#include "RecordingCommandRunner.h"
#include "RunListModel.h"
#include "RunController.h"
#include "RunFileLock.h"
#include "RunRangeDialog.h"
#include "RunWidgetSetupRows.h"
#include "Settings.h"
#include "SettingsPageList.h"
#include "SpinBoxWithUnit.h"
#include "SystemRoot.h"
#include "UI.h"
#include "UnitComboBox.h"
#include "WatermarkWidget.h"
#include "lib/Units.h"
#include "rpiGPIO.h"

#include <QCheckBox>
#include <QDir>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

// Exercises the settings page of a running main window and checks what reaches the settings store,
// the database, the runs folder and the system commands. One window is built in initTestCase and
// shared by the test slots, which Qt Test runs in the order they are declared here. Dialogs opened
// on the way are answered and recorded by the answerer, and system commands end up in the runner.
// Since store, tables and folders carry over from one test to the next, a test clears what it
// counts and puts back the options it changed where others rely on them.
class TestSettingsTab : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void pageOrderAndAccessKeys();
    void pageListStaysUnderTheCursor();
    void pageListFollowsThePages();
    void aboutPageIsNeverBlank();
    void cameraPageNamesTheMediaFolder();
    void csvAndDatabaseToolsNameTheRealFolders();
    void miscKeysDefaultsAndRanges();
    void visibilityRules();
    void languageCodes();
    void fanScript();
    void autostartEntry();
    void unitsSwitchEveryField();
    void protectedRowIsLocked();
    void stockWatermarkIsFaint();
    void watermarkOpacityAndCoalescing();
    void watermarkUnreadableFile();
    void diskCleanup();
    void diskCleanupLeavesTheRunBeingWritten();
    void databaseToolsTellTheirOutcomeOnce();
    void runsFolderListedAsQDirListsIt();
    void displayRangeModeFollowsBothWays();

private:
    // Created and destroyed through MainWindowFixture, so it is not to be deleted here.
    MainUI* window = nullptr;
    // Borrowed from theUI once the window's second stage is done; it is not owned by this class
    // and is not usable before that.
    Settings* settings = nullptr;
    // Owned here and deleted last in cleanupTestCase. Tests clear its list of shown dialogs before
    // counting, and set its respond function when a dialog needs more than a default answer.
    RecordingAnswerer* answerer = nullptr;
    // Registered by address with SystemCommandRunner, so the registration has to be taken back
    // before this object goes.
    RecordingCommandRunner runner;
    QStringList boxTexts() const;
};

QStringList TestSettingsTab::boxTexts() const
{
    QStringList texts;
    for (const RecordingAnswerer::Shown& shown : answerer->shown)
        texts.append(shown.text);
    return texts;
}

// The answerer and the command runner are in place before the window is built, so dialogs and
// commands from its start-up already reach them. The settings pointer is fetched after
// secondStageDone, which is polled for up to 15 seconds because the window finishes its
// construction in the event loop.
void TestSettingsTab::initTestCase()
{
    answerer = new RecordingAnswerer;
    SystemCommandRunner::setInstance(&runner);
    MainWindowFixture::prepareProcess();
    window = MainWindowFixture::createWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window->secondStageDone, 15000);
    settings = theUI->settings;
}

// The window goes first, while the runner and the answerer can still take whatever its shutdown
// asks for. Only then is the runner unregistered and the answerer deleted.
void TestSettingsTab::cleanupTestCase()
{
    MainWindowFixture::destroyWindow(window);
    SystemCommandRunner::setInstance(nullptr);
    delete answerer;
}

void TestSettingsTab::pageOrderAndAccessKeys()
{
    // Tab title and acmKey property of each fixed page. The comparison goes by index, so a page
    // inserted in the middle shifts all entries behind it and must be entered here at its place.
    const QList<QPair<QString, QString>> expected {
        {"Project", ""},
        {"Channels", ""},
        {"Power correction", ""},
        {"OBD / UDS", ""},
        {"Watermark", "settings_watermark"},
        {"Report editor", "settings_reportEditor"},
        {"Result Screen editor", "settings_resultScreenEditor"},
        {"Online services", ""},
        {"Misc", "settings_misc"},
        {"Camera", ""},
        {"UI inputs", ""},
        {"Serial inputs", ""},
        {"Modbus", ""},
        {"Functions", ""},
        {"Remote control", ""},
        {"Maintenance", ""},
        {"Access control", ""},
        {"About", ""},
        {"CAN inputs", "settings_canInputs"},
        {"CAN outputs", ""},
    };
    // Strictly greater: at least one dyno settings group has to follow the fixed pages, or the
    // loop over the groups below would pass without checking anything.
    QVERIFY(settings->count() > expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(settings->tabText(i), expected.at(i).first);
        QCOMPARE(settings->widget(i)->property("acmKey").toString(), expected.at(i).second);
    }
    // The dyno settings groups follow, each under its own key.
    for (int i = expected.size(); i < settings->count(); ++i)
        QVERIFY(settings->widget(i)->property("acmKey").toString().startsWith(QLatin1String("dynoSettings_")));
    QCOMPARE(settings->objectName(), QStringLiteral("tabWidget_settings"));
    // The page list on the left names the same pages in the same order, each
    // whole and horizontal; the tab bar it stands in for is hidden.
    SettingsPageList* list = theUI->settingsPageList;
    // The list has a real geometry only once its tab is shown, so the sizes and positions below
    // are read after it has become visible.
    theUI->tabWidget_main->setCurrentIndex(MainTab_settings);
    QTRY_VERIFY(list->isVisible());
    QCOMPARE(list->count(), settings->count());
    for (int i = 0; i < settings->count(); ++i)
        QCOMPARE(list->item(i)->text(), settings->tabText(i));
    QVERIFY(settings->tabBar()->isHidden());
    // The x of a widget is relative to its own parent, so both corners are mapped into the window
    // before they are compared.
    QVERIFY(list->mapTo(window, QPoint(0, 0)).x() < settings->mapTo(window, QPoint(0, 0)).x());
    // One entry stands for the orientation: a horizontal name is wider than it is high, while a
    // rotated tab label would be the other way round. The size is printed on failure.
    const QRect entry = list->visualItemRect(list->item(settings->indexOf(settings->accessControlWidget)));
    QVERIFY2(entry.width() > entry.height(), qPrintable(QStringLiteral("%1x%2").arg(entry.width()).arg(entry.height())));
    // The viewport must be at least as wide as the size hint of each entry, otherwise a long page
    // name would be cut off or need sideways scrolling.
    for (int i = 0; i < list->count(); ++i)
        QVERIFY2(list->viewport()->width() >= list->sizeHintForIndex(list->model()->index(i, 0)).width(),
                 qPrintable(list->item(i)->text()));
    // A picture to look at: ZEMBO_SHOT_DIR=folder.
    if (qEnvironmentVariableIsSet("ZEMBO_SHOT_DIR")) {
        settings->setCurrentIndex(settings->indexOf(settings->accessControlWidget) - 6); // "Misc"
        settings->grab().save(qEnvironmentVariable("ZEMBO_SHOT_DIR") + QStringLiteral("/settings_tab.png"));
    }
}

// The Camera page tells where recordings go: the media folder of this
// configuration, not the board's stock home.
void TestSettingsTab::cameraPageNamesTheMediaFolder()
{
    // The page is found by its title and stays null if the title changes, which the check after
    // the loop reports instead of a crash in findChildren.
    QWidget* camera = nullptr;
    for (int i = 0; i < settings->count(); ++i)
        if (settings->tabText(i) == QStringLiteral("Camera"))
            camera = settings->widget(i);
    QVERIFY(camera);
    QString note;
    for (const QLabel* label : camera->findChildren<QLabel*>())
        if (label->text().startsWith(QStringLiteral("Camera recordings are placed in")))
            note = label->text();
    const QString folder = QDir::toNativeSeparators(theSettings.mediaDir.absolutePath());
    // The blank before and the line break after the folder make sure the whole path is matched.
    // Without them a note naming "/data/media2" would pass for the folder "/data/media".
    QVERIFY2(note.contains(QStringLiteral(" ") + folder + QLatin1Char('\n')), qPrintable(note));
    // Shows that the run uses a folder of its own; if the configured one lay under the stock home,
    // the check above could not tell a fixed text from the real setting.
    QVERIFY2(!folder.startsWith(QStringLiteral("/home/pi")), qPrintable(folder));
}

// The automatic CSV export's tooltip and the database tools' warning name
// this configuration's folders too.
void TestSettingsTab::csvAndDatabaseToolsNameTheRealFolders()
{
    const QString runs = QDir::toNativeSeparators(theSettings.runsDir.absolutePath());
    const QString home = QDir::toNativeSeparators(theSettings.settingsDir.absolutePath());
    QVERIFY2(!home.startsWith(QStringLiteral("/home/pi")), qPrintable(home));
    const QString tip = settings->checkBox_settings_automaticallyExportRunDataToCSV->toolTip();
    QCOMPARE(tip, QStringLiteral("Files are saved in ") + runs);
    // Stays empty when no label starts with the expected words, and the endsWith check then fails,
    // so a missing warning is caught as well as a wrong folder.
    QString warning;
    for (const QLabel* label : settings->findChildren<QLabel*>())
        if (label->text().startsWith(QStringLiteral("Before using these tools")))
            warning = label->text();
    QVERIFY2(warning.endsWith(QStringLiteral(" in ") + home), qPrintable(warning));
}

void TestSettingsTab::aboutPageIsNeverBlank()
{
    // The built-in text when the configuration folder has none.
    auto* page = settings->findChild<QPlainTextEdit*>(QStringLiteral("plainTextEdit_settings_about"));
    // The page is looked up by object name, so renaming the widget breaks this test at this line
    // and not in the text check.
    QVERIFY(page);
    QVERIFY(page->toPlainText().contains(QStringLiteral("Zembo")));
    // Pictures to look at (ZEMBO_SHOT_DIR=folder): the About and the
    // Maintenance pages in a 1280 x 800 window.
    if (qEnvironmentVariableIsSet("ZEMBO_SHOT_DIR")) {
        window->showNormal();
        window->resize(1280, 800);
        theUI->tabWidget_main->setCurrentIndex(MainTab_settings);
        // The casts give both pointers one type, which the braced list needs. Both widgets are
        // pages of the tab widget themselves, as setCurrentWidget requires, and their class names
        // become the picture names.
        for (QWidget* shown : {static_cast<QWidget*>(page), static_cast<QWidget*>(settings->dynoOdometer)}) {
            settings->setCurrentWidget(shown);
            // Gives the event loop time to lay out and paint the new page before it is grabbed.
            QTest::qWait(300);
            window->grab().save(qEnvironmentVariable("ZEMBO_SHOT_DIR") + QLatin1Char('/') + shown->metaObject()->className()
                                + QStringLiteral(".png"));
        }
    }

    // An operator's own text wins; one that cannot be read says so and why,
    // rather than leaving an empty page.
    QTemporaryDir folder;
    QFile own(folder.filePath(QStringLiteral("about.txt")));
    QVERIFY(own.open(QIODevice::WriteOnly));
    own.write("Dyno hall 2\nService: 0123 456789\n");
    own.close();
    QCOMPARE(Settings::aboutText(folder.path()), QStringLiteral("Dyno hall 2\nService: 0123 456789\n"));
    // The file has to go first, since a folder cannot be created under a name that is taken.
    QVERIFY(own.remove());
    // A folder in the file's place exists but cannot be opened as a file, whatever rights the user
    // has. Withdrawn read permission would not stop a test run as root.
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("about.txt")));
    const QString text = Settings::aboutText(folder.path());
    QVERIFY2(text.contains(folder.filePath(QStringLiteral("about.txt"))), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("could not be read")), qPrintable(text));
}

void TestSettingsTab::pageListStaysUnderTheCursor()
{
    // An operator clicks one page after the other down the list: each click
    // must open the page under the pointer, and the list must not move away
    // from under it, also on a screen too low for every page name (the tab
    // bar this list replaced scrolled a half-hidden tab into view when it was
    // clicked). The keyboard still brings a page out of sight into view.
    SettingsPageList* list = theUI->settingsPageList;
    for (const QSize size : {QSize(1280, 800), QSize(1024, 600)}) {
        window->showNormal();
        window->resize(size);
        theUI->tabWidget_main->setCurrentIndex(MainTab_settings);
        // Starting from page 0 puts the list at its top, which the scroll bar check below confirms
        // before the positions are recorded.
        settings->setCurrentIndex(0);
        QTRY_VERIFY(list->isVisible());
        QCoreApplication::processEvents();
        QCOMPARE(list->verticalScrollBar()->value(), 0);
        int clicked = 0;
        for (int i = 0; i < settings->count(); ++i) {
            // The rectangle is taken before the click and compared after it, so a list that
            // scrolls in response to the click is noticed even if the right page opened.
            const QRect rect = list->visualItemRect(list->item(i));
            // The centre decides, since that is where the click goes: an entry cut off at the
            // lower edge still counts as clickable while its centre is inside the viewport.
            if (!list->viewport()->rect().contains(rect.center()))
                break; // further pages are reached by scrolling the list
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
            // Lets a scroll that was posted to the event loop happen before the position is
            // compared.
            QCoreApplication::processEvents();
            QCOMPARE(settings->currentIndex(), i);
            QVERIFY2(list->visualItemRect(list->item(i)) == rect,
                     qPrintable(QStringLiteral("%1x%2: a click on page %3 \"%4\" moved it from y %5 to y %6")
                                    .arg(size.width())
                                    .arg(size.height())
                                    .arg(i)
                                    .arg(settings->tabText(i))
                                    .arg(rect.y())
                                    .arg(list->visualItemRect(list->item(i)).y())));
            ++clicked;
        }
        // The loop above may stop early, so this makes sure that it tested a fair part of the list
        // at both window sizes.
        QVERIFY(clicked > 10);
        // Down from the last page clicked: the next one, out of sight or not,
        // is shown whole.
        list->setFocus();
        // After the click loop the current page is clicked - 1, so the first Down must reach page
        // clicked. With 14 pages clicked, page 13 is current and Down opens page 14. If all pages
        // were in view, this loop has nothing to do.
        for (int i = clicked; i < settings->count(); ++i) {
            QTest::keyClick(list, Qt::Key_Down);
            QCOMPARE(settings->currentIndex(), i);
            // Stricter than in the click loop: the whole entry must lie in the viewport, not just
            // its centre.
            QVERIFY(list->viewport()->rect().contains(list->visualItemRect(list->item(i))));
        }
        // Ctrl+Tab steps through the pages as in a tab widget.
        settings->setCurrentIndex(0);
        QTest::keyClick(list, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(settings->currentIndex(), 1);
        // The main tab widget is a tab widget too and would act on Ctrl+Tab itself, so the key
        // must have been used up by the list and not passed on to it.
        QCOMPARE(theUI->tabWidget_main->currentIndex(), int(MainTab_settings));
    }
}

void TestSettingsTab::pageListFollowsThePages()
{
    SettingsPageList* list = theUI->settingsPageList;
    // A page chosen in code, or restored from the store the way the main
    // window binds the tab widget (set silently, then announced), is the
    // list's current one and in view.
    const int last = settings->count() - 1;
    // The last page comes first so that the list has to move down, and the later step to page 2
    // has to bring it back.
    settings->setCurrentIndex(last);
    QCOMPARE(list->currentRow(), last);
    {
        // With the signals blocked the list hears nothing of the new index. The signal sent by
        // hand after the block must be enough to bring it in step.
        const QSignalBlocker silent(settings);
        settings->setCurrentIndex(2);
    }
    Q_EMIT settings->currentChanged(settings->currentIndex());
    QCOMPARE(list->currentRow(), 2);

    // A page protected by the settings lock is shown disabled with the lock's
    // icon and cannot be chosen; unlocked it can.
    int misc = 0;
    // Stops at count() when no page has the title, and the check below then fails before the index
    // is used.
    while (misc < settings->count() && settings->tabText(misc) != QLatin1String("Misc"))
        ++misc;
    QVERIFY(misc < settings->count());
    // Whatever fails here, the tests after this one find the page open.
    struct Reopen {
        // QVERIFY and QCOMPARE leave the function with a return, so the clean-up sits in a
        // destructor, which runs on a failed check as well as at the normal end.
        Settings* settings;
        int page;
        ~Reopen()
        {
            // toggleProtection works both ways, so it may be called only while the key is locked;
            // on a page already open it would protect it again.
            if (theACM.isKeyLocked(QStringLiteral("settings_misc")))
                settings->toggleProtection(page);
            settings->setTabEnabled(page, true);
        }
    } reopen{settings, misc};
    // The key is locked first and the manufacturer mode slot called after it; the list is looked
    // at once both have happened.
    theACM.lockKey(QStringLiteral("settings_misc"));
    settings->slot_manufacturerModeEnabled();
    QVERIFY(!(list->item(misc)->flags() & Qt::ItemIsEnabled));
    // The list may lack an icon only if the tab has none either, so a setup in which the lock's
    // picture is not available does not fail the test.
    QVERIFY(!list->item(misc)->icon().isNull() || settings->tabIcon(misc).isNull());
    // Page 2 is still current from above. Choosing the disabled row must be undone in the list
    // too, so that both show 2 and the list does not mark a page that is not open.
    list->setCurrentRow(misc);
    QCOMPARE(settings->currentIndex(), 2);
    QCOMPARE(list->currentRow(), 2);
    // The qualified name runs the ACMTabWidget version even if Settings has one of the same name.
    settings->ACMTabWidget::slot_unlock();
    QVERIFY(list->item(misc)->flags() & Qt::ItemIsEnabled);
    QVERIFY(settings->protectionMenuOffered());
    // Unlocking opens the page but keeps its protection, so the menu offers "Unprotect". The
    // toggle that follows takes the protection away, and with it the icon.
    QCOMPARE(settings->protectionChoice(misc), QStringLiteral("Unprotect"));
    settings->toggleProtection(misc);
    QVERIFY(list->item(misc)->icon().isNull());
    list->setCurrentRow(misc);
    QCOMPARE(settings->currentIndex(), misc);
}

void TestSettingsTab::miscKeysDefaultsAndRanges()
{
    // One option: the object name of its widget, which is also its key after "UserSetting/", the
    // value expected in a fresh store, and its range. A minimum of NaN says that no range is
    // checked. The type of byDefault matters, as a text default is compared as text.
    struct Check {
        const char* key;
        QVariant byDefault;
        double minimum;
        double maximum;
    };
    const double nan = std::nan("");
    const QList<Check> checks {
        {"checkBox_settings_alwaysStartInProjectsTab", false, nan, nan},
        {"checkBox_settings_activateLastProject", true, nan, nan},
        {"checkBox_settings_updateDTLossFactorOnGearboxChange", true, nan, nan},
        {"checkBox_settings_updateEngineInertiaOnDisplacementChange", true, nan, nan},
        {"checkBox_settings_automaticallyExportRunDataToCSV", false, nan, nan},
        {"doubleSpinBox_settings_csvExportSamplingValue", 0.1, 0.001, 86400},
        {"checkBox_settings_autoHideTestDialogOnRunStart", false, nan, nan},
        {"checkBox_calculateLossModelOnRunLoad", true, nan, nan},
        {"checkBox_automaticallyAcceptLossModel", true, nan, nan},
        {"spinBox_lossStageFinderStartThreshold", 0.7, 0.2, 0.9},
        {"checkBox_clearRunLossModelOnProjectActivation", false, nan, nan},
        {"checkBox_settings_autoUpdateRunTabLossModel", false, nan, nan},
        {"comboBox_settings_defaultDisplayRangeSelectionMode", 0, nan, nan},
        {"comboBox_settings_trackingLineMode", 0, nan, nan},
        {"spinBox_settings_resampleFrequency", 500, 1, 1000},
        {"spinBox_analyzeGraphValueFontSize", 12, 6, 40},
        {"spinBox_analyzeRunTableContentFontSize", 12, 6, 40},
        {"comboBox_settings_language", "en", nan, nan},
        {"checkBox_settings_fanAlwaysOn", false, nan, nan},
        {"checkBox_settings_startDynoWithSystem", false, nan, nan},
        {"checkBox_settings_checkForUpdates", true, nan, nan},
        {"checkBox_settings_useExperimentalUpdates", false, nan, nan},
        {"checkBox_settings_alarmSound", false, nan, nan},
        {"checkBox_settings_blockRunStartWhenAlarm", false, nan, nan},
        {"checkBox_settings_blockProgramExitWhenAlarm", false, nan, nan},
        {"rampTest_trackingThreshold", 2.7777777777777777, 0, INFINITY},
        {"rampTest_engineTrackingThreshold", 20.943951023931955, 0, INFINITY},
        {"spinBox_settings_autorangePadding", 2, 0, 20},
        {"checkBox_settings_absorberControlOnlyDuringRun", true, nan, nan},
        {"checkBox_settings_fullScreenAlarms", false, nan, nan},
    };
    for (const Check& check : checks) {
        const QString key = QStringLiteral("UserSetting/") + QLatin1String(check.key);
        // The key must be in the store although no test has touched the option yet, so the
        // defaults are written during start-up and not just assumed on reading.
        QVERIFY2(theSettings.contains(key), check.key);
        const QVariant stored = theSettings.value(key);
        QWidget* widget = settings->findChild<QWidget*>(QLatin1String(check.key));
        QVERIFY2(widget, check.key);
        if (qobject_cast<QCheckBox*>(widget)) {
            // A check box is stored as its check state, where Checked is 2 and not 1, so any value
            // other than zero counts as on.
            QCOMPARE(stored.toInt() != 0, check.byDefault.toBool());
        } else if (auto* unit = qobject_cast<SpinBoxWithUnit*>(widget)) {
            QCOMPARE(stored.toDouble(), check.byDefault.toDouble());
            QCOMPARE(unit->decimals(), 0);
        } else if (check.byDefault.typeId() == QMetaType::QString) {
            QCOMPARE(stored.toString(), check.byDefault.toString());
        } else {
            // Fractions such as 0.1 and 0.7 have no exact binary form and may differ in the last
            // digits after passing through the store, hence a tolerance in place of equality.
            QVERIFY2(std::abs(stored.toDouble() - check.byDefault.toDouble()) < 1e-12, check.key);
        }
        // NaN is unequal to everything, itself included, so a comparison with == would never find
        // the mark.
        if (std::isnan(check.minimum))
            continue;
        if (auto* box = qobject_cast<QSpinBox*>(widget)) {
            QCOMPARE(double(box->minimum()), check.minimum);
            // An integer box holds its limits as int; they are widened to double to match the
            // table.
            QCOMPARE(double(box->maximum()), check.maximum);
        } else if (auto* unit = qobject_cast<SpinBoxWithUnit*>(widget)) {
            // The table gives the minimum in the base unit while the box counts in its own, so the
            // limit is converted before the comparison.
            QCOMPARE(unit->minimum(), unit->getUnit()->getUnitValue(check.minimum));
            // The table says infinity here. A box may stand for it with a very large finite limit,
            // so anything above 1e12 is accepted too.
            QVERIFY(std::isinf(unit->maximum()) || unit->maximum() > 1e12);
        } else if (auto* box = qobject_cast<QDoubleSpinBox*>(widget)) {
            QCOMPARE(box->minimum(), check.minimum);
            QCOMPARE(box->maximum(), check.maximum);
        }
    }
    // A changed value reaches the store under its key.
    settings->spinBox_settings_autorangePadding->setValue(7);
    QCOMPARE(theSettings.value(QStringLiteral("UserSetting/spinBox_settings_autorangePadding")).toInt(), 7);
    QCOMPARE(ChannelSetup::autorangePaddingPercent(), 7.0);
    // Back to the default, since the window and the store are shared with the tests that follow.
    settings->spinBox_settings_autorangePadding->setValue(2);
}

void TestSettingsTab::visibilityRules()
{
    // Tells whether a form row is shown, looking at both the field and its label. isHidden() is
    // used because isVisible() is also false for each widget on a page that is not the current
    // one. The field must sit directly in a parent laid out by a QFormLayout.
    auto visible = [](QWidget* field) {
        auto* form = qobject_cast<QFormLayout*>(field->parentWidget()->layout());
        int row = -1;
        QFormLayout::ItemRole role;
        form->getWidgetPosition(field, &row, &role);
        // A row may have no label item, or one that holds no widget. The label then stays null and
        // the field alone decides.
        QWidget* label = form->itemAt(row, QFormLayout::LabelRole) ? form->itemAt(row, QFormLayout::LabelRole)->widget()
                                                                    : nullptr;
        return !field->isHidden() && (!label || !label->isHidden());
    };
    // Unchecked first, so the starting state is known whatever an earlier test left, then on and
    // off again to see the row follow the box.
    settings->checkBox_settings_automaticallyExportRunDataToCSV->setChecked(false);
    QVERIFY(!visible(settings->doubleSpinBox_settings_csvExportSamplingValue));
    settings->checkBox_settings_automaticallyExportRunDataToCSV->setChecked(true);
    QVERIFY(visible(settings->doubleSpinBox_settings_csvExportSamplingValue));
    settings->checkBox_settings_automaticallyExportRunDataToCSV->setChecked(false);

    settings->checkBox_settings_checkForUpdates->setChecked(false);
    QVERIFY(!visible(settings->checkBox_settings_useExperimentalUpdates));
    QVERIFY(!visible(settings->pushButton_settings_checkForUpdatesNow));
    // Leaves the box in its default state, with the dependent rows shown.
    settings->checkBox_settings_checkForUpdates->setChecked(true);
    QVERIFY(visible(settings->checkBox_settings_useExperimentalUpdates));
    QVERIFY(visible(settings->pushButton_settings_checkForUpdatesNow));
}

void TestSettingsTab::languageCodes()
{
    QTemporaryDir user;
    // Two translations that must be offered, followed by a name that is no .qm file and one that
    // lacks the "zembo_" prefix.
    for (const char* name : {"zembo_fr.qm", "zembo_de.qm", "zembo_template.ts", "notes.QM"}) {
        QFile file(user.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QStringList codes = Settings::languageCodes(user.path(), QStringLiteral(":/translations/"));
    // English comes first although the user folder holds no file for it.
    QCOMPARE(codes.first(), QStringLiteral("en"));
    // French must be offered once, even when both folders have a file for it.
    QCOMPARE(codes.count(QStringLiteral("fr")), 1);
    QVERIFY(codes.contains(QStringLiteral("de")));
    // The user folder holds no Hungarian file, so this entry can come only from the built-in
    // translations.
    QVERIFY(codes.contains(QStringLiteral("hu")));
    QVERIFY(!codes.contains(QStringLiteral("template")));
    // A set drops repeated entries, so equal sizes mean that the list holds no code twice.
    QCOMPARE(codes.size(), QSet<QString>(codes.begin(), codes.end()).size());
    // The page offers what the program's folders hold.
    QCOMPARE(settings->comboBox_settings_language->itemText(0), QStringLiteral("en"));
}

void TestSettingsTab::fanScript()
{
    // The file is looked for below SystemRoot, while the commands checked further down name the
    // plain /etc path.
    const QString script = SystemRoot::filePath(QStringLiteral("/etc/init.d/dyno_fan_on.sh"));
    // With no script in place, checking the box has to install one. The runner is cleared as well,
    // so that the commands counted below come from this step alone.
    QFile::remove(script);
    runner.clear();
    settings->checkBox_settings_fanAlwaysOn->setChecked(true);
    const QList<QStringList> arguments = runner.argumentLists();
    QCOMPARE(runner.commandLines().size(), 2);
    // The source path between the two ends changes from run to run, so only the beginning and the
    // end of the command are compared.
    QVERIFY(runner.commandLines().at(0).startsWith(QLatin1String("sudo install -m 0755 ")));
    QVERIFY(runner.commandLines().at(0).endsWith(QLatin1String(" /etc/init.d/dyno_fan_on.sh")));
    // Written in a private folder, never in a fixed shared path.
    QVERIFY(!arguments.at(0).at(2).startsWith(QLatin1String("/tmp/dyno_fan_on.sh")));
    QCOMPARE(runner.commandLines().at(1), QStringLiteral("sudo update-rc.d dyno_fan_on.sh defaults"));
    QVERIFY(theRPIGPIO.fanStaysOnAtExit);
    QCOMPARE(theSettings.value(QStringLiteral("UserSetting/checkBox_settings_fanAlwaysOn")).toInt(), int(Qt::Checked));

    // In place already: nothing to run.
    QDir().mkpath(QFileInfo(script).absolutePath());
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(Settings::fanScriptText());
    file.close();
    runner.clear();
    // The box is already checked, and setChecked(true) would send no signal, so the slot is called
    // directly.
    settings->slot_updateFanConfiguration(Qt::Checked);
    QVERIFY(runner.commandLines().isEmpty());

    settings->checkBox_settings_fanAlwaysOn->setChecked(false);
    // The links made by update-rc.d are removed before the script they point to, and the exact
    // list also shows that nothing else was run.
    QCOMPARE(runner.commandLines(), QStringList({QStringLiteral("sudo update-rc.d dyno_fan_on.sh remove"),
                                                 QStringLiteral("sudo rm -f /etc/init.d/dyno_fan_on.sh")}));
    QVERIFY(!theRPIGPIO.fanStaysOnAtExit);
    QVERIFY(Settings::fanScriptText().startsWith("#!/bin/bash\n### BEGIN INIT INFO\n# Provides: dyno_fan_on.sh\n"));
    QVERIFY(Settings::fanScriptText().endsWith("### END INIT INFO\npinctrl set 26 pu dh\n"));
}

void TestSettingsTab::autostartEntry()
{
    const QString path = QDir::homePath() + QStringLiteral("/.config/autostart/zembo.desktop");
    QCOMPARE(Settings::autostartEntryPath(), path);
    // What the desktop starts for the entry, as GLib reads it: the key file's
    // string rules, then the field codes and the quoting of the Exec line.
    const auto started = [&path]() -> QString {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sys, gi\n"
                                     "gi.require_version('GLib', '2.0')\n"
                                     "from gi.repository import GLib\n"
                                     "k = GLib.KeyFile()\n"
                                     "k.load_from_file(sys.argv[1], GLib.KeyFileFlags.NONE)\n"
                                     "line = k.get_string('Desktop Entry', 'Exec').replace('%%', '%')\n"
                                     "ok, argv = GLib.shell_parse_argv(line)\n"
                                     "sys.stdout.buffer.write(('\\n'.join(argv)).encode())\n"),
                      path});
        // waitForFinished also returns false when Python could not be started or took longer than
        // 20 seconds.
        if (!python.waitForFinished(20000) || python.exitCode() != 0)
            return QStringLiteral("python: ") + QString::fromUtf8(python.readAllStandardError());
        return QString::fromUtf8(python.readAllStandardOutput());
    };
    // A missing entry reads as an empty text.
    const auto text = [&path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // Returns nothing because QVERIFY leaves its function with a plain return.
    const auto writeEntry = [&path](const QByteArray& bytes) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // Cleared once here, so the check at the end of the test covers each step in between.
    runner.clear();
    // With no downloaded program recorded, the entry has to name the running program itself.
    theSettings.remove(QStringLiteral("update/downloadedProgram"));
    // A file put on the desktop by anyone is never what starts.
    const QString desktop = QDir::homePath() + QStringLiteral("/Desktop");
    QVERIFY(QDir().mkpath(desktop));
    QFile::remove(path);
    {
        // Its version number is higher than that of any other file here, so a search for the
        // newest program on the desktop would pick it.
        QFile planted(desktop + QStringLiteral("/Zembo_D12_99.0.0"));
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.write("#!/bin/sh\n");
    }
    settings->checkBox_settings_startDynoWithSystem->setChecked(true);
    QCOMPARE(started(), QCoreApplication::applicationFilePath());
    QVERIFY(!text().contains("Zembo_*"));

    // The entry of earlier versions ("the newest Zembo_* on the desktop") is replaced.
    writeEntry(QByteArray("[Desktop Entry]\nType=Application\nExec=sh -c \"$(ls -t ") + QDir::homePath().toUtf8()
               + "/Desktop/Zembo_* | head -n 1)\"\nX-GNOME-Autostart-enabled=true\n");
    // The box has stayed checked, so the slot is called directly here and below to have the entry
    // looked at again.
    settings->slot_updateAutostartConfiguration(Qt::Checked);
    QCOMPARE(started(), QCoreApplication::applicationFilePath());

    // The file the updater recorded, whatever its path holds, and only while it is there.
    const QString odd = desktop + QStringLiteral("/new dir \"$HOME\" `x` 100% \\ 'q'");
    QVERIFY(QDir().mkpath(odd));
    const QString program = odd + QStringLiteral("/Zembo_D12_6.29.0");
    {
        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    theSettings.setValue(QStringLiteral("update/downloadedProgram"), program);
    settings->slot_updateAutostartConfiguration(Qt::Checked);
    QCOMPARE(started(), program);
    // The recorded path stays in the store while its file goes, so the next update has to notice
    // the missing file and fall back to the running program.
    QVERIFY(QFile::remove(program));
    settings->slot_updateAutostartConfiguration(Qt::Checked);
    QCOMPARE(started(), QCoreApplication::applicationFilePath());
    // A key file value ends at the line break, so such a path cannot be written; the empty text
    // stands for no entry.
    QVERIFY(Settings::autostartEntryText(QStringLiteral("/a\nb")).isEmpty());

    // An entry of someone else's is left as it is.
    writeEntry("mine\n");
    settings->slot_updateAutostartConfiguration(Qt::Checked);
    QCOMPARE(text(), QByteArray("mine\n"));
    settings->checkBox_settings_startDynoWithSystem->setChecked(false);
    QVERIFY(!QFile::exists(path));
    // No shell is ever asked.
    QVERIFY(runner.commandLines().isEmpty());
    // The record and the desktop folder are removed, so that later tests do not meet them.
    theSettings.remove(QStringLiteral("update/downloadedProgram"));
    QDir(desktop).removeRecursively();
}

void TestSettingsTab::unitsSwitchEveryField()
{
    const Unit* kmh = theUnits.getUnitByQuantityAndName(Quantity::Speed, QStringLiteral("km/h"));
    QVERIFY(kmh);
    // The quantity is chosen first, since the unit has to be one that belongs to it.
    settings->comboBox_settings_unitsQuantity->setQuantity(Quantity::Speed);
    settings->comboBox_settings_unitsUnit->setUnit(kmh);
    // Set up before the update, so that it counts the save requests caused by this one call.
    QSignalSpy saves(theRunListModel, &CustomSqlTableModel::signal_requestModelConfigurationSave);
    settings->slot_updateUnits();
    int speedFields = 0;
    for (CustomSqlTableModel* model : {static_cast<CustomSqlTableModel*>(theProjectListModel),
                                       static_cast<CustomSqlTableModel*>(theRunListModel)}) {
        for (const TableModelFieldDescriptor* d : std::as_const(model->fieldDescriptors)) {
            // The descriptor list may hold null entries, which are passed over.
            if (d && d->quantity == Quantity::Speed) {
                QCOMPARE(d->unit, kmh);
                ++speedFields;
            }
        }
    }
    // If no model had a speed field, the loop above would pass without comparing anything.
    QVERIFY(speedFields > 0);
    // One request for the whole update, however many fields changed their unit.
    QCOMPARE(saves.size(), 1);
    int setups = 0;
    for (const ChannelSetup* setup : theVectorChannelSetupModel.getChannelsSetupsList()) {
        if (setup->quantity == Quantity::Speed) {
            QCOMPARE(setup->unit, kmh);
            ++setups;
        }
    }
    // Guards the loop over the channel setups in the same way: at least one speed channel must
    // have been compared.
    QVERIFY(setups > 0);
}

void TestSettingsTab::protectedRowIsLocked()
{
    auto* label = new QLabel(QStringLiteral("Test widget"));
    auto* visible = new QCheckBox;
    auto* isProtected = new QCheckBox;
    // The last argument is a prefix: the row names its boxes by adding to it, which gives
    // "testRow_visible" for the first one.
    settings->addRunWidgetSetupRow(label, visible, isProtected, QStringLiteral("testRow_"));
    QCOMPARE(visible->objectName(), QStringLiteral("testRow_visible"));
    QVERIFY(visible->isChecked());
    // Protecting the row disables its visibility box even while access is unlocked.
    isProtected->setChecked(true);
    QVERIFY(!visible->isEnabled());
    isProtected->setChecked(false);
    QVERIFY(visible->isEnabled());
    // The protection box itself follows the lock, since otherwise a locked operator could lift the
    // protection and then change the visibility.
    theACM.lock();
    QVERIFY(!isProtected->isEnabled());
    theACM.unlock();
    QVERIFY(isProtected->isEnabled());
}

// A fresh program's watermark lies faintly behind the graphs: the curves and
// their labels drawn over it stay readable (a dark, opaque logo hid them).
void TestSettingsTab::stockWatermarkIsFaint()
{
    AnalysisHooks& hooks = AnalysisHooks::instance();
    QVERIFY(hooks.brandingPixmap);
    // The picture is prepared in the event loop, so it is polled for and not expected at once.
    QTRY_VERIFY(!hooks.brandingPixmap().isNull());
    const QImage image = hooks.brandingPixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    // Starts at white and takes the lowest red, green or blue value found. Pixels less than half
    // opaque are left out, as their colour hardly shows on the graph.
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() >= 128)
                darkest = std::min({darkest, c.red(), c.green(), c.blue()});
        }
    }
    // Black of the logo comes out at least four fifths of the way to white.
    QVERIFY2(darkest >= 204, qPrintable(QString::number(darkest)));
}

void TestSettingsTab::watermarkOpacityAndCoalescing()
{
    WatermarkWidget* page = settings->watermarkWidget;
    BrandingImagePreview* preview = page->imageLabel_settings_brandingImage;
    QTemporaryDir folder;
    // Pure red makes the fading easy to check: red is at 255 and cannot rise, while green starts
    // at 0 and shows the whole shift.
    QImage red(40, 20, QImage::Format_ARGB32);
    red.fill(QColor(255, 0, 0));
    const QString path = folder.filePath(QStringLiteral("logo.png"));
    QVERIFY(red.save(path));
    preview->setImage(path);
    QCOMPARE(theSettings.value(QStringLiteral("UserSetting/imageLabel_settings_brandingImage")).toString(), path);

    QSignalSpy pixmaps(preview, &BrandingImagePreview::signal_pixmapChanged);
    QSignalSpy userGraph(page, &WatermarkWidget::signal_userGraphWatermarkChanged);
    // The analysis graphs subscribe through their hooks, for their lifetime.
    AnalysisHooks& hooks = AnalysisHooks::instance();
    QVERIFY(hooks.brandingChanged && hooks.brandingPixmap && hooks.watermarkAllPlots);
    QList<EnhancedPixmap> graphSaw;
    auto* graph = new QObject;
    // The first argument is the object whose lifetime bounds the subscription; it stands in for a
    // graph here.
    hooks.brandingChanged(graph, [&graphSaw](const EnhancedPixmap& p) { graphSaw.append(p); });
    // Four changes without returning to the event loop must be gathered into one new pixmap. The
    // second count after processEvents would catch a late extra one.
    page->horizontalSlider_branding_scale->setValue(80);
    page->horizontalSlider_branding_horizontalPosition->setValue(20);
    page->horizontalSlider_branding_verticalPosition->setValue(70);
    page->horizontalSlider_branding_opacity->setValue(128);
    QTRY_COMPARE(pixmaps.size(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(pixmaps.size(), 1);
    const EnhancedPixmap prepared = pixmaps.first().first().value<EnhancedPixmap>();
    QCOMPARE(prepared.scale, 80);
    QCOMPARE(prepared.xPosition, 20);
    QCOMPARE(prepared.yPosition, 70);
    // Opacity 128 moves each channel 127/255 of the way towards white.
    const QColor pixel = prepared.toImage().pixelColor(10, 10);
    // Green starts at 0 and gains 255 * 127 / 255 = 127, and one step either way is allowed for
    // rounding.
    QVERIFY2(std::abs(pixel.green() - 127) <= 1 && pixel.red() == 255,
             qPrintable(QStringLiteral("%1 %2 %3").arg(pixel.red()).arg(pixel.green()).arg(pixel.blue())));
    QCOMPARE(graphSaw.size(), 1);
    QCOMPARE(hooks.brandingPixmap().toImage(), prepared.toImage());
    delete graph;
    // The user graph gets it only while the scope box is checked.
    QVERIFY(userGraph.first().first().value<EnhancedPixmap>().isNull());
    QVERIFY(!hooks.watermarkAllPlots());
    page->checkBox_branding_applyWatermarkToAllPlots->setChecked(true);
    QVERIFY(hooks.watermarkAllPlots());
    // The second signal comes from checking the box, now with the picture in it.
    QTRY_COMPARE(userGraph.size(), 2);
    QVERIFY(!userGraph.last().first().value<EnhancedPixmap>().isNull());
    page->checkBox_branding_applyWatermarkToAllPlots->setChecked(false);
    page->horizontalSlider_branding_opacity->setValue(255);
    // The count so far is one pixmap for the sliders and one for checking the box. Unchecking it
    // and moving the opacity happen in one go and are gathered into the third.
    QTRY_COMPARE(pixmaps.size(), 3);
    // At full opacity the shift towards white is 0, so the red must come back exactly and needs no
    // tolerance.
    QCOMPARE(pixmaps.last().first().value<EnhancedPixmap>().toImage().pixelColor(10, 10), QColor(255, 0, 0));

    // "Restore default": the built-in image when no branding.png was placed.
    preview->setImage(QString());
    page->slot_loadDefaultImage();
    QCOMPARE(preview->imagePath(), QStringLiteral(":/resources/branding/kolvo_dyno.png"));
    QVERIFY(!preview->image.isNull());
}

void TestSettingsTab::watermarkUnreadableFile()
{
    BrandingImagePreview* preview = settings->watermarkWidget->imageLabel_settings_brandingImage;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("broken.png"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    // Dialogs of earlier tests are dropped, so the count of one below belongs to this file alone.
    answerer->shown.clear();
    preview->setImage(path);
    QCOMPARE(answerer->shown.size(), 1);
    QVERIFY(answerer->shown.first().text.contains(QDir::toNativeSeparators(path)));
    QVERIFY(answerer->shown.first().text.startsWith(QStringLiteral("imageLabel_settings_brandingImage: cannot load ")));
    // The refused path is kept neither in the preview nor in the store, where it would be read
    // again at the next start.
    QVERIFY(preview->imagePath().isEmpty());
    QCOMPARE(theSettings.value(QStringLiteral("UserSetting/imageLabel_settings_brandingImage")).toString(), QString());
}

void TestSettingsTab::runsFolderListedAsQDirListsIt()
{
    // Names in both cases, a hidden file, a folder and a dangling link named
    // like runs, and files of other kinds: the clean-up lists what QDir's
    // own "*.h5" listing of the folder gives, in its order.
    QDir runs = theSettings.runsDir;
    // Runs left by earlier tests would otherwise mix into the listing.
    for (const QString& name : RunListModel::listRunsFolder())
        runs.remove(name);
    for (const char* name : {"b.h5", "A.h5", "c.H5", "a1.h5", "Z.h5", "_x.h5", ".hidden.h5", "notes.txt", "x.h5.bak",
                             "\xc3\xa9t\xc3\xa9.h5", "~tilde.h5"}) {
        QFile file(runs.filePath(QString::fromUtf8(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(runs.mkdir(QStringLiteral("folder.h5")));
    QVERIFY(QFile::link(runs.filePath(QStringLiteral("missing")), runs.filePath(QStringLiteral("dangling.h5"))));
    // A fresh QDir with just the name filter set, so its other filters and its sorting are Qt's
    // defaults, which the listing under test has to match.
    QDir reference(runs.path());
    reference.setNameFilters({QStringLiteral("*.h5")});
    const QStringList listed = RunListModel::listRunsFolder();
    QCOMPARE(listed, reference.entryList());
    // Two results stated outright, so the test does not rest on the reference alone: the ending is
    // matched in either case, and hidden files are left out.
    QVERIFY(listed.contains(QStringLiteral("c.H5")) && !listed.contains(QStringLiteral(".hidden.h5")));
    // Hidden and System are needed to find the hidden file and the dangling link, which a plain
    // listing leaves out. The folder needs rmdir because remove() deletes files only.
    for (const QString& name : runs.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        QVERIFY(name == QLatin1String("folder.h5") ? runs.rmdir(name) : runs.remove(name));
}

void TestSettingsTab::diskCleanup()
{
    // Runs: short and slow (two conditions), long, never analysed, and one file
    // no row names.
    QSqlDatabase db = theRunListModel->database();
    // Writes a 1024 byte file and its row. A run counts as never analysed when its selection start
    // and end are NULL, which is what an empty QVariant binds. The rows go in by SQL behind the
    // model's back, hence the select() after the last one.
    auto addRun = [&](const QString& name, double length, double road, bool analysed) {
        QFile file(theSettings.runsDir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1024, 'x'));
        file.close();
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO runs2 (projectId, filename, runLength, peakRoadSpeed, "
                                      "peakEngineSpeed, selectionStart, selectionEnd) VALUES (1, ?, ?, ?, 500, ?, ?)"));
        insert.addBindValue(theSettings.runsDir.filePath(name));
        insert.addBindValue(length);
        insert.addBindValue(road);
        insert.addBindValue(analysed ? QVariant(1.0) : QVariant());
        insert.addBindValue(analysed ? QVariant(2.0) : QVariant());
        QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
    };
    for (const QString& name : RunListModel::listRunsFolder())
        theSettings.runsDir.remove(name);
    QSqlQuery(db).exec(QStringLiteral("DELETE FROM runs2"));
    addRun(QStringLiteral("short_slow.h5"), 1, 1, true);
    addRun(QStringLiteral("long.h5"), 400, 30, true);
    addRun(QStringLiteral("fine.h5"), 60, 30, false);
    QFile orphan(theSettings.runsDir.filePath(QStringLiteral("orphan.h5")));
    QVERIFY(orphan.open(QIODevice::WriteOnly));
    orphan.close();
    theRunListModel->select();

    QStringList questions;
    // Stays -1 if the tool's dialog never came up, becomes the number of the step that failed, and
    // ends at 0 when all steps passed.
    int failedStep = -1;
    // The responder must return a dialog result, so QVERIFY cannot be used in it. A failed step is
    // noted and the dialog closed, and the test compares the number afterwards.
    auto fail = [&](int step) {
        failedStep = step;
        return int(QDialog::Rejected);
    };
    // Called for the tool and again, while a click on Clean is still being handled, for the
    // question that click opens. Whatever is not the tool is treated as such a question.
    answerer->respond = [&](QDialog* dialog) {
        auto* tool = qobject_cast<DiskCleanupTool*>(dialog);
        if (!tool) {
            if (auto* box = qobject_cast<QMessageBox*>(dialog))
                questions.append(box->text());
            // The text is appended before the count is read, so the first question is answered No
            // and later ones Yes.
            return int(questions.size() == 1 ? QMessageBox::No : QMessageBox::Yes);
        }
        // Nothing to clean before a scan.
        if (tool->cleanButton->isEnabled())
            return fail(1);
        tool->minLength->checkBox->setChecked(true);
        tool->minRoadSpeed->checkBox->setChecked(true);
        tool->scanButton->click();
        // Only short_slow.h5, with length 1, is too short by default, and its 1024 bytes are shown
        // as 0 MB.
        if (tool->minLength->label->text() != QStringLiteral("File count: 1 ( 0 MB )"))
            return fail(2);
        // The same file is also too slow, so both conditions find it, yet the summary counts it
        // once.
        if (!tool->summary->text().contains(QStringLiteral("Files to remove: 1 ( 0 MB )")))
            return fail(3);
        // Changing a value forgets that condition's files until the next scan.
        tool->minLength->spinBox->setValueSI(5);
        if (tool->minLength->label->text() != QStringLiteral("File count: ?? ( ?? MB )"))
            return fail(4);
        tool->maxLength->checkBox->setChecked(true);
        tool->neverAnalyzed->checkBox->setChecked(true);
        tool->notInDatabase->checkBox->setChecked(true);
        tool->scanButton->click();
        // One file per reason: short_slow.h5 is below the new limit of 5 and also slow, long.h5
        // exceeds the maximum length, fine.h5 has no selection, and orphan.h5 has no row.
        if (tool->finalFileList.size() != 4)
            return fail(5);
        tool->cleanButton->click(); // answered No: lists kept
        if (tool->finalFileList.size() != 4 || !tool->cleanButton->isEnabled())
            return fail(6);
        tool->cleanButton->click(); // Yes
        if (!tool->finalFileList.isEmpty() || tool->cleanButton->isEnabled())
            return fail(7);
        failedStep = 0;
        return int(QDialog::Accepted);
    };
    // The tool's constructor runs its dialog to the end, so the responder has finished when the
    // block below closes.
    answerer->shown.clear();
    { DiskCleanupTool tool(nullptr); }
    QCOMPARE(failedStep, 0);
    // The responder refers to local variables of this test and must not be called once they are
    // gone.
    answerer->respond = nullptr;
    QCOMPARE(questions.size(), 2);
    // The question, too, names the file that met two conditions just once.
    QCOMPARE(questions.first().count(QStringLiteral("short_slow.h5")), 1);
    QCOMPARE(RunListModel::listRunsFolder(), QStringList());
    QSqlQuery left(db);
    QVERIFY(left.exec(QStringLiteral("SELECT count(*) FROM runs2")));
    QVERIFY(left.next());
    // Cleaning removes the rows together with the files, so the table is as empty as the folder.
    QCOMPARE(left.value(0).toInt(), 0);
}

// The tool may have been open before a run started (it stays open): the
// run's file has no row until STOP, so it is an orphan to every scan of the
// runs folder. It is never listed, and a Clean never deletes it. Nor is the
// file another program on the same runs folder records (its writer's lock).
void TestSettingsTab::diskCleanupLeavesTheRunBeingWritten()
{
    QVERIFY(theRunController);
    QSqlDatabase db = theRunListModel->database();
    for (const QString& name : RunListModel::listRunsFolder())
        theSettings.runsDir.remove(name);
    QSqlQuery(db).exec(QStringLiteral("DELETE FROM runs2"));
    QFile orphan(theSettings.runsDir.filePath(QStringLiteral("orphan.h5")));
    QVERIFY(orphan.open(QIODevice::WriteOnly));
    orphan.close();
    theRunListModel->select();
    // A run is recorded for the active project, so one is added and activated if earlier tests
    // left none.
    if (theProjectListModel->activeProjectId < 0) {
        QSqlQuery insert(theProjectListModel->database());
        QVERIFY(insert.exec(
            QStringLiteral("insert into projects2 (vehicleId, projectName) values ('KR 4711', 'Focus ST')")));
        const int id = insert.lastInsertId().toInt();
        theProjectListModel->select();
        theProjectListModel->slot_setActiveProjectByRow(theProjectListModel->rowFromProjectId(id));
    }
    const QString elsewhere = theSettings.runsDir.filePath(QStringLiteral("2026-01-01_00-00-00.h5"));
    RunFileLock otherProgram;
    int lockError = 0;
    // Creates the file and takes the writer's lock on it, as another program recording into the
    // same folder would.
    QVERIFY(otherProgram.create(elsewhere, &lockError));
    theUI->tabWidget_main->setCurrentIndex(MainTab_run);
    const RunController::Outcome started = theRunController->start();
    QVERIFY2(started.done, qPrintable(started.refusal));
    const QString live = theRunController->fileInUse();
    QVERIFY(!live.isEmpty());
    const QString liveName = QFileInfo(live).fileName();
    // The recorded file does show up in the plain folder listing, so its absence from the tool's
    // lists below is the tool's own doing.
    QVERIFY(RunListModel::listRunsFolder().contains(liveName));

    QStringList questions;
    QStringList listedLive;
    int failedStep = -1;
    answerer->respond = [&](QDialog* dialog) {
        auto* tool = qobject_cast<DiskCleanupTool*>(dialog);
        if (!tool) {
            if (auto* box = qobject_cast<QMessageBox*>(dialog))
                questions.append(box->text());
            return int(QMessageBox::Yes);
        }
        const QList<DiskCleanupOption*> options{tool->minLength,      tool->maxLength,     tool->minRoadSpeed,
                                                tool->minEngineSpeed, tool->neverAnalyzed, tool->notInDatabase};
        // All six conditions are switched on, so that the two files in use are shielded from each
        // of them and not just from the search for files without a row.
        for (DiskCleanupOption* option : options)
            option->checkBox->setChecked(true);
        tool->scanButton->click();
        // Collects the labels of the conditions that listed the live file, so a failure names the
        // ones at fault.
        for (DiskCleanupOption* option : options)
            if (option->files().contains(liveName))
                listedLive.append(option->label->text());
        // The exact comparison also rules out the file locked by the other program.
        if (tool->finalFileList != QStringList{QStringLiteral("orphan.h5")}) {
            failedStep = 1;
            return int(QDialog::Rejected);
        }
        tool->cleanButton->click();
        failedStep = 0;
        return int(QDialog::Accepted);
    };
    { DiskCleanupTool tool(nullptr); }
    answerer->respond = nullptr;
    QVERIFY2(listedLive.isEmpty(), qPrintable(QStringLiteral("listed by: ") + listedLive.join(QLatin1Char(' '))));
    QCOMPARE(failedStep, 0);
    QCOMPARE(questions.size(), 1);
    QVERIFY(!questions.first().contains(liveName));
    QVERIFY(QFile::exists(live));
    QVERIFY(QFile::exists(elsewhere));
    QVERIFY(!QFile::exists(theSettings.runsDir.filePath(QStringLiteral("orphan.h5"))));
    // The lock is given up before its file is removed.
    otherProgram.release();
    QVERIFY(QFile::remove(elsewhere));

    // The run goes on to its stop and is stored whole.
    QTest::qWait(300);
    const RunController::Outcome stopped = theRunController->stop();
    QVERIFY2(stopped.done, qPrintable(stopped.refusal));
    // stop() returns before the run is stored, so the file and its row are looked at once the
    // controller is idle again.
    QTRY_VERIFY_WITH_TIMEOUT(theRunController->state() == RunController::State::idle, 20000);
    QVERIFY(QFile::exists(live));
    QSqlQuery row(db);
    // The table was emptied at the start, so the one row read here belongs to this run.
    QVERIFY(row.exec(QStringLiteral("SELECT filename FROM runs2")));
    QVERIFY(row.next());
    QCOMPARE(QFileInfo(row.value(0).toString()).fileName(), liveName);
}

// The database page's buttons: each tool asks, works, and its button tells
// what it came to once, after the work: a file the system refuses to remove
// (a folder under a run file's name, as on a read-only medium) is named, not
// passed over as deleted.
void TestSettingsTab::databaseToolsTellTheirOutcomeOnce()
{
    QSqlDatabase db = theRunListModel->database();
    for (const QString& name : RunListModel::listRunsFolder())
        theSettings.runsDir.remove(name);
    QSqlQuery(db).exec(QStringLiteral("DELETE FROM runs2"));
    theRunListModel->select();
    QFile stray(theSettings.runsDir.filePath(QStringLiteral("stray.h5")));
    QVERIFY(stray.open(QIODevice::WriteOnly));
    stray.close();
    // The folder inside keeps stuck.h5 from being deleted even by a call that removes empty
    // folders. Its name makes it look like a run without a row.
    QVERIFY(theSettings.runsDir.mkpath(QStringLiteral("stuck.h5/inside")));
    // Removes the folder on a failed check too, as later tests and listings would trip over it.
    const auto cleanUp = qScopeGuard([] { QDir(theSettings.runsDir.filePath(QStringLiteral("stuck.h5"))).removeRecursively(); });

    // Finds a tool by the text on its button and returns null if there is none, which the loop
    // below reports with the text it looked for.
    const auto button = [this](const QString& text) -> QPushButton* {
        for (QPushButton* candidate : settings->findChildren<QPushButton*>())
            if (candidate->text() == text)
                return candidate;
        return nullptr;
    };
    // One tool: its button text, the titles of all dialogs it opens in their order, and the text
    // of the last one.
    const struct {
        const char* button;
        QStringList titles;
        QString told;
    } cases[] = {
        {"Remove run data files without database entries",
         {QStringLiteral("Delete?"), QStringLiteral("Error")},
         QStringLiteral("These files could not be deleted:\n\nstuck.h5")},
        {"Remove run entries with missing data files",
         {QStringLiteral("Info")},
         QStringLiteral("There are no run entries with missing files.")},
        // The Maintenance page's: its question, then the profile the button
        // shows (no run passed over, so nothing is told between).
        {"Calculate usage profile",
         {QStringLiteral("Calculate usage profile"), QStringLiteral("Dyno Usage Profile")},
         QString()},
    };
    answerer->respond = [](QDialog*) { return int(QMessageBox::Yes); };
    for (const auto& c : cases) {
        QPushButton* tool = button(QString::fromLatin1(c.button));
        QVERIFY2(tool, c.button);
        answerer->shown.clear();
        // The click returns after the tool's dialogs have been answered, so the record is complete
        // on the next line.
        tool->click();
        QStringList titles;
        for (const RecordingAnswerer::Shown& shown : answerer->shown)
            titles.append(shown.title);
        // Comparing the whole list shows both that the outcome is told and that it is told once: a
        // second message would add a title.
        QCOMPARE(titles, c.titles);
        QCOMPARE(answerer->shown.last().text, c.told);
    }
    answerer->respond = nullptr;
    QVERIFY(!QFile::exists(theSettings.runsDir.filePath(QStringLiteral("stray.h5"))));
    QVERIFY(QFileInfo::exists(theSettings.runsDir.filePath(QStringLiteral("stuck.h5"))));
}

// Creates a QApplication, which the widgets need. The generated main reaches the slots through the
// class's meta-object, so a slot may be defined below it.
QTEST_MAIN(TestSettingsTab)
// The run range dialog's "Automatic selection mode" is the SETTINGS tab's
// option: the same items, and a change on either side shows on the other and
// is what the next automatic selection uses.
void TestSettingsTab::displayRangeModeFollowsBothWays()
{
    QComboBox* page = settings->comboBox_settings_defaultDisplayRangeSelectionMode;
    QVERIFY(page);
    // Changed before the dialog exists, so the index found in it further down was taken over on
    // construction and not by a later signal.
    page->setCurrentIndex(1);
    RunRangeDialog dialog(nullptr, nullptr, nullptr);
    QComboBox* mirror = dialog.modeCombo;
    QVERIFY(mirror);
    QStringList items;
    for (int i = 0; i < mirror->count(); ++i)
        items.append(mirror->itemText(i));
    QCOMPARE(items, (QStringList{QStringLiteral("Top speed to local minimum backward"),
                                 QStringLiteral("Top speed to local minimum forward"), QStringLiteral("Whole run")}));
    QCOMPARE(mirror->currentIndex(), 1);
    // From the dialog to the page first, with a look at the store, since that value must change as
    // well. The last step goes the other way and leaves the option at its default of 0.
    mirror->setCurrentIndex(2);
    QCOMPARE(page->currentIndex(), 2);
    QCOMPARE(theSettings.value(QStringLiteral("UserSetting/comboBox_settings_defaultDisplayRangeSelectionMode")).toInt(), 2);
    page->setCurrentIndex(0);
    QCOMPARE(mirror->currentIndex(), 0);
}

#include "tst_settings_tab.moc"
