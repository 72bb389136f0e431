// Delayed-signal editors: one announcement 300 ms after the last change of a
// burst, with the value held then; setters without signal drop a pending one.
#include "DelayedCheckBox.h"
#include "DelayedComboBox.h"
#include "DelayedDoubleSpinBox.h"
#include "DelayedLineEdit.h"
#include "DelayedSlider.h"
#include "DelayedSpinBox.h"
#include "DelayedTextEdit.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Coarse timers may fire up to 5 % early.
constexpr qint64 kEarliestMs = 280;

// An announcement is pending while the editor's own single-shot timer runs:
// once it is not, nothing more can come, however long the machine holds the
// test.
bool pending(const QObject& editor)
{
    for (const QTimer* timer : editor.findChildren<QTimer*>(Qt::FindDirectChildrenOnly)) {
        if (timer->isActive())
            return true;
    }
    return false;
}

} // namespace

class TestDelayedEditors : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void burstOfKeystrokesGivesOneAnnouncement();
    void everyKindAnnouncesItsFinalValue();
    void settersWithoutSignalCancelPendingAnnouncements();
    void backToTheOldValueIsStillAnnounced();
    void unchangedValueAnnouncesNothing();
};

void TestDelayedEditors::burstOfKeystrokesGivesOneAnnouncement()
{
    DelayedLineEdit edit;
    QSignalSpy immediate(&edit, &QLineEdit::textChanged);
    QSignalSpy delayed(&edit, &DelayedLineEdit::signal_delayedTextChanged);
    // A busy machine may hold the test longer than the delay between two
    // keys: then the announcement rightly went out in that gap. What must
    // hold is that none goes out in a gap shorter than the delay, and one
    // after the last key, with the whole text. The clock is read before
    // each key: the editor's timer starts after that moment, so a hold
    // between the key and the reading cannot make its shot look early.
    QElapsedTimer clock;
    clock.start();
    qint64 lastKey = -1;
    for (const char* key : {"a", "b", "c", "d", "e"}) {
        if (lastKey >= 0) {
            const int before = int(delayed.count());
            QTest::qWait(40);
            if (clock.elapsed() - lastKey < kEarliestMs)
                QCOMPARE(int(delayed.count()), before);
            else
                QVERIFY(delayed.count() <= before + 1);
        }
        lastKey = clock.elapsed();
        QTest::keyClicks(&edit, key);
        QVERIFY(pending(edit));
    }
    QCOMPARE(immediate.count(), 5);
    const int beforeLast = int(delayed.count());
    QVERIFY(delayed.wait(30000));
    QVERIFY(clock.elapsed() - lastKey >= kEarliestMs);
    // Nothing is pending once it went out, so nothing more can follow.
    QVERIFY(!pending(edit));
    QCoreApplication::processEvents();
    QCOMPARE(int(delayed.count()), beforeLast + 1);
    QCOMPARE(delayed.last().first().toString(), QStringLiteral("abcde"));
}

void TestDelayedEditors::everyKindAnnouncesItsFinalValue()
{
    DelayedSlider slider;
    slider.setRange(0, 100);
    DelayedCheckBox checkBox;
    checkBox.setTristate(true);
    DelayedComboBox combo;
    combo.addItems({"a", "b", "c"});
    DelayedDoubleSpinBox doubleSpin;
    DelayedSpinBox spin;
    DelayedTextEdit text;
    QCOMPARE(doubleSpin.stepType(), QAbstractSpinBox::AdaptiveDecimalStepType);

    QSignalSpy sliderSpy(&slider, &DelayedSlider::signal_delayedValueChanged);
    QSignalSpy checkSpy(&checkBox, &DelayedCheckBox::signal_delayedStateChanged);
    QSignalSpy comboSpy(&combo, &DelayedComboBox::signal_delayedCurrentIndexChanged);
    QSignalSpy doubleSpy(&doubleSpin, &DelayedDoubleSpinBox::signal_delayedValueChanged);
    QSignalSpy spinSpy(&spin, &DelayedSpinBox::signal_delayedValueChanged);
    QSignalSpy textSpy(&text, &DelayedTextEdit::signal_delayedTextChanged);

    slider.setValue(10);
    slider.setValue(20);
    checkBox.setChecked(true);
    checkBox.setCheckState(Qt::PartiallyChecked);
    combo.setCurrentIndex(1);
    combo.setCurrentIndex(2);
    doubleSpin.setValue(1.5);
    doubleSpin.setValue(2.5);
    spin.setValue(3);
    spin.setValue(4);
    text.setPlainText("one");
    text.setPlainText("two");

    QTRY_VERIFY_WITH_TIMEOUT(!pending(slider) && !pending(checkBox)
                                 && !pending(combo) && !pending(doubleSpin)
                                 && !pending(spin) && !pending(text),
                             30000);
    QCoreApplication::processEvents();
    QCOMPARE(sliderSpy.count(), 1);
    QCOMPARE(sliderSpy.first().first().toInt(), 20);
    QCOMPARE(checkSpy.count(), 1);
    QCOMPARE(checkSpy.first().first().toInt(), 1);
    QCOMPARE(comboSpy.count(), 1);
    QCOMPARE(comboSpy.first().first().toInt(), 2);
    QCOMPARE(doubleSpy.count(), 1);
    QCOMPARE(doubleSpy.first().first().toDouble(), 2.5);
    QCOMPARE(spinSpy.count(), 1);
    QCOMPARE(spinSpy.first().first().toInt(), 4);
    QCOMPARE(textSpy.count(), 1);
    QCOMPARE(textSpy.first().first().toString(), QStringLiteral("two"));
}

