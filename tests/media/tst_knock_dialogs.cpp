// The knock player and the engine-noise wizard as the operator meets them, in
// the whole program on the simulated dyno (its synthetic engine noise with
// knock bursts recorded on input 1): the wizard from its settings button
// through the run-file dialog into the live setting, its error boxes, the
// player from the ANALYZE list's hook with plain and filtered playback, WAV
// export through the save dialog, the live playback muted while it is open,
// and a run without an engine-noise characteristic. Every box and file
// dialog goes through the dialog answerer.
#include "AnalysisHooks.h"
#include "AudioInputs.h"
#include "DynoSetting.h"
#include "DynoSettings.h"
#include "KnockAudio.h"
#include "KnockEngineNoiseWizard.h"
#include "KnockPlayer.h"
#include "LogWriter.h"
#include "MainTab.h"
#include "MainUI.h"
#include "MainWindowFixture.h"
#include "MediaTools.h"
#include "MySettings.h"
#include "OpenedRunsManager.h"
#include "PAThread.h"
#include "PointVectorEditor.h"
#include "ProjectListModel.h"
#include "RecordingAnswerer.h"
#include "RunData.h"
#include "RunWidget.h"
#include "SpinBoxWithUnit.h"
#include "UI.h"
#include "VectorChannel.h"
#include "VectorScatterPlot.h"
#include "WizardButton.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <qcustomplot.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

qint64 fakeNow = 0;
qint64 fakeClock()
{
    return fakeNow;
}

PointVectorEditor* engineNoiseEditor(int input)
{
    DynoSetting* setting = theDynoSettings->getSetting(DynoSettingId_audioKnockEngineNoise, input);
    return setting ? setting->getWidgetHelper<PointVectorEditor>(SettingWidgetType_pointVectorEditor) : nullptr;
}

// What the answerer was shown, for failure messages.
QByteArray shownText(const RecordingAnswerer& answerer)
{
    QStringList lines;
    for (const RecordingAnswerer::Shown& shown : answerer.shown)
        lines << shown.className + QLatin1Char('/') + shown.title + QLatin1Char('/') + shown.text;
    return lines.join(QStringLiteral("; ")).toUtf8();
}

// What was shown, leaving out the loss-model calculation that a run without a
// loss model asks for when it is first calculated (an ANALYZE option, not
// ours to judge here).
QList<RecordingAnswerer::Shown> shownOwn(const RecordingAnswerer& answerer)
{
    QList<RecordingAnswerer::Shown> own;
    for (const RecordingAnswerer::Shown& shown : answerer.shown) {
        if (shown.className != QLatin1String("LossModelCalculator"))
            own.append(shown);
    }
    return own;
}

// Answers the run-file dialog and hands the wizard to `use`; any other
// dialog is rejected.
std::function<int(QDialog*)> answerWizard(const std::function<int(KnockEngineNoiseWizard*)>& use)
{
    return [use](QDialog* dialog) {
        if (qobject_cast<QFileDialog*>(dialog))
            return int(QDialog::Accepted);
        auto* wizard = qobject_cast<KnockEngineNoiseWizard*>(dialog);
        return wizard ? use(wizard) : int(QDialog::Rejected);
    };
}

QList<QPointF> liveEngineNoise(int input)
{
    const QVariant value = theDynoSettings->getSetting(DynoSettingId_audioKnockEngineNoise, input)->value();
    if (value.metaType() == QMetaType::fromType<QList<QPointF>>())
        return value.value<QList<QPointF>>();
    QList<QPointF> points;
    for (const QVariant& entry : value.toList())
        points.append(entry.toPointF());
    return points;
}

} // namespace

class TestKnockDialogs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void wizardLoadsTheCharacteristic();
    void wizardRefusesUnusableFiles();
    void wizardOffersNothingFromUnusableSelections();
    void playerPlaysAndExports();
    void playerNeedsACharacteristic();
    void playerPlaysThroughARecalculation();
    void playerSaysWhenTheRecordingCannotBeRead();

private:
    // A run of `ms` on the RUN tab; its file, or empty.
    QString record(int ms);
    RunData* loaded(const QString& file);

    QTemporaryDir dir;
    RecordingAnswerer* answerer = nullptr;
    MainUI* window = nullptr;
    QString knockRun;
};

