// The dialogs and tool windows an operator opens, on the board's screen
// without a window manager (run under Xvfb at 1280 × 800, and at 1024 × 600): the print preview
// through the print button's own slot, every test mode of the RUN panel's
// selector, the calculators, calibrations and tools. Each must open inside
// the screen, show a button that closes it, and close with Escape, except the
// test windows: they hand Escape, like every key no editor used, to the main
// window, so a stray key never ends a test that drives the absorber. The
// print preview's Print is reached with Tab and pressed with Ctrl+P, as a
// board without a mouse needs. Dialogs
// that run modally go through the dialog answerer, which checks them while
// they are shown. With ZEMBO_DIALOG_SHOTS set, pictures of the screen with the
// print preview, the ramp test and the roller loss-model wizard go to that folder.
#include "AbstractTestDialog.h"
#include "AdvancedTestRegistry.h"
#include "BinsEditorDialog.h"
#include "CANMonitor.h"
#include "CANopenTool.h"
#include "CalculateLoadCellGain.h"
#include "CalibrateInertiaFallingMass.h"
#include "CalibrateInertiaHardBraking.h"
#include "CalibrateLoadCell.h"
#include "DTCDialog.h"
#include "DialogScreenFit.h"
#include "DiskCleanupTool.h"
#include "DrivetrainInertiaDialog.h"
#include "EngineFactorDialog.h"
#include "FirmwareUpdater.h"
#include "InertiaCalculator.h"
#include "KX4Tool.h"
#include "LossModelEditorDialog.h"
#include "MainUI.h"
#include "MainWindowFixture.h"
#include "OnlineServices.h"
#include "PrintDialog.h"
#include "MidiPlayer.h"
#include "OBDAnalyzer.h"
#include "PasswordDialog.h"
#include "ProjectDeleteDialog.h"
#include "RCPulseWizard.h"
#include "RecordingAnswerer.h"
#include "ReportEditor.h"
#include "RollerLossModelWizard.h"
#include "RotationalMassEquivalentWizard.h"
#include "RunDeleteDialog.h"
#include "SelectionDialog.h"
#include "Settings.h"
#include "SoftwareUpdater.h"
#include "UI.h"
#include "WheelDiameterDialog.h"
#include "WholeControls.h"
#include "lib/DialogAnswerer.h"
#include "lib/Tools.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QKeySequence>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QToolButton>
#include <QScreen>
#include <QTest>

namespace {

QString text(const QRect& r)
{
    return QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

QStringList buttonTexts(const QList<QAbstractButton*>& buttons)
{
    QStringList texts;
    for (const QAbstractButton* button : buttons)
        texts << button->text().remove(QLatin1Char('&'));
    texts.sort();
    return texts;
}

} // namespace

class TestDialogsFit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void printPreview();
    void testModes();
    void calculatorsAndTools();
    void messageBoxes();
    void keyboardBackAndAbort();

private:
    // Shows the window if it is not shown, checks it, closes it with Escape,
    // shows it again and closes it with its close button. Failures are
    // collected with the window's name.
    void walk(QWidget* window, const QString& name, bool escapeCloses = true);
    void shot(const QString& name);

    RecordingAnswerer answerer;
    MainUI* mainWindow = nullptr;
    QRect area;
    QStringList failures;
    QStringList walked;
    QString shotName;
    // How walk() closes the window: its close button, else Escape.
    bool byButton = false;
};

void TestDialogsFit::initTestCase()
{
    MainWindowFixture::prepareProcess();
    mainWindow = MainWindowFixture::createWindow();
    QVERIFY(QTest::qWaitFor([this] { return mainWindow->secondStageDone; }, 60000));
    QVERIFY(QTest::qWaitForWindowExposed(mainWindow));
    area = mainWindow->screen()->availableGeometry();
    // The board's screen (or the smallest), as the test's command makes it.
    QVERIFY2(area.width() <= 1280 && area.height() <= 800, qPrintable(text(area)));
    answerer.respond = [this](QDialog* dialog) {
        walk(dialog, QLatin1String(dialog->metaObject()->className()));
        return int(QDialog::Rejected);
    };
}

void TestDialogsFit::cleanupTestCase()
{
    if (mainWindow)
        MainWindowFixture::destroyWindow(mainWindow);
}