void TestDelayedEditors::settersWithoutSignalCancelPendingAnnouncements()
{
    DelayedSpinBox spin;
    DelayedLineEdit edit;
    DelayedCheckBox checkBox;
    DelayedComboBox combo;
    combo.addItems({"a", "b"});
    DelayedDoubleSpinBox doubleSpin;
    DelayedTextEdit text;
    QSignalSpy spinImmediate(&spin, &QSpinBox::valueChanged);
    QSignalSpy spinSpy(&spin, &DelayedSpinBox::signal_delayedValueChanged);
    QSignalSpy editSpy(&edit, &DelayedLineEdit::signal_delayedTextChanged);
    QSignalSpy checkSpy(&checkBox, &DelayedCheckBox::signal_delayedStateChanged);
    QSignalSpy comboSpy(&combo, &DelayedComboBox::signal_delayedCurrentIndexChanged);
    QSignalSpy doubleSpy(&doubleSpin, &DelayedDoubleSpinBox::signal_delayedValueChanged);
    QSignalSpy textSpy(&text, &DelayedTextEdit::signal_delayedTextChanged);

    // An edit of the operator is pending when the owner loads a value.
    spin.setValue(5);
    edit.setText("typed");
    checkBox.setChecked(true);
    combo.setCurrentIndex(1);
    doubleSpin.setValue(7);
    text.setPlainText("typed");
    // No event is handled before the loads, so every edit is still pending
    // however long the machine holds the test.
    QVERIFY(pending(spin) && pending(edit) && pending(checkBox)
            && pending(combo) && pending(doubleSpin) && pending(text));
    spin.setValueWithoutSignal(9);
    edit.setTextWithoutSignal("loaded");
    checkBox.setCheckedWithoutSignal(false);
    combo.setCurrentIndexWithoutSignal(0);
    doubleSpin.setValueWithoutSignal(1);
    text.setTextWithoutSignal("loaded");

    QCOMPARE(spinImmediate.count(), 2);
    QVERIFY(!pending(spin) && !pending(edit) && !pending(checkBox)
            && !pending(combo) && !pending(doubleSpin) && !pending(text));
    QTest::qWait(600);
    QCOMPARE(spinSpy.count(), 0);
    QCOMPARE(editSpy.count(), 0);
    QCOMPARE(checkSpy.count(), 0);
    QCOMPARE(comboSpy.count(), 0);
    QCOMPARE(doubleSpy.count(), 0);
    QCOMPARE(textSpy.count(), 0);
    QCOMPARE(spin.value(), 9);
    QCOMPARE(edit.text(), QStringLiteral("loaded"));
}

void TestDelayedEditors::backToTheOldValueIsStillAnnounced()
{
    DelayedCheckBox checkBox;
    QSignalSpy spy(&checkBox, &DelayedCheckBox::signal_delayedStateChanged);
    checkBox.setChecked(true);
    checkBox.setChecked(false);
    QVERIFY(spy.wait(30000));
    QVERIFY(!pending(checkBox));
    QCoreApplication::processEvents();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toInt(), 0);
}

void TestDelayedEditors::unchangedValueAnnouncesNothing()
{
    DelayedComboBox combo;
    combo.addItems({"a", "b"});
    QSignalSpy first(&combo, &DelayedComboBox::signal_delayedCurrentIndexChanged);
    combo.setCurrentIndex(1);
    QVERIFY(first.wait(30000));
    QSignalSpy immediate(&combo, &QComboBox::currentIndexChanged);
    QSignalSpy delayed(&combo, &DelayedComboBox::signal_delayedCurrentIndexChanged);
    combo.setCurrentIndex(1);
    QVERIFY(!pending(combo));
    QTest::qWait(400);
    QCOMPARE(immediate.count(), 0);
    QCOMPARE(delayed.count(), 0);
}

QTEST_MAIN(TestDelayedEditors)
#include "tst_delayed_editors.moc"