void TestKnockDialogs::initTestCase()
{
    QVERIFY(dir.isValid());
    answerer = new RecordingAnswerer;
    MainWindowFixture::prepareProcess(QString());
    // Input 1 recorded and processed live, as the settings page would store it.
    theSettings.setValue(QStringLiteral("UserSetting/DynoSetting/audio_0_record"), 2);
    theSettings.setValue(QStringLiteral("UserSetting/DynoSetting/audio_0_processLive"), 2);
    // As main does.
    AudioInputs::install();
    MediaTools::install();
    window = MainWindowFixture::createWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window->secondStageDone, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(AudioInputs::captureThread(0) && AudioInputs::captureThread(0)->isRunning(), 15000);

    QSqlQuery insert(theProjectListModel->database());
    QVERIFY(insert.exec(QStringLiteral("insert into projects2 (vehicleId, projectName) values ('KR 4711', 'Focus ST')")));
    const int projectId = insert.lastInsertId().toInt();
    theProjectListModel->select();
    theProjectListModel->slot_setActiveProjectByRow(theProjectListModel->rowFromProjectId(projectId));
    theUI->tabWidget_main->setCurrentIndex(MainTab_run);
    QVERIFY(!liveEngineNoise(0).isEmpty());
    knockRun = record(3000);
    QVERIFY(!knockRun.isEmpty());
}

void TestKnockDialogs::cleanupTestCase()
{
    theOpenedRunsManager.closeAllRuns();
    MainWindowFixture::destroyWindow(window);
    delete answerer;
}

QString TestKnockDialogs::record(int ms)
{
    RunWidget* run = theUI->runWidget;
    run->pushButton_run_startStop->click();
    if (!run->running)
        return QString();
    const QString file = run->logWriter->filePath;
    QTest::qWait(ms);
    run->pushButton_run_startStop->click();
    if (!QTest::qWaitFor([run] { return run->pushButton_run_startStop->isEnabled(); }, 20000))
        return QString();
    return run->running ? QString() : file;
}

RunData* TestKnockDialogs::loaded(const QString& file)
{
    RunData* run = theOpenedRunsManager.getRunData(file);
    if (!run || run->loadAll() != 0 || run->calculateAll(false) != 0)
        return nullptr;
    return run;
}

void TestKnockDialogs::wizardLoadsTheCharacteristic()
{
    QVERIFY(WizardButton::hasOpener(SettingWizardId_knockEngineNoise));
    // Nothing chosen: no wizard.
    answerer->shown.clear();
    answerer->result = QDialog::Rejected;
    answerer->files = {};
    WizardButton button(SettingWizardId_knockEngineNoise, 0);
    button.click();
    QCOMPARE(answerer->shown.size(), 1);
    QCOMPARE(answerer->shown.first().title, QStringLiteral("Select run log for noise calibration"));

    // The recorded run, the whole of it selected, loaded into the live setting.
    const QList<QPointF> before = liveEngineNoise(0);
    QList<QPointF> proposed;
    QString title;
    bool loadEnabledBefore = true;
    bool scales = true;
    QString scaleText;
    answerer->shown.clear();
    answerer->files = {knockRun};
    answerer->respond = answerWizard([&](KnockEngineNoiseWizard* wizard) {
        title = wizard->windowTitle();
        loadEnabledBefore = wizard->loadButton->isEnabled();
        wizard->slot_newSelection(-1.0, 1e9);
        if (!wizard->loadButton->isEnabled())
            return int(QDialog::Rejected);
        // Proposal and measurements on one level scale from 0, also with a
        // margin that lifts the proposal above every measured level.
        for (double margin : {1.5, 1.0}) {
            wizard->tolerance->setValueSI(margin);
            const QCPRange measured = wizard->scatterPlot->valueAxes[0]->range();
            const QCPRange proposal = wizard->scatterPlot->valueAxes[1]->range();
            double top = 0;
            for (const QCPCurve* curve : wizard->scatterPlot->curves)
                for (auto it = curve->data()->constBegin(); it != curve->data()->constEnd(); ++it)
                    top = std::max(top, it->value);
            scales = scales && measured.lower == 0.0 && measured == proposal && measured.upper >= top;
            scaleText += QStringLiteral(" margin %1: %2..%3 and %4..%5, top %6;")
                             .arg(margin).arg(measured.lower).arg(measured.upper).arg(proposal.lower)
                             .arg(proposal.upper).arg(top);
        }
        proposed = wizard->characteristic;
        wizard->loadButton->click();
        return wizard->result();
    });
    button.click();
    answerer->respond = nullptr;
    QVERIFY2(shownOwn(*answerer).size() == 2, shownText(*answerer).constData());
    QCOMPARE(shownOwn(*answerer).at(1).className, QStringLiteral("KnockEngineNoiseWizard"));
    QCOMPARE(title, QStringLiteral("Knock Engine Noise Wizard"));
    QVERIFY(!loadEnabledBefore);
    QVERIFY2(scales, qPrintable(scaleText));
    QVERIFY(!proposed.isEmpty());
    // Points at every bin from 0 rad/s, levels within the audio's 0..2 (tolerance 1).
    for (int i = 0; i < proposed.size(); ++i) {
        QVERIFY(std::abs(proposed.at(i).x() - i * proposed.value(1).x()) < 1e-6 * (1 + i));
        QVERIFY(std::isfinite(proposed.at(i).y()) && proposed.at(i).y() >= 0.0);
    }
    QCOMPARE(liveEngineNoise(0), proposed);
    QVERIFY(liveEngineNoise(0) != before);
}