void TestDialogsFit::shot(const QString& name)
{
    const QString folder = qEnvironmentVariable("ZEMBO_DIALOG_SHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QTest::qWait(300);
    QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

void TestDialogsFit::walk(QWidget* window, const QString& name, bool escapeCloses)
{
    walked << name;
    auto fail = [&](const QString& what) {
        failures << name + (byButton ? QStringLiteral(" (button): ") : QStringLiteral(" (Escape): ")) + what;
    };
    QPointer<QWidget> guard(window);
    if (!window->isVisible())
        window->show();
    if (!QTest::qWaitForWindowExposed(window)) {
        fail(QStringLiteral("not shown"));
        return;
    }
    QCoreApplication::processEvents();
    if (!area.contains(window->frameGeometry()))
        fail(QStringLiteral("at %1, outside the screen %2").arg(text(window->frameGeometry()), text(area)));
    if (name == shotName && !byButton)
        shot(name);
    // Every button's text is whole ("Zero Loss Model" lost its end).
    if (!byButton) {
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            if (button->isVisible() && button->window() == window) {
                const QString cut = WholeControls::cutText(button);
                if (!cut.isEmpty())
                    fail(QStringLiteral("\"%1\": %2").arg(button->text(), cut));
            }
        }
    }
    // The preview's own buttons (save as image, the two mails) are on the
    // screen, say what they do and take the keyboard: an operator without a
    // mouse or a window manager mails from here.
    if (auto* print = qobject_cast<PrintDialog*>(window); print && !byButton) {
        const QList<QAbstractButton*> own{print->toolButton_saveImage, print->pushButton_emailCustomer,
                                          print->pushButton_emailYourself};
        for (QAbstractButton* button : own) {
            if (!button) {
                fail(QStringLiteral("a save or mail button is missing"));
                continue;
            }
            const QRect shown(button->mapToGlobal(QPoint(0, 0)), button->size());
            if (!button->isVisible() || !area.contains(shown) || !window->geometry().contains(shown))
                fail(QStringLiteral("\"%1\" not on the screen (%2)").arg(button->text(), text(shown)));
            if (button->text().isEmpty())
                fail(QStringLiteral("a button without words: %1").arg(button->toolTip()));
            if (!(button->focusPolicy() & Qt::TabFocus))
                fail(QStringLiteral("\"%1\" takes no keyboard focus").arg(button->text()));
        }
        // The preview's own tool bar: every button is a Tab stop, and Print
        // has Ctrl+P.
        QAction* printAction = nullptr;
        for (QToolButton* button : window->findChildren<QToolButton*>()) {
            if (!button->isVisible() || !button->defaultAction())
                continue;
            if (!(button->focusPolicy() & Qt::TabFocus))
                fail(QStringLiteral("tool button \"%1\" takes no keyboard focus").arg(button->defaultAction()->text()));
            if (button->defaultAction()->shortcut() == QKeySequence(QKeySequence::Print))
                printAction = button->defaultAction();
        }
        if (!printAction)
            fail(QStringLiteral("no button of the preview prints with %1")
                     .arg(QKeySequence(QKeySequence::Print).toString()));
    }
    // Nobody but the program gives a new window the keyboard here.
    if (!QTest::qWaitFor([&] { return guard && QApplication::activeWindow() == guard; }, 2000))
        fail(QStringLiteral("does not take the keyboard"));
    QPointer<QAbstractButton> close(DialogScreenFit::closeButton(window));
    // A message box closes by its own buttons, and shows only those.
    if (auto* box = qobject_cast<QMessageBox*>(window)) {
        const QStringList own = buttonTexts(box->buttons());
        const QStringList shown = buttonTexts(box->findChildren<QAbstractButton*>());
        if (shown != own || own.isEmpty())
            fail(QStringLiteral("buttons %1 where it asked for %2").arg(shown.join(QLatin1Char(',')),
                                                                       own.join(QLatin1Char(','))));
    }
    if (!close) {
        fail(QStringLiteral("no close button"));
    } else {
        const QRect button(close->mapToGlobal(QPoint(0, 0)), close->size());
        if (!close->isVisible() || !area.contains(button))
            fail(QStringLiteral("close button \"%1\" at %2 not on the screen").arg(close->text(), text(button)));
        // A close box laid over the window must not take a click meant for
        // a control under it.
        if (qobject_cast<QToolButton*>(close.data())) {
            for (const QWidget* child : window->findChildren<QWidget*>()) {
                if (child == close || child->window() != window || !child->isVisible()
                    || child->focusPolicy() == Qt::NoFocus)
                    continue;
                if (QRect(child->mapToGlobal(QPoint(0, 0)), child->size()).intersects(button))
                    fail(QStringLiteral("its close box covers %1 %2")
                             .arg(QLatin1String(child->metaObject()->className()), child->objectName()));
            }
        }
    }
    auto closed = [&] { return QTest::qWaitFor([&] { return !guard || !guard->isVisible(); }, 2000); };

    if (byButton) {
        if (close) {
            QTest::mouseClick(close.data(), Qt::LeftButton);
            if (!closed())
                fail(QStringLiteral("still open after its close button \"%1\"").arg(close ? close->text() : QString()));
        }
    } else {
        // Escape where the keyboard focus is (the window itself when none of
        // its widgets has it).
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus && focus->window() == window ? focus : window, Qt::Key_Escape);
        if (escapeCloses && !closed())
            fail(QStringLiteral("still open after Escape (the keyboard at %1)")
                     .arg(focus ? QLatin1String(focus->metaObject()->className()) + QLatin1Char(' ')
                                      + focus->objectName()
                                : QStringLiteral("none")));
        QCoreApplication::processEvents();
        if (!escapeCloses && (!guard || !guard->isVisible()))
            fail(QStringLiteral("closed by Escape"));
    }
    if (guard && guard->isVisible())
        guard->hide();
}