void TestKnockDialogs::wizardRefusesUnusableFiles()
{
    QFile junk(dir.filePath(QStringLiteral("junk.h5")));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a run file");
    junk.close();
    answerer->respond = nullptr;
    answerer->result = QDialog::Accepted;
    WizardButton button(SettingWizardId_knockEngineNoise, 0);
    for (const QString& file : {junk.fileName(), dir.filePath(QStringLiteral("missing.h5"))}) {
        answerer->shown.clear();
        answerer->files = {file};
        button.click();
        // The file dialog and one error box, no wizard.
        QVERIFY2(shownOwn(*answerer).size() == 2, shownText(*answerer).constData());
        QCOMPARE(shownOwn(*answerer).at(1).className, QStringLiteral("QMessageBox"));
        QVERIFY2(shownOwn(*answerer).at(1).text.startsWith(QStringLiteral("Error")), shownText(*answerer).constData());
    }
    // Input 2 was not processed: its run has no level channel to work on.
    answerer->shown.clear();
    answerer->files = {knockRun};
    WizardButton second(SettingWizardId_knockEngineNoise, 1);
    second.click();
    QVERIFY2(shownOwn(*answerer).size() == 2, shownText(*answerer).constData());
    QCOMPARE(shownOwn(*answerer).at(1).text, QStringLiteral("Audio level channel not available"));
    answerer->result = QDialog::Rejected;
}

void TestKnockDialogs::wizardOffersNothingFromUnusableSelections()
{
    // The recorded run's levels spoilt in the wizard as a dead or missing
    // microphone would leave them: the wizard says why and offers nothing.
    struct Row {
        QString name;
        std::function<void(QList<double>&)> spoil;
        bool offered;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QList<Row> rows{
        {QStringLiteral("as recorded"), [](QList<double>&) {}, true},
        {QStringLiteral("silent"), [](QList<double>& l) { l.fill(0.0); }, false},
        {QStringLiteral("hum below one step of the recording"), [](QList<double>& l) { l.fill(1e-6); }, false},
        {QStringLiteral("no level"), [nan](QList<double>& l) { l.fill(nan); }, false},
        {QStringLiteral("no level recorded"), [](QList<double>& l) { l.clear(); }, false},
        {QStringLiteral("one infinite level"),
         [](QList<double>& l) { l[l.size() / 2] = std::numeric_limits<double>::infinity(); }, true},
    };
    const QList<QPointF> before = liveEngineNoise(0);
    QStringList failures;
    bool shortSaid = false;
    answerer->shown.clear();
    answerer->files = {knockRun};
    answerer->respond = answerWizard([&](KnockEngineNoiseWizard* wizard) {
        const auto* finding = wizard->findChild<QLabel*>(QStringLiteral("knockEngineNoiseWizard_finding"));
        QList<double>* levels = wizard->level->getRawData();
        const QList<double> kept = *levels;
        for (const Row& row : rows) {
            *levels = kept;
            row.spoil(*levels);
            wizard->slot_newSelection(-1.0, 1e9);
            bool finite = !wizard->characteristic.isEmpty();
            for (const QPointF& p : std::as_const(wizard->characteristic))
                finite = finite && std::isfinite(p.y());
            const bool enabled = wizard->loadButton->isEnabled();
            const bool said = finding && !finding->text().isEmpty();
            const bool ok = row.offered ? enabled && finite && !said
                                        : !enabled && wizard->characteristic.isEmpty() && said;
            if (!ok)
                failures << QStringLiteral("%1: load %2, %3 points, finite %4, said '%5'")
                                .arg(row.name)
                                .arg(enabled)
                                .arg(wizard->characteristic.size())
                                .arg(finite)
                                .arg(finding ? finding->text() : QStringLiteral("(no text)"));
        }
        // One sample selected: nothing to offer either, and it says so.
        *levels = kept;
        wizard->slot_newSelection(1.0, 1.0);
        shortSaid = !wizard->loadButton->isEnabled() && finding && !finding->text().isEmpty();
        // A silent selection loaded anyway (the button forced) changes nothing.
        levels->fill(0.0);
        wizard->slot_newSelection(-1.0, 1e9);
        wizard->slot_loadCharacteristic();
        *levels = kept;
        return int(QDialog::Rejected);
    });
    WizardButton button(SettingWizardId_knockEngineNoise, 0);
    button.click();
    answerer->respond = nullptr;
    QVERIFY2(shownOwn(*answerer).size() == 2, shownText(*answerer).constData());
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("; "))));
    QVERIFY(shortSaid);
    QCOMPARE(liveEngineNoise(0), before);
}

void TestKnockDialogs::playerPlaysAndExports()
{
    RunData* run = loaded(knockRun);
    QVERIFY(run);
    QVERIFY(AnalysisHooks::instance().knockPlayer);
    const QString wav = dir.filePath(QStringLiteral("input1.wav"));
    qint64 (*const systemClock)() = KnockPlayer::clock;
    KnockPlayer::clock = &fakeClock;
    bool mutedWhileOpen = false;
    qsizetype samples = 0;
    qsizetype plainChunk = -1;
    qsizetype chunkStart = -1;
    QList<int16_t> plain;
    QList<int16_t> filtered;
    bool secondHidden = false;
    QString title;
    answerer->shown.clear();
    answerer->respond = [&](QDialog* dialog) {
        if (qobject_cast<QFileDialog*>(dialog))
            return int(QDialog::Accepted);
        auto* player = qobject_cast<KnockPlayer*>(dialog);
        if (!player)
            return int(QDialog::Rejected);
        title = player->windowTitle();
        mutedWhileOpen = AudioInputs::captureThread(0)->muted();
        samples = player->inputs[0].sampleCount;
        secondHidden = player->inputs[1].column->isHidden();
        // One second of the run from its start, plain, then filtered.
        for (int type : {0, 1}) {
            player->playbackType->setCurrentIndex(type);
            fakeNow = 1000000;
            player->slider->setValue(0);
            player->playPause->click();
            fakeNow += 1000;
            player->slot_playTick();
            player->stop->click();
            (type == 0 ? plain : filtered) = player->inputs[0].lastChunk;
        }
        plainChunk = plain.size();
        chunkStart = KnockAudio::sampleAt(player->time.at(player->selectionStart), samples);
        answerer->files = {wav};
        player->inputs[0].exportButton->click();
        return int(QDialog::Rejected);
    };
    AnalysisHooks::instance().knockPlayer(run, window);
    answerer->respond = nullptr;
    KnockPlayer::clock = systemClock;

    QCOMPARE(title, QStringLiteral("Knock Player"));
    QVERIFY(mutedWhileOpen);
    QVERIFY(!AudioInputs::captureThread(0)->muted());
    QVERIFY(secondHidden);
    // The run's own length at 48 kHz (the recording was asked for three
    // seconds; a busy machine starts and stops it later): no more than that,
    // and at least the second the chunk below covers.
    const double length = run->getRunInfoValue(RunListFields::runLength, 0).toDouble();
    QVERIFY2(samples > 48000 && samples <= 48000 * (length + 0.25),
             qPrintable(QStringLiteral("%1 samples in a run of %2 s").arg(samples).arg(length)));
    // The chunk covers the run's records up to one second in: about 48000 samples.
    QVERIFY2(plainChunk > 40000 && plainChunk <= 56000, qPrintable(QString::number(plainChunk)));
    QCOMPARE(filtered.size(), plain.size());
    QVERIFY(filtered != plain);
    // The export: a 44-byte header and every recorded sample.
    QCOMPARE(answerer->shown.last().title, QStringLiteral("Export audio to WAV"));
    QFile file(wav);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.size(), 44 + 2 * samples);
    const QByteArray data = file.readAll();
    QCOMPARE(data.left(4), QByteArray("RIFF"));
    // The plain chunk is the recording from the selection's start on, sample for sample.
    QVERIFY(chunkStart >= 0 && chunkStart + plain.size() <= samples);
    const auto* pcm = reinterpret_cast<const int16_t*>(data.constData() + 44) + chunkStart;
    QCOMPARE(QList<int16_t>(pcm, pcm + plain.size()), plain);
}