void TestDialogsFit::printPreview()
{
    // Opened as the print button opens it: shown, then sized to the screen.
    shotName = QStringLiteral("PrintDialog");
    // A mail account, so that the preview offers mailing the report.
    OnlineServices* mail = OnlineServices::instance();
    QVERIFY(mail);
    mail->lineEdit_mail_serverName->setText(QStringLiteral("127.0.0.1"));
    mail->lineEdit_mail_userName->setText(QStringLiteral("dyno@example.org"));
    mail->lineEdit_mail_password->setText(QStringLiteral("secret"));
    QVERIFY(mail->isMailSystemConfigured());
    for (bool button : {false, true}) {
        byButton = button;
        theUI->settings->reportEditor->slot_print();
    }
    QVERIFY2(walked.contains(QStringLiteral("PrintDialog")), qPrintable(walked.join(QLatin1Char(','))));
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
}

void TestDialogsFit::testModes()
{
    shotName = QStringLiteral("test mode 3");
    int modes = 0;
    for (int type = 0; type < 32; ++type) {
        if (!AdvancedTestRegistry::has(type))
            continue;
        ++modes;
        for (bool button : {false, true}) {
            byButton = button;
            QWidget* dialog = AdvancedTestRegistry::create(type, mainWindow);
            QVERIFY(dialog);
            dialog->setObjectName(QStringLiteral("dialogsFitTest%1").arg(type));
            AdvancedTestRegistry::bindPosition(type, dialog);
            // A position stored on a larger screen.
            dialog->move(1700, 950);
            walk(dialog, QStringLiteral("test mode %1").arg(type), false);
            delete dialog;
        }
    }
    QVERIFY2(modes >= 7, qPrintable(QString::number(modes)));
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
}