void TestKnockDialogs::playerNeedsACharacteristic()
{
    PointVectorEditor* editor = engineNoiseEditor(0);
    QVERIFY(editor);
    editor->slot_setVector({});
    QVERIFY(liveEngineNoise(0).isEmpty());
    const QString bare = record(1500);
    QVERIFY(!bare.isEmpty());
    RunData* run = loaded(bare);
    QVERIFY(run);
    answerer->shown.clear();
    answerer->result = QDialog::Accepted;
    AnalysisHooks::instance().knockPlayer(run, window);
    answerer->result = QDialog::Rejected;
    // The box, and no player; the live playback is not left muted.
    QVERIFY2(shownOwn(*answerer).size() == 1, shownText(*answerer).constData());
    QCOMPARE(shownOwn(*answerer).first().text, QStringLiteral("Engine noise characteristic is empty in this run"));
    QVERIFY(!AudioInputs::captureThread(0)->muted());
}

void TestKnockDialogs::playerPlaysThroughARecalculation()
{
    // A setting of the run changed while the player plays recalculates the
    // run 300 ms later, which frees the vectors the player was showing: the
    // player reads its own copies of them, then the new ones (under ASan a
    // read of the freed vectors fails the test).
    RunData* run = loaded(knockRun);
    QVERIFY(run);
    qint64 (*const systemClock)() = KnockPlayer::clock;
    KnockPlayer::clock = &fakeClock;
    int recalculations = 0;
    qsizetype pointsBefore = -1;
    qsizetype pointsAfter = -1;
    bool takesNewLevels = false;
    answerer->shown.clear();
    answerer->respond = [&](QDialog* dialog) {
        auto* player = qobject_cast<KnockPlayer*>(dialog);
        if (!player)
            return int(QDialog::Rejected);
        player->playbackType->setCurrentIndex(1);
        fakeNow = 2000000;
        player->slider->setValue(0);
        player->playPause->click();
        fakeNow += 300;
        player->slot_playTick();
        pointsBefore = player->inputs[0].curve->dataCount();
        QSignalSpy recalculated(run, &RunData::signal_vectorsChanged);
        const double gain = run->getSettingValueDouble(DynoSettingId_audioKnockGain, 0, 0.0);
        run->updateSettingValue(DynoSettingId_audioKnockGain, gain + 1.0, 0);
        if (!QTest::qWaitFor([&recalculated] { return !recalculated.isEmpty(); }, 20000))
            return int(QDialog::Rejected);
        recalculations = int(recalculated.size());
        fakeNow += 300;
        player->slot_playTick();
        pointsAfter = player->inputs[0].curve->dataCount();
        const VectorChannel* level = run->getVectorChannel(ChannelId_audioLevel, 0);
        takesNewLevels = level && player->inputs[0].level.constData() == level->rawSamples().constData();
        player->stop->click();
        return int(QDialog::Rejected);
    };
    AnalysisHooks::instance().knockPlayer(run, window);
    answerer->respond = nullptr;
    KnockPlayer::clock = systemClock;
    QCOMPARE(recalculations, 1);
    QVERIFY(pointsBefore > 0);
    QVERIFY2(pointsAfter > pointsBefore, qPrintable(QStringLiteral("%1 -> %2").arg(pointsBefore).arg(pointsAfter)));
    QVERIFY(takesNewLevels);
}

void TestKnockDialogs::playerSaysWhenTheRecordingCannotBeRead()
{
    // The run's file gone (a stick pulled): the player says so instead of
    // opening empty; back in place, it plays.
    RunData* run = loaded(knockRun);
    QVERIFY(run);
    run->closeFileUntilUsed();
    const QString away = knockRun + QStringLiteral(".away");
    QVERIFY(QFile::rename(knockRun, away));
    answerer->shown.clear();
    bool opened = false;
    answerer->respond = [&opened](QDialog* dialog) {
        opened = opened || qobject_cast<KnockPlayer*>(dialog) != nullptr;
        return int(QDialog::Rejected);
    };
    QVERIFY(!run->fileReadable());
    AnalysisHooks::instance().knockPlayer(run, window);
    QVERIFY(QFile::rename(away, knockRun));
    QVERIFY(!opened);
    QCOMPARE(shownOwn(*answerer).size(), 1);
    QVERIFY2(shownOwn(*answerer).first().text.startsWith(
                 QStringLiteral("The sound recording could not be read from the run file: ") + knockRun),
             shownText(*answerer).constData());
    answerer->shown.clear();
    QVERIFY(run->fileReadable());
    AnalysisHooks::instance().knockPlayer(run, window);
    answerer->respond = nullptr;
    QVERIFY(opened);
}

QTEST_MAIN(TestKnockDialogs)
#include "tst_knock_dialogs.moc"