void TestDialogsFit::calculatorsAndTools()
{
    // A picture of the loss-model wizard, whose buttons lost their text's end.
    shotName = QStringLiteral("RollerLossModelWizard");
    // Each built as its menu entry builds it; modal ones are walked by the
    // answerer while they run, the others here.
    const QList<QPair<QString, std::function<QWidget*()>>> dialogs = {
        {QStringLiteral("InertiaCalculator"), [this] { return new InertiaCalculator(mainWindow, 0); }},
        {QStringLiteral("EngineFactorDialog"), [] { return new EngineFactorDialog(); }},
        {QStringLiteral("WheelDiameterDialog"), [] { return new WheelDiameterDialog(); }},
        {QStringLiteral("DrivetrainInertiaDialog"), [] { return new DrivetrainInertiaDialog(0); }},
        {QStringLiteral("RotationalMassEquivalentWizard"), [this] { return new RotationalMassEquivalentWizard(mainWindow, 0); }},
        {QStringLiteral("LossModelEditorDialog"), [this] { return new LossModelEditorDialog(mainWindow, {10.0, 0.5, 0.01}); }},
        {QStringLiteral("PasswordDialog"), [this] { return new PasswordDialog(mainWindow, QStringLiteral("Password"), QStringLiteral("Enter it")); }},
        {QStringLiteral("BinsEditorDialog"), [this] {
             static QList<double> bins = {0, 1000, 2000, 3000};
             return new BinsEditorDialog(&bins, mainWindow);
         }},
        {QStringLiteral("DTCDialog"), [this] { return new DTCDialog({QStringLiteral("P0100")}, mainWindow); }},
        {QStringLiteral("DiskCleanupTool"), [this] { return new DiskCleanupTool(mainWindow); }},
        {QStringLiteral("CalibrateInertiaHardBraking"), [this] { return new CalibrateInertiaHardBraking(mainWindow, RollerId::Roller0); }},
        {QStringLiteral("CalibrateInertiaFallingMass"), [this] { return new CalibrateInertiaFallingMass(mainWindow, RollerId::Roller0); }},
        {QStringLiteral("CalculateLoadCellGain"), [this] { return new CalculateLoadCellGain(mainWindow, 0); }},
        {QStringLiteral("CalibrateLoadCell"), [this] { return new CalibrateLoadCell(mainWindow, 0); }},
        {QStringLiteral("RollerLossModelWizard"), [this] { return new RollerLossModelWizard(mainWindow, 0); }},
        {QStringLiteral("RCPulseWizard"), [this] { return new RCPulseWizard(mainWindow, 0); }},
        {QStringLiteral("CANMonitor"), [this] { return new CANMonitor(mainWindow); }},
        {QStringLiteral("KX4Tool"), [this] { return new KX4Tool(mainWindow, 0); }},
        {QStringLiteral("CANopenTool"), [this] { return new CANopenTool(mainWindow, 0); }},
        {QStringLiteral("OBDAnalyzer"), [this] { return new OBDAnalyzer(mainWindow, 0); }},
        {QStringLiteral("MidiPlayer"), [this] { return new MidiPlayer(mainWindow); }},
        {QStringLiteral("SoftwareUpdater"), [this] { return new SoftwareUpdater(mainWindow); }},
        {QStringLiteral("FirmwareUpdater"), [this] { return new FirmwareUpdater(mainWindow); }},
        {QStringLiteral("SelectionDialog"), [this] { return new SelectionDialog(mainWindow); }},
        {QStringLiteral("RunDeleteDialog"), [this] { return new RunDeleteDialog(mainWindow); }},
        {QStringLiteral("ProjectDeleteDialog"), [this] { return new ProjectDeleteDialog(mainWindow); }},
    };
    for (const auto& [name, make] : dialogs) {
        for (bool button : {false, true}) {
            byButton = button;
            const qsizetype before = walked.size();
            QPointer<QWidget> dialog(make());
            // Not run modally in its constructor: walked here.
            if (dialog && walked.size() == before)
                walk(dialog, name, !qobject_cast<AbstractTestDialog*>(dialog.data()));
            QVERIFY2(walked.size() > before, qPrintable(name));
            delete dialog.data();
        }
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
}

// The program's error and information boxes (their OK comes with showing)
// and a question with its own two answers.
void TestDialogsFit::messageBoxes()
{
    failures.clear();
    shotName = QStringLiteral("QMessageBox");
    for (bool button : {false, true}) {
        byButton = button;
        Tools::showError(QStringLiteral("The desktop could not be saved."));
        Tools::showInfo(QStringLiteral("Desktop locked"));
        QMessageBox question(QMessageBox::Warning, QStringLiteral("Desktop with command buttons"),
                             QStringLiteral("Use this desktop?"), QMessageBox::Yes | QMessageBox::No, mainWindow);
        DialogAnswerer::exec(&question);
    }
    QCOMPARE(walked.count(QStringLiteral("QMessageBox")), 6);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
}

// Without a window manager the keyboard must come back to a dialog when one
// it opened closes (the print preview after its print dialog: Escape went
// nowhere), and a progress dialog that has Abort gets no second close box.
void TestDialogsFit::keyboardBackAndAbort()
{
    QDialog outer(mainWindow);
    outer.setWindowTitle(QStringLiteral("outer"));
    outer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&outer));
    QVERIFY(QTest::qWaitFor([&] { return QApplication::activeWindow() == &outer; }, 2000));
    {
        QDialog inner(&outer);
        inner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&inner));
        QVERIFY(QTest::qWaitFor([&] { return QApplication::activeWindow() == &inner; }, 2000));
        QTest::keyClick(&inner, Qt::Key_Escape);
        QVERIFY(!inner.isVisible());
    }
    QVERIFY2(QTest::qWaitFor([&] { return QApplication::activeWindow() == &outer; }, 2000),
             QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "no window");
    // Escape as the operator presses it: to the window that has the keyboard.
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    QVERIFY(focus);
    QTest::keyClick(focus, Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&] { return !outer.isVisible(); }, 2000));

    QProgressDialog progress(QStringLiteral("Writing samples..."), QStringLiteral("Abort"), 0, 10, mainWindow);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.show();
    QVERIFY(QTest::qWaitForWindowExposed(&progress));
    QCoreApplication::processEvents();
    QVERIFY(!progress.findChild<QWidget*>(QStringLiteral("dialogScreenFitClose")));
    QAbstractButton* close = DialogScreenFit::closeButton(&progress);
    QVERIFY(close);
    QCOMPARE(close->text(), QStringLiteral("Abort"));
    progress.hide();
}

QTEST_MAIN(TestDialogsFit)
#include "tst_dialogs_fit.moc"
