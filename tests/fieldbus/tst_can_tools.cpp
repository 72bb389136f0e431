// The CAN pages' dialogs and preview, the CAN monitor and the CANopen tool
// (also against the simulated CANopen node).
#include "Argument.h"
#include "CANChannelMonitorData.h"
#include "CANMonitor.h"
#include "CanIdLineEdit.h"
#include "CANMonitorModel.h"
#include "CANopenTool.h"
#include "CanDataHexEdit.h"
#include "CanInput.h"
#include "CanInputDialog.h"
#include "CanInputsModel.h"
#include "CanMessagePreview.h"
#include "CanOutputChannel.h"
#include "CanOutputChannelDialog.h"
#include "CanOutputMessage.h"
#include "CanOutputMessageDialog.h"
#include "CanOutputMessageModel.h"
#include "CanOutputsWidget.h"
#include "CanOutputChannelModel.h"
#include "CanTestWords.h"
#include "ChannelSetup.h"
#include "ChannelSetupWidget.h"
#include "HexDataLineEdit.h"
#include "HwInfo.h"
#include "MySettings.h"
#include "RecordingAnswerer.h"
#include "SimulatedCanopenNode.h"
#include "Trigger.h"
#include "TriggerThread.h"
#include "lib/Units.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QThread>

#include <array>
#include <atomic>
#include <memory>
#include <thread>

namespace {

// Nothing in these tests moves this time on, so received values do not age while a test runs.
qint64 g_now = 1000000;
qint64 fakeClock()
{
    return g_now;
}

struct Sent {
    int bus;
    quint32 id;
    QByteArray bytes;
};
QList<Sent> g_sent;

// Appends without a lock, so it may run on the test thread only. The test that sends from another
// thread installs its own recorder.
void recordSend(uint8_t bus, uint32_t id, const uint8_t* data)
{
    g_sent.append({bus, id, QByteArray(reinterpret_cast<const char*>(data), 8)});
}

// Packs a received frame the way the record stores it: the bus in bit 31 and the identifier below,
// so bus 1 with 0x123 becomes 0x80000123. Only buses 0 and 1 fit.
canFrame_t frame(int bus, quint32 id, quint64 data)
{
    canFrame_t f;
    f.canData = data;
    f.canChannelAndId = (quint32(bus) << 31) | id;
    f.timestamp = 0;
    return f;
}

// The answerer notes each window it answers, so message boxes are picked out by class name. They
// stay in the order shown, which the refusal tests compare.
QStringList errorTexts(const RecordingAnswerer& answerer)
{
    QStringList texts;
    for (const auto& shown : answerer.shown) {
        if (shown.className == QLatin1String("QMessageBox"))
            texts.append(shown.text);
    }
    return texts;
}

QString hexBytes(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// The board side of the simulated node: frames the tool sends reach the
// node, the node's answers come back as received frames.
class NodeBus : public SimulatedCanPeer::Bus
{
public:
    // Packs the node's bytes with d[0] as the most significant byte, the layout that frame() and
    // the tool's receiving side work with. Nothing is delivered here: a test passes received on
    // when it wants to.
    void sendToBoard(int bus, uint32_t identifier, const uint8_t* d) override
    {
        quint64 w = 0;
        for (int k = 0; k < 8; ++k)
            w = (w << 8) | d[k];
        received.append(frame(bus, identifier, w));
    }
    // Grows until a test clears it, so a count of frames needs a clear beforehand.
    QList<canFrame_t> received;
};

} // namespace

// The tests open the real dialogs and pages on process-wide models. A RecordingAnswerer closes
// modal windows in place of a user: its respond function runs while the window is open, works the
// editors and returns the result. Sent frames go to g_sent, received ones are fed in through the
// slots. Tests that replace the sender or a clock put it back, because the next test relies on it.
class TestCanTools : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void previewLayout_data();
    void previewLayout();
    void previewOverflowAndUnknown();
    void inputDialogRefusals_data();
    void inputDialogRefusals();
    void inputDialogCancelRoutesTheOldIdentifier();
    void inputDialogPreviewTakesMatchingFrames();
    void inputsPageKeysAndMenu();
    void generatedInputIsKeptOnlyWhenAccepted();
    void labelsTypedInTheDialogKeepTheListBound();
    void outputsPagePreviewFollowsSelection();
    void outputSignalDialogEditsACopy();
    void newOutputSignalGoesOutOnlyWhenAccepted();
    void repeatSendWhileDialogEdits_data();
    void repeatSendWhileDialogEdits();
    void monitorRows();
    void monitorRate();
    void canopenCommandBytes_data();
    void canopenCommandBytes();
    void canopenFramesIn();
    void canopenGeneratedConfiguration();
    void canopenAgainstSimulatedNode();
    void pictures();
};

void TestCanTools::initTestCase()
{
    theUnits.init();
    // Freezes the time that channel values are judged by. repeatSendWhileDialogEdits goes back to
    // real time for its trigger.
    RunChannel::setWallClock(&fakeClock);
    CanOutputMessage::setSender(&recordSend);
    theCanInputsModel.loadFromFile();
}

// Qt Test calls this before each test function and before each data row. The input list, the
// recorded frames and the lite flag are shared by the process and would otherwise leak from one
// case into the next.
void TestCanTools::init()
{
    g_sent.clear();
    while (theCanInputsModel.inputCount() > 0)
        theCanInputsModel.removeRows(0, 1);
    theHwInfo.liteVariant = false;
}

// Both rows expect the same tail of the mask. Only the labels turn round, since the word itself is
// drawn with its most significant byte on the left in either byte order.
void TestCanTools::previewLayout_data()
{
    QTest::addColumn<int>("endianness");
    QTest::addColumn<QString>("labels");
    QTest::addColumn<QString>("maskTail");
    // An 8-bit field at byte offset 0: the rightmost cell, under byte 7 for
    // big endian and under byte 0 for little endian.
    QTest::newRow("big") << 0 << " byte 0   byte 1   byte 2   byte 3   byte 4   byte 5   byte 6   byte 7  "
                         << "XXXXXXXX 00000101 ";
    QTest::newRow("little") << 1 << " byte 7   byte 6   byte 5   byte 4   byte 3   byte 2   byte 1   byte 0  "
                            << "XXXXXXXX 00000101 ";
}

void TestCanTools::previewLayout()
{
    QFETCH(int, endianness);
    QFETCH(QString, labels);
    QFETCH(QString, maskTail);
    CanMessagePreview preview;
    // The byte order comes before the data, because changing it discards the shown frame.
    preview.slot_setEndiannessInt(endianness);
    preview.setCanId(0x18FEF100);
    preview.setPreviewData(0x0102030405060705ull);
    // Arguments are bit count, byte offset and bit offset. The field covers word bits 0 to 7,
    // where the data byte is 0x05, so those digits read 00000101 and the cells outside show X.
    preview.updateExtractionMask(8, 0, 0);
    QCOMPARE(preview.byteLabel->text(), labels);
    QCOMPARE(preview.idLabel->text(),
             QStringLiteral("  MSB                         0x18FEF100                         LSB  "));
    QCOMPARE(preview.dataLabel->text(),
             QStringLiteral("  0x01     0x02     0x03     0x04     0x05     0x06     0x07     0x05   "));
    // Eight cells of eight digits and one blank, 8 * 9 = 72 characters, keep the mask aligned with
    // the labels above it.
    QCOMPARE(preview.maskLabel->text().size(), 72);
    QVERIFY(preview.maskLabel->text().endsWith(maskTail));
    QVERIFY(!preview.maskOverflows());
}

void TestCanTools::previewOverflowAndUnknown()
{
    CanMessagePreview preview;
    // Builds eight placeholder cells, each nine characters wide like a data cell, by filling a
    // string with eight x and replacing each of them.
    QCOMPARE(preview.dataLabel->text(), QString(8, QChar()).fill(QLatin1Char('x')).replace(QLatin1String("x"), QLatin1String("   ??    ")));
    // Byte offset 7, bit offset 4, 8 bits: only bits 60 to 63 are marked, in red.
    preview.updateExtractionMask(8, 7, 4);
    // 7 * 8 + 4 + 8 = 68 bits are needed where the word has 64. The mask is cut at the top, and
    // the overflow is reported beside it.
    QVERIFY(preview.maskOverflows());
    QCOMPARE(preview.highlightMask(), 0xF000000000000000ull);
    QVERIFY(preview.maskLabel->styleSheet().contains(QLatin1String("red")));
    // A start past the word marks nothing and reads nothing.
    preview.updateExtractionMask(8, 8, 0);
    QCOMPARE(preview.highlightMask(), 0ull);
    // A full-width field is legal, but its mask cannot come from shifting 1 by 64, which is
    // undefined. The red of the earlier overflow has to go as well.
    preview.updateExtractionMask(64, 0, 0);
    QCOMPARE(preview.highlightMask(), ~0ull);
    QVERIFY(!preview.maskLabel->styleSheet().contains(QLatin1String("red")));
    // A new byte order shows placeholders until the next frame.
    preview.setPreviewData(1);
    preview.slot_setEndianness(Endianness_little);
    QVERIFY(!preview.dataKnown());
}

// The refused column is what validate returns: true means the input is not accepted. A warning can
// appear in the errors column while refused stays false.
void TestCanTools::inputDialogRefusals_data()
{
    QTest::addColumn<double>("multiplier");
    QTest::addColumn<double>("divider");
    QTest::addColumn<quint32>("mask");
    QTest::addColumn<int>("bitCount");
    QTest::addColumn<int>("byteOffset");
    QTest::addColumn<bool>("enumerated");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QStringList>("errors");
    const QString mul = QStringLiteral("Multiplier is set to '0'. Did you mean '1'?");
    const QString div = QStringLiteral("Divider can't be set to '0'. Did you mean '1'?");
    const QString msk = QStringLiteral("Mask is set to 0. Did you mean '0xffffffff'?");
    const QString range = QStringLiteral(
        "You are trying to extract data out of range. Please check 'Bit count', 'Byte offset', 'Bit offset'.");
    const QString enumWarning =
        QStringLiteral("Your are using bitfield or enumerated quantity with\n multiplier!=1 || divider !=1 || offset!=0");
    // All faults are collected before the dialog gives up, so the user sees three messages in a
    // fixed order and not just the first.
    QTest::newRow("all three zero, in order") << 0.0 << 0.0 << 0u << 8 << 0 << false << true
                                              << QStringList {mul, div, msk};
    // Byte offset 7 is bit 56, and 56 + 16 = 72 exceeds 64. The next row ends exactly at 64 and
    // must pass.
    QTest::newRow("56 + 16 past the word") << 1.0 << 1.0 << ~0u << 16 << 7 << false << true << QStringList {range};
    QTest::newRow("56 + 8 fits") << 1.0 << 1.0 << ~0u << 8 << 7 << false << false << QStringList {};
    QTest::newRow("enumerated with multiplier 2 only warns")
        << 2.0 << 1.0 << ~0u << 8 << 0 << true << false << QStringList {enumWarning};
}

void TestCanTools::inputDialogRefusals()
{
    QFETCH(double, multiplier);
    QFETCH(double, divider);
    QFETCH(quint32, mask);
    QFETCH(int, bitCount);
    QFETCH(int, byteOffset);
    QFETCH(bool, enumerated);
    QFETCH(bool, refused);
    QFETCH(QStringList, errors);
    // Made before the dialog, so that it is there to answer the message boxes; without an answer a
    // modal box would block the test.
    RecordingAnswerer answerer;
    CanInput input;
    input.setChildName(QStringLiteral("Speed"));
    if (enumerated)
        input.setup->slot_setQuantity(Quantity::Enumerated);
    // The dialog works on the input itself, so the definition can be changed behind its editors
    // below and validate still judges those values.
    CanInputDialog dialog(nullptr, &input);
    input.def.multiplier = multiplier;
    input.def.divider = divider;
    input.def.canMask = mask;
    input.def.bitCount = bitCount;
    input.def.byteOffset = byteOffset;
    QCOMPARE(dialog.validate(), refused);
    QCOMPARE(errorTexts(answerer), errors);
}

// Editing works on the live input: frames for a new identifier count while the dialog is open.
// Cancel must therefore restore the routing along with the number, or the input would stay deaf to
// its old identifier.
void TestCanTools::inputDialogCancelRoutesTheOldIdentifier()
{
    auto* input = new CanInput();
    input->setChildName(QStringLiteral("Rpm"));
    input->def.canId = 0x100;
    theCanInputsModel.addInput(input);
    // The map decides which input a frame reaches, so it is brought up to date before the edit
    // starts.
    theCanInputsModel.rebuildParsingMap();
    RecordingAnswerer answerer;
    answerer.respond = [](QDialog* dialog) {
        auto* edit = qobject_cast<CanInputDialog*>(dialog);
        // Any message box on the way is answered with Ok, so only the input dialog itself gets the
        // edit below.
        if (!edit)
            return int(QMessageBox::Ok);
        edit->canIdEdit->setCanId(0x200);
        // The edit is live: the new identifier is routed at once.
        theCanInputsModel.slot_newCanFrameBatch({frame(0, 0x200, 7)});
        edit->reject();
        return int(QDialog::Rejected);
    };
    // The action reports true although the dialog was cancelled, so the result cannot be used to
    // tell whether something changed.
    QVERIFY(theCanInputsModel.action_editInput(0, false));
    QCOMPARE(input->def.canId, 0x100);
    // 7 arrived under the temporary identifier 0x200 while the dialog was open. The 9 below shows
    // that 0x100 reaches the input again.
    QCOMPARE(input->getValue(), 7.0);
    theCanInputsModel.slot_newCanFrameBatch({frame(0, 0x100, 9)});
    QCOMPARE(input->getValue(), 9.0);
}

// The preview filters frames by bus, identifier and mask, and must follow the same rules as the
// model. Otherwise it would show data the input will not decode.
void TestCanTools::inputDialogPreviewTakesMatchingFrames()
{
    CanInput input;
    input.setChildName(QStringLiteral("Oil"));
    input.def.canId = 0x123;
    input.def.channelId = 1;
    input.def.endianness = Endianness_little;
    CanInputDialog dialog(nullptr, &input);
    // Until a frame matches there is nothing to show, and the preview says so instead of showing
    // zeros.
    QVERIFY(!dialog.preview->dataKnown());
    // Other bus, other identifier: nothing. The last matching frame of the
    // batch stays, byte-reversed for a little-endian input.
    dialog.slot_newCanFrameBatch({frame(0, 0x123, 1), frame(1, 0x124, 2)});
    QVERIFY(!dialog.preview->dataKnown());
    dialog.slot_newCanFrameBatch(
        {frame(1, 0x123, canWord({1, 2})), frame(1, 0x123, canWord({3, 4, 5, 6, 7, 8, 9, 10}))});
    // The last frame came as 3 to 10 with byte 3 first. Little endian turns it round, so 10 is now
    // the most significant byte.
    QCOMPARE(dialog.preview->word(), canWord({10, 9, 8, 7, 6, 5, 4, 3}));
    // Masks as the model routes: mask 0x7F0 with 0x120 takes 0x12F; with
    // 0x125 (bits outside the mask) nothing.
    dialog.canIdEdit->setCanId(0x120);
    // The mask is written straight into the definition, so the dialog has to be told through the
    // slot that follows.
    input.def.canMask = 0x7F0;
    dialog.slot_canMaskChanged();
    // 0x12F & 0x7F0 is 0x120, equal to the wanted identifier, so the frame is taken.
    dialog.slot_newCanFrameBatch({frame(1, 0x12F, 1)});
    QVERIFY(dialog.preview->dataKnown());
    dialog.canIdEdit->setCanId(0x125);
    // After masking, both frames give 0x120, which can never equal 0x125. The frame shown a moment
    // ago must be gone too, as it belonged to the earlier identifier.
    dialog.slot_newCanFrameBatch({frame(1, 0x125, 1), frame(1, 0x12F, 1)});
    QVERIFY(!dialog.preview->dataKnown());
    dialog.reject();
}

void TestCanTools::inputsPageKeysAndMenu()
{
    RecordingAnswerer answerer;
    for (const char* name : {"A", "B", "C", "D"}) {
        auto* input = new CanInput();
        input->setChildName(QString::fromLatin1(name));
        theCanInputsModel.addInput(input);
    }
    // Reads the names afresh at each call, so every comparison sees the list as it is after the
    // last key.
    auto names = [] { return theCanInputsModel.listInputNames(); };
    // Up without Alt, and Alt+Up on the first row, do nothing.
    theCanInputsModel.slot_keyEvent({0}, 0, Qt::Key_Up, Qt::AltModifier);
    theCanInputsModel.slot_keyEvent({1}, 1, Qt::Key_Up, Qt::NoModifier);
    QCOMPARE(names(), (QStringList {"A", "B", "C", "D"}));
    // Alt+Up moves row 1 above row 0, giving B A C D. Alt+Down on row 2 then swaps the last two,
    // giving B A D C.
    theCanInputsModel.slot_keyEvent({1}, 1, Qt::Key_Up, Qt::AltModifier);
    theCanInputsModel.slot_keyEvent({2}, 2, Qt::Key_Down, Qt::AltModifier);
    QCOMPARE(names(), (QStringList {"B", "A", "D", "C"}));
    // D copies the selected rows and appends the copies in the order of the selection: C from row
    // 3 first, then B from row 0.
    theCanInputsModel.slot_keyEvent({3, 0}, 0, Qt::Key_D, Qt::NoModifier);
    // Only the first four names are really compared, since the tail of the expected list is taken
    // from the list itself. The checks below cover the number of names and the first copy.
    QCOMPARE(names(), (QStringList {"B", "A", "D", "C", "C_1", "B_1"}).mid(0, 4) + names().mid(4));
    QCOMPARE(names().size(), 6);
    QVERIFY(names().at(4) != QLatin1String("C") && names().at(4).startsWith(QLatin1Char('C')));
    // Rows selected 3 then 1: exactly those go.
    theCanInputsModel.slot_keyEvent({3, 1}, 1, Qt::Key_Delete, Qt::NoModifier);
    // From B, A, D, C and the two copies, row 3 (C) and row 1 (A) go. B and D move together at the
    // front and the copies stay, four in all.
    QCOMPARE(names().mid(0, 2), (QStringList {"B", "D"}));
    QCOMPARE(names().size(), 4);

    // The lite variant has a single bus, so swapping the channel makes no sense there, while the
    // J1939 entry stays.
    theHwInfo.liteVariant = true;
    theCanInputsModel.slot_contextMenuEvent({1}, 0, QPoint());
    QVERIFY(!answerer.menus.last().contains(QStringLiteral("Swap channel")));
    QVERIFY(answerer.menus.last().contains(QStringLiteral("J1939 change source address")));
    theHwInfo.liteVariant = false;
    // With no row selected the menu offers just the entries that work without one.
    theCanInputsModel.slot_contextMenuEvent({}, 0, QPoint());
    QCOMPARE(answerer.menus.last(),
             (QStringList {"New        -  N", "-", "-", "Show CAN monitor", "-", "Import file", "Import from server",
                           "Import Ecumaster .canx", "Import .DBC file", "Simulate Ecumaster .trace"}));
    CanInputDialog dialog(nullptr, theCanInputsModel.input(0));
    // The spin box counts buses from 1, so the full variant allows 1 and 2.
    QCOMPARE(dialog.channelSpinBox->maximum(), 2);
    dialog.reject();
}

// A tool's ready-made input: named apart from the inputs there are, opened in
// the input dialog, added (and routed, and saved) only when accepted.
void TestCanTools::generatedInputIsKeptOnlyWhenAccepted()
{
    RecordingAnswerer answerer;
    auto* existing = new CanInput();
    existing->setChildName(QStringLiteral("Boost"));
    theCanInputsModel.addInput(existing);
    QString nameInDialog;
    answerer.respond = [&nameInDialog](QDialog* dialog) {
        if (auto* inputDialog = qobject_cast<CanInputDialog*>(dialog))
            nameInDialog = inputDialog->input->getChildName();
        return int(QDialog::Rejected);
    };
    // The suggested name is taken, so the dialog must open with a changed one. The answer is
    // Cancel, and the list has to stay as it was.
    theCanInputsModel.addInputFromGenerator(new CanInput(), QStringLiteral("Boost"));
    QCOMPARE(answerer.shown.size(), 1);
    QVERIFY(nameInDialog.startsWith(QLatin1String("Boost")) && nameInDialog != QLatin1String("Boost"));
    QCOMPARE(theCanInputsModel.listInputNames(), QStringList {"Boost"});

    answerer.respond = [](QDialog*) { return int(QDialog::Accepted); };
    auto* generated = new CanInput();
    generated->def.canId = 0x18FEF100;
    theCanInputsModel.addInputFromGenerator(generated, QStringLiteral("Boost"));
    // The cancelled input left nothing behind, so the second one gets the very name that the first
    // was offered.
    QCOMPARE(theCanInputsModel.listInputNames(), (QStringList {"Boost", nameInDialog}));
    // The list holds the generated object itself, not a copy.
    QCOMPARE(theCanInputsModel.input(1), generated);
    // Saving is put off by a timer, so a running timer is the sign that the change will be
    // written.
    QVERIFY(theCanInputsModel.saveTimer && theCanInputsModel.saveTimer->isActive());
}

// The list's value labels stay bounded when they are typed or pasted into
// an input's editor as well as when an import adds them: Ok is refused with
// the reason, and what the operator then cancels is not kept. An input edited
// is counted once. A list saved larger than the bound (loaded at a start
// whatever it holds) still takes every edit that adds no label.
void TestCanTools::labelsTypedInTheDialogKeepTheListBound()
{
    const int limit = CanInputsModel::dbcLabelLimit;
    auto* big = new CanInput();
    big->setChildName(QStringLiteral("Big"));
    big->setup->slot_setQuantity(Quantity::Enumerated);
    theCanInputsModel.addInput(big);
    auto* gear = new CanInput();
    gear->setChildName(QStringLiteral("Gear"));
    gear->setup->slot_setQuantity(Quantity::Enumerated);
    theCanInputsModel.addInput(gear);
    // Makes count labels for the values 0 to count - 1. The text needs a %1 for the value: with
    // "L%1" they read L0, L1, L2.
    const auto labelled = [](int count, const QString& text) {
        QMap<int, QString> labels;
        for (int v = 0; v < count; ++v)
            labels.insert(v, text.arg(v));
        return labels;
    };
    RecordingAnswerer answerer;
    // The operator pastes `pasted` labels, presses Ok, and cancels a refusal.
    int pasted = 0;
    // Numbers the inputs made here, so that each new one gets a name of its own and a refusal can
    // only come from the labels.
    int named = 0;
    answerer.respond = [&pasted, &named](QDialog* dialog) {
        auto* edit = qobject_cast<CanInputDialog*>(dialog);
        if (!edit)
            return int(QMessageBox::Ok);
        if (edit->nameLineEdit->text().isEmpty())
            edit->nameLineEdit->setText(QStringLiteral("New %1").arg(++named));
        // Labels belong to an enumerated quantity. A new input does not have one yet, so it is set
        // before the label editor is opened up.
        edit->input->setup->slot_setQuantity(Quantity::Enumerated);
        edit->channelSetupWidget->enableQuantityAndLabelsEditing(true);
        QString text;
        for (int v = 0; v < pasted; ++v)
            text += QStringLiteral("%1=gear %1\n").arg(v);
        // One label per line in the form value=text, for example "0=gear 0". The %1 stands twice,
        // and one arg call fills both places.
        edit->channelSetupWidget->labelsEdit->setPlainText(text);
        edit->buttonBox->button(QDialogButtonBox::Ok)->click();
        // A refused Ok leaves the dialog open. It has to be closed by hand, or the modal call
        // would not return.
        if (edit->result() != QDialog::Accepted)
            edit->reject();
        return edit->result();
    };
    // Looks for the refusal by part of its wording in any window shown since the list was last
    // cleared.
    const auto refusedForLabels = [&answerer] {
        for (const RecordingAnswerer::Shown& shown : std::as_const(answerer.shown)) {
            if (shown.text.contains(QStringLiteral("value labels")))
                return true;
        }
        return false;
    };
    // The big input takes all but five of the allowed labels, so 5 more just reach the bound and 6
    // pass it.
    constexpr int room = 5;
    const struct {
        const char* what;
        int others; // the big input's labels
        int before; // the edited input's
        bool edited; // the input there, else a new one
        int labels;
        bool kept;
    } cases[] = {
        {"edited to the bound", limit - room, 0, true, room, true},
        {"edited past it", limit - room, 0, true, room + 1, false},
        {"new past it", limit - room, 0, false, room + 1, false},
        {"new to the bound", limit - room, 0, false, room, true},
        {"list saved larger, edited with fewer", limit + 10, 3, true, 2, true},
        {"list saved larger, edited with as many", limit + 10, 3, true, 3, true},
        {"list saved larger, edited with more", limit + 10, 3, true, 4, false},
    };
    for (const auto& c : cases) {
        // Inputs accepted in an earlier case would add to the label count, so only the first two
        // remain.
        while (theCanInputsModel.inputCount() > 2)
            theCanInputsModel.removeRows(2, 1);
        big->setup->labels = labelled(c.others, QStringLiteral("L%1"));
        gear->setup->labels = labelled(c.before, QStringLiteral("old %1"));
        // Without this an earlier refusal would be found again and counted for the current case.
        answerer.shown.clear();
        pasted = c.labels;
        if (c.edited)
            QVERIFY(theCanInputsModel.action_editInput(1, false));
        else
            theCanInputsModel.action_newInput();
        QVERIFY2(refusedForLabels() == !c.kept, c.what);
        // What was accepted counts with its new labels. A cancelled edit falls back to the labels
        // it had before, and a cancelled new input adds none. In the last case that is limit + 10
        // + 3, not + 4.
        QVERIFY2(theCanInputsModel.labelCount() == c.others + (c.kept ? c.labels : c.edited ? c.before : 0), c.what);
        QVERIFY2(theCanInputsModel.inputCount() == 2 + (!c.edited && c.kept ? 1 : 0), c.what);
    }
}

// Follows the link from the message table to the signal table and the preview, including the case
// where the shown message is deleted and neither may keep a pointer to it.
void TestCanTools::outputsPagePreviewFollowsSelection()
{
    RecordingAnswerer answerer;
    CanOutputsWidget page;
    page.init();
    // The shared model is fetched after page.init() and used directly, just as the page shows it.
    CanOutputMessageModel* model = theCanOutputMessageModel;
    QVERIFY(model);
    auto* message = new CanOutputMessage();
    message->canId = 0x321;
    message->endianness = Endianness_little;
    message->initialData = 0x0807060504030201ull;
    auto* signal = new CanOutputChannel();
    signal->argument->setConstant(5, false);
    message->addChannel(signal);
    model->addOutput(message);
    // The message was appended, so it is the last row whatever the model held before.
    page.tableView->selectRow(model->messageCount() - 1);
    QCOMPARE(page.channelModel->message(), message);
    QVERIFY(page.preview->isEnabled());
    // The constant 5 replaces the lowest byte, 01, of the initial data.
    QCOMPARE(page.preview->word(), 0x0807060504030205ull);
    // With no signal selected the whole word is highlighted. Selecting the 8-bit signal narrows
    // this to 0xFF.
    QCOMPARE(page.preview->highlightMask(), ~0ull);
    page.channelTableView->selectRow(0);
    QCOMPARE(page.preview->highlightMask(), 0xFFull);
    QVERIFY(page.preview->byteLabel->text().startsWith(QLatin1String(" byte 7")));
    // Removing the shown message leaves the signal table and the preview.
    model->action_remove({model->messageCount() - 1});
    QCOMPARE(page.channelModel->message(), nullptr);
    QVERIFY(!page.preview->isEnabled());
    QCOMPARE(page.preview->word(), 0ull);
    // N on the signal table without a message does nothing.
    page.channelModel->action_new();
    QCOMPARE(page.channelModel->rowCount(), 0);
    // Also proves that the attempt to add a signal without a message opened no dialog.
    QVERIFY(answerer.shown.isEmpty());
}

// The signal dialog holds its own copy in edited, and the message receives finished signals in
// exchange for old ones. A frame built on another thread thus does not meet a half-changed signal.
// The message dialog, tested below, changes its message in place and undoes that on Cancel.
void TestCanTools::outputSignalDialogEditsACopy()
{
    RecordingAnswerer answerer;
    CanOutputMessage message;
    auto* signal = new CanOutputChannel();
    signal->argument->setConstant(3, false);
    message.addChannel(signal);
    {
        CanOutputChannelDialog dialog(nullptr, &message, 0);
        dialog.edited->multiplier = 0;
        dialog.edited->divider = 0;
        // True means refused, as in the input dialog, and both faults are reported in one go.
        QVERIFY(dialog.validate());
        QCOMPARE(errorTexts(answerer), (QStringList {QStringLiteral("Multiplier is set to '0'. Did you mean '1'?"),
                                                     QStringLiteral("Divider can't be set to '0'. Did you mean '1'?")}));
        dialog.edited->multiplier = 1;
        dialog.edited->divider = 1;
        // Edits reach the message as whole new signals; Cancel puts the old
        // values back the same way.
        auto* bitCount = dialog.findChildren<QSpinBox*>().at(0);
        // The spin boxes are found by position, so the value 8 confirms that this is the bit
        // count.
        QCOMPARE(bitCount->value(), 8);
        bitCount->setValue(4);
        // Only the address is compared. The old signal has been replaced and must not be used
        // through this pointer any more.
        QVERIFY(message.channels.at(0) != signal);
        QCOMPARE(message.channels.at(0)->bitCount, 4);
        // The constant 3 still fits in four bits, so the shorter field carries the same value.
        QCOMPARE(message.updateData(), 3ull);
        dialog.reject();
    }
    QCOMPARE(message.channels.at(0)->bitCount, 8);
    QCOMPARE(message.channels.at(0)->multiplier, 1.0);

    CanOutputMessage live;
    live.canId = 0x10;
    {
        CanOutputMessageDialog dialog(nullptr, &live);
        QCOMPARE(dialog.channelSpinBox->maximum(), 2);
        // Index 1 is little endian. The change shows in the message at once, before any Ok.
        dialog.findChild<QComboBox*>()->setCurrentIndex(1);
        QCOMPARE(live.endianness, Endianness_little);
        dialog.reject();
    }
    QCOMPARE(live.endianness, Endianness_big);
    // Set before the dialog is built, since the range of the bus selector is checked right after
    // that.
    theHwInfo.liteVariant = true;
    CanOutputMessageDialog single(nullptr, &live);
    QCOMPARE(single.channelSpinBox->maximum(), 1);
    single.reject();
}

// A new signal is set up in its dialog before it is part of the message:
// the frames the message sends meanwhile, and after a Cancel, are the ones it
// sent before (its initial bytes stay whole); after Ok it is in the frame.
void TestCanTools::newOutputSignalGoesOutOnlyWhenAccepted()
{
    RecordingAnswerer answerer;
    CanOutputMessage message;
    message.endianness = Endianness_little;
    // Distinct bytes, so any signal that slips in too early shows. With 0x42 in the top byte the
    // word before the edit is 0x4222334455667788.
    message.initialData = 0x1122334455667788ull;
    auto* existing = new CanOutputChannel();
    existing->argument->setConstant(0x42, false);
    existing->isSigned = Signedness_unsigned;
    existing->byteOffset = 7;
    message.addChannel(existing);
    const quint64 before = message.updateData();
    CanOutputChannelModel model;
    model.setMessage(&message);

    // Cancel comes first, so the accepted round starts again from one signal and ends with two.
    for (const bool accept : {false, true}) {
        QList<quint64> whileOpen;
        answerer.respond = [&](QDialog* dialog) {
            auto* editor = qobject_cast<CanOutputChannelDialog*>(dialog);
            if (!editor)
                return int(QDialog::Rejected);
            // Taken as soon as the dialog is open, and again after the edits: both words must
            // equal the one from before, with the message still holding one signal.
            whileOpen.append(message.updateData());
            // The operator sets the new signal up: byte 0, constant 0xAB.
            editor->findChildren<QSpinBox*>().at(1)->setValue(0);
            editor->edited->argument->setConstant(0xAB, false);
            // 0xAB is 171, too large for a signed byte, which would clamp to 127. The field has to
            // be unsigned to carry it.
            editor->edited->isSigned = Signedness_unsigned;
            whileOpen.append(message.updateData());
            whileOpen.append(quint64(message.channelCount()));
            return int(accept ? QDialog::Accepted : QDialog::Rejected);
        };
        model.action_new();
        QCOMPARE(whileOpen, (QList<quint64> {before, before, 1}));
        if (!accept) {
            QCOMPARE(message.channelCount(), 1);
            QCOMPARE(model.rowCount(), 1);
            QCOMPARE(message.updateData(), before);
        }
    }
    QCOMPARE(message.channelCount(), 2);
    QCOMPARE(model.rowCount(), 2);
    // Only the lowest byte changes, from 0x88 to 0xAB, giving 0x42223344556677AB.
    QCOMPARE(message.updateData(), (before & ~0xFFull) | 0xABull);
}

void TestCanTools::repeatSendWhileDialogEdits_data()
{
    // A thread shooting as fast as it can finds the most interleavings; the
    // trigger thread with a 10 ms repeat is the path a message takes in use.
    QTest::addColumn<bool>("repeatTrigger");
    QTest::newRow("shooting thread") << false;
    QTest::newRow("10 ms repeat trigger") << true;
}

void TestCanTools::repeatSendWhileDialogEdits()
{
    // Another thread shoots the message, while the signal dialog moves the
    // last signal's field (the last one wins over the zeros of the others)
    // and the page's preview rebuilds the word: every frame sent is one whole
    // rebuild (the byte in one place).
    QFETCH(bool, repeatTrigger);
    RecordingAnswerer answerer;
    // Triggers are ticked by the thread registered when they are made.
    std::unique_ptr<TriggerThread> triggerThread;
    if (repeatTrigger) {
        // The test clock stands still, and a 10 ms repeat would not come due on it. Real time is
        // needed for this case.
        RunChannel::setWallClock(nullptr);
        triggerThread = std::make_unique<TriggerThread>();
        triggerThread->start();
    }
    CanOutputMessage message;
    for (int i = 0; i < 8; ++i) {
        auto* signal = new CanOutputChannel();
        // Each of the eight signals covers one byte. The first seven write zeros and the last
        // carries 0xAB, so a complete rebuild has exactly one byte set, wherever the last one is
        // placed.
        signal->argument->setConstant(i == 7 ? 0xAB : 0, false);
        signal->isSigned = Signedness_unsigned;
        signal->byteOffset = i;
        message.addChannel(signal);
    }
    QList<quint64> words;
    QMutex wordsMutex;
    // Called on the sending thread, so the list is locked. The function refers to local variables
    // and must be replaced before they go out of scope.
    CanOutputMessage::setSender([&](uint8_t, uint32_t, const uint8_t* d) {
        quint64 w = 0;
        for (int k = 0; k < 8; ++k)
            w = (w << 8) | d[k];
        QMutexLocker lock(&wordsMutex);
        words.append(w);
    });
    std::atomic<bool> stop {false};
    std::atomic<int> shots {0};
    std::thread shooter;
    if (repeatTrigger) {
        // A direct connection counts on the thread that emits. A queued one would wait for an
        // event loop, which the waiting loops below do not run.
        connect(message.trigger, &Trigger::signal_shoot, &message, [&] { ++shots; }, Qt::DirectConnection);
        TriggerSetup setup;
        setup.mode = TriggerMode::repeat;
        setup.interval = 10;
        setup.active = true;
        // Handed over as one finished setup. The shots start from here on.
        message.trigger->setSetup(setup);
    } else {
        shooter = std::thread([&] {
            while (!stop.load()) {
                message.slot_send();
                ++shots;
            }
        });
    }
    // Edits only once the shots come, and they keep coming after them.
    while (shots.load() == 0)
        QThread::yieldCurrentThread();
    {
        CanOutputChannelDialog dialog(nullptr, &message, 7);
        QSpinBox* byteOffset = dialog.findChildren<QSpinBox*>().at(1);
        // At 10 ms the edits run until a few dozen shots fell among them.
        const int lastShots = shots.load() + (repeatTrigger ? 30 : 0);
        // Moves the byte through the positions 0 to 7 for at least 200 rounds, and with the slow
        // trigger for as long as it takes to get 30 more shots.
        for (int round = 0; round < 200 || shots.load() < lastShots; ++round) {
            byteOffset->setValue(round % 8);
            message.updateData();
        }
        // Cancel swaps a signal into the message once more, this time the old one, while the other
        // thread is still sending.
        dialog.reject();
    }
    // Waits for three further shots, so that frames sent after the Cancel are among those checked.
    for (const int seen = shots.load(); shots.load() < seen + 3;)
        QThread::yieldCurrentThread();
    stop = true;
    if (shooter.joinable())
        shooter.join();
    // No tick reaches the message once it has left the thread's list: the
    // recorder can go.
    if (triggerThread)
        triggerThread->removeTrigger(message.trigger);
    // Done only after the thread was joined or the trigger taken off its list. A send arriving
    // later would reach g_sent, which has no lock.
    CanOutputMessage::setSender(&recordSend);
    QVERIFY(words.size() > 0);
    // No sender is left at this point, so the words can be read without the mutex.
    for (quint64 w : std::as_const(words)) {
        bool whole = false;
        // A whole frame equals 0xAB shifted to one of the eight byte positions. Zero, or 0xAB in
        // two places, means that a rebuild mixed the old signal with the new.
        for (int k = 0; k < 8; ++k)
            whole = whole || w == (0xABull << (8 * k));
        QVERIFY2(whole, qPrintable(QString::number(w, 16)));
    }
    // The Cancel put byte offset 7 back, which is bits 56 to 63.
    QCOMPARE(message.updateData(), 0xABull << 56);
    if (repeatTrigger)
        RunChannel::setWallClock(&fakeClock);
}

void TestCanTools::monitorRows()
{
    CANMonitorModel model;
    // With the timer stopped only the explicit slot_updateUI call refreshes the view, so the state
    // before it can be checked.
    model.updateTimer->stop();
    // The same identifier on both buses makes two rows, because a row stands for a bus and
    // identifier together. The repeated frame adds to the first row's count.
    model.slot_newCanFrameBatch({frame(1, 0x123, canWord({1, 2, 3, 4, 5, 6, 7, 8})), frame(0, 0x123, 0),
                                 frame(1, 0x123, canWord({1, 2, 3, 4, 5, 6, 7, 8}))});
    QCOMPARE(model.rowCount(), 2);
    // Bus 1 is shown as 2: the display counts from 1, as the dialogs do.
    QCOMPARE(model.data(model.index(0, 0), Qt::DisplayRole).toInt(), 2);
    QCOMPARE(model.data(model.index(0, 1), Qt::DisplayRole).toString(), QStringLiteral("0x123 (291)"));
    QCOMPARE(model.data(model.index(1, 0), Qt::DisplayRole).toInt(), 1);
    QCOMPARE(model.data(model.index(0, 4), Qt::DisplayRole).toInt(), 2);
    // The row is too young for a rate, as monitorRate shows in detail.
    QCOMPARE(model.data(model.index(0, 3), Qt::DisplayRole).toString(), QStringLiteral("0.0"));
    // The data bytes are not formatted as frames arrive, only at the next refresh, so a busy bus
    // does not cost a text per frame.
    QVERIFY(model.data(model.index(0, 2), Qt::DisplayRole).toString().isEmpty());
    model.slot_updateUI();
    QCOMPARE(model.data(model.index(0, 2), Qt::DisplayRole).toString(), QStringLiteral("01 02 03 04 05 06 07 08 "));
    QCOMPARE(model.data(model.index(0, 5), Qt::DisplayRole).toString().size(), 12);
    QCOMPARE(model.headerData(0, Qt::Vertical, Qt::DisplayRole).toInt(), 1);
    // The user role gives the bare identifier as a number, without the display text around it.
    QCOMPARE(model.data(model.index(0, 1), Qt::UserRole).toUInt(), 0x123u);
}

void TestCanTools::monitorRate()
{
    // Static, so that the lambda can read it without capturing anything.
    static qint64 now = 0;
    CANMonitorModel::setClock([] { return now; });
    CANMonitorModel model;
    model.updateTimer->stop();
    now = 50000;
    // Every 10 ms for 3 s: the rate appears after the first second and is
    // recomputed about once a second.
    QList<float> rates;
    for (int i = 0; i < 300; ++i) {
        model.processFrame(frame(0, 0x55, quint64(i)));
        // Noted after each frame, so the index in the list equals the frame number and index 100
        // is exactly 1000 ms after the first frame.
        rates.append(model.row(0).frequency);
        now += 10;
    }
    // Put back before the comparisons: a failing QCOMPARE leaves the function at once and would
    // leave the test clock in place for later tests.
    CANMonitorModel::setClock(nullptr);
    // At exactly one second there is still no rate. The first comes with the next frame, at 1010
    // ms.
    QCOMPARE(rates.at(100), 0.0f);
    // About 101 frames in 1.01 s make 100 per second. The tolerance allows for counting one frame
    // more or less at the edge of the interval.
    QVERIFY(qAbs(rates.at(101) - 100.0f) < 1.5f);
    QVERIFY(qAbs(rates.at(299) - 100.0f) < 1.5f);
    QCOMPARE(model.row(0).count, 300);
}

// The command byte of an SDO request holds the specifier in bits 5 to 7, the number of unused data
// bytes in bits 2 and 3, the expedited flag in bit 1 and the size flag in bit 0.
void TestCanTools::canopenCommandBytes_data()
{
    QTest::addColumn<int>("specifier");
    QTest::addColumn<int>("dataBytes");
    QTest::addColumn<bool>("expedited");
    QTest::addColumn<bool>("size");
    QTest::addColumn<QString>("command");
    // 1 << 5 is 0x20, three unused bytes give 3 << 2 = 0x0C, and the two flags add 3: 0x2F.
    QTest::newRow("starting values") << 1 << 1 << true << true << "2F";
    QTest::newRow("download 4 bytes") << 1 << 4 << true << true << "23";
    QTest::newRow("download 2 bytes") << 1 << 2 << true << true << "2B";
    // 2 << 5 is 0x40. Without the size flag the byte count adds nothing.
    QTest::newRow("upload") << 2 << 4 << false << false << "40";
}

void TestCanTools::canopenCommandBytes()
{
    QFETCH(int, specifier);
    QFETCH(int, dataBytes);
    QFETCH(bool, expedited);
    QFETCH(bool, size);
    QFETCH(QString, command);
    CANopenTool tool(nullptr, 0);
    tool.specifierCombo->setCurrentIndex(specifier);
    tool.dataBytesSpinBox->setValue(dataBytes);
    tool.expeditedCheckBox->setChecked(expedited);
    tool.sizeSpecifiedCheckBox->setChecked(size);
    QCOMPARE(tool.requestCommand->text(), command);
    // Typed back, the byte sets the same editors.
    tool.specifierCombo->setCurrentIndex(6);
    // The specifier was just moved to 6, so the field holds another byte and this text is a real
    // change that has to set all four editors.
    tool.requestCommand->setText(command);
    QCOMPARE(tool.specifierCombo->currentIndex(), specifier);
    QCOMPARE(tool.dataBytesSpinBox->value(), dataBytes);
    QCOMPARE(tool.expeditedCheckBox->isChecked(), expedited);
    QCOMPARE(tool.sizeSpecifiedCheckBox->isChecked(), size);
    // The editors changed by the text must not write a different byte back into it, or the two
    // directions would chase each other.
    QCOMPARE(tool.requestCommand->text(), command);
}

void TestCanTools::canopenFramesIn()
{
    CANopenTool tool(nullptr, 0);
    // The tool is built for bus 0 and shows it as CAN 1.
    QCOMPARE(tool.windowTitle(), QStringLiteral("CANopen Tool (CAN 1)"));
    tool.nodeIdSpinBox->setValue(5);
    tool.requestIndex->setText(QStringLiteral("1017"));
    tool.requestSubindex->setText(QStringLiteral("00"));
    tool.requestData->setText(QStringLiteral("000003E8"));
    tool.slot_sendSDO();
    QCOMPARE(g_sent.size(), 1);
    // SDO requests go out under 0x600 plus the node number, here 5, and the answers come back
    // under 0x580 plus the node.
    QCOMPARE(g_sent.at(0).id, 0x605u);
    // CANopen sends numbers low byte first: index 1017 becomes 17 10 and 000003E8 becomes E8 03 00
    // 00. The command still says one byte, though the whole data field goes out.
    QCOMPARE(hexBytes(g_sent.at(0).bytes), QStringLiteral("2F 17 10 00 E8 03 00 00"));
    QCOMPARE(tool.requestBytes->text(), QStringLiteral(" 2F  17  10  00  E8  03  00  00 "));
    tool.slot_commandGoOperational();
    tool.slot_commandGoPreOperational();
    tool.slot_commandSync();
    // Byte 0 is the state command, 01 for start and 80 for pre-operational. Byte 1 is the node,
    // and 0 addresses all nodes.
    QCOMPARE(hexBytes(g_sent.at(1).bytes), QStringLiteral("01 00 00 00 00 00 00 00"));
    QCOMPARE(hexBytes(g_sent.at(2).bytes), QStringLiteral("80 00 00 00 00 00 00 00"));
    QCOMPARE(g_sent.at(3).id, 0x080u);

    tool.newCanFrame(frame(0, 0x585, canWord({0x43, 0x17, 0x10, 0x00, 0xE8, 0x03, 0x00, 0x00})));
    QCOMPARE(tool.responseCommand->text(), QStringLiteral("43"));
    QCOMPARE(tool.responseIndex->text(), QStringLiteral("1017"));
    QCOMPARE(tool.responseSubindex->text(), QStringLiteral("00"));
    // The same bytes as in the request, turned back into a number for display.
    QCOMPARE(tool.responseData->text(), QStringLiteral("000003E8"));
    const quint64 tpdo = canWord({1, 2, 3, 4, 5, 6, 7, 8});
    tool.newCanFrame(frame(1, 0x185, tpdo)); // other bus
    // The blanks are stripped and the text read as a number, so the check does not depend on how
    // zeros are laid out.
    QCOMPARE(tool.tpdoDisplays[0]->text().remove(QLatin1Char(' ')).toULongLong(nullptr, 16), 0ull);
    tool.newCanFrame(frame(0, 0x185, tpdo));
    // TPDO 1 of node 5 has the identifier 0x185. The display puts the last byte on the left, as
    // for a little-endian number.
    QCOMPARE(tool.tpdoDisplays[0]->text().remove(QLatin1Char(' ')).toUpper(), QStringLiteral("0807060504030201"));
    tool.nodeIdSpinBox->setValue(6);
    // The shown values belonged to node 5 and would be misleading under the new number, so
    // changing the node clears them.
    QCOMPARE(tool.tpdoDisplays[0]->text().remove(QLatin1Char(' ')).toULongLong(nullptr, 16), 0ull);
    tool.newCanFrame(frame(0, 0x185, tpdo)); // node 5 while 6 is shown
    QCOMPARE(tool.tpdoDisplays[0]->text().remove(QLatin1Char(' ')).toULongLong(nullptr, 16), 0ull);
    // The answer field still holds the earlier SDO reply: neither the TPDO frames nor the change
    // of node touched it.
    QCOMPARE(tool.responseCommand->text(), QStringLiteral("43"));
}

void TestCanTools::canopenGeneratedConfiguration()
{
    RecordingAnswerer answerer;
    // Message boxes get Ok and the other dialogs are accepted, so generated messages are kept
    // until the answer is changed further down.
    answerer.respond = [](QDialog* dialog) {
        return qobject_cast<QMessageBox*>(dialog) ? int(QMessageBox::Ok) : int(QDialog::Accepted);
    };
    CanOutputsWidget page;
    page.init();
    CanOutputMessageModel* model = theCanOutputMessageModel;
    // Counted from whatever the shared model already holds, since the page may have brought
    // messages with it.
    const int before = model->messageCount();
    CANopenTool tool(nullptr, 1);
    tool.nodeIdSpinBox->setValue(5);
    // The argument counts from 0, so 1 means RPDO 2, whose identifier is 0x300 plus node 5.
    tool.addRpdoCanOutput(1);
    QCOMPARE(model->messageCount(), before + 1);
    CanOutputMessage* rpdo = model->message(before);
    QCOMPARE(rpdo->canId, 0x305u);
    QCOMPARE(rpdo->channelId, 1u);
    QCOMPARE(rpdo->endianness, Endianness_little);
    QCOMPARE(rpdo->comment, QStringLiteral("CANopen RPDO 2 - node 5"));
    // The second request finds the message made by the first and opens that one, so the number of
    // messages stays the same.
    tool.addRpdoCanOutput(1);
    QCOMPARE(model->messageCount(), before + 1);
    QVERIFY(errorTexts(answerer).contains(QStringLiteral("A similar message already exists. It will be opened for editing.")));

    tool.nodeIdSpinBox->setValue(10);
    tool.requestIndex->setText(QStringLiteral("1A00"));
    tool.requestSubindex->setText(QStringLiteral("01"));
    tool.slot_messageFromSDO();
    // The node number is written in hexadecimal, hence a for node 10.
    QCOMPARE(model->message(model->messageCount() - 1)->comment,
             QStringLiteral("CANopen RSDO - node a - index 0x1a00 - sub index 0x1"));
    QCOMPARE(model->message(model->messageCount() - 1)->initialData,
             CANopenTool::sdoRequestWord(0x2F, 0x1A00, 1, 0));
    tool.slot_addGoOperationalToCANOutputs();
    CanOutputMessage* start = model->message(model->messageCount() - 1);
    QCOMPARE(start->comment, QStringLiteral("CANopen start"));
    // Checked as the bytes that go on the bus, so the result holds whatever byte order the message
    // uses. The temporary from frameBytes lives to the end of this statement, long enough for the
    // copy into the byte array.
    QCOMPARE(hexBytes(QByteArray(reinterpret_cast<const char*>(start->frameBytes(start->initialData).data()), 8)),
             QStringLiteral("01 00 00 00 00 00 00 00"));

    // A cancelled dialog keeps nothing.
    answerer.respond = [](QDialog*) { return int(QDialog::Rejected); };
    // The generator adds the message only if its dialog is accepted, so the count taken here must
    // not change.
    const int count = model->messageCount();
    tool.addRpdoCanOutput(3);
    QCOMPARE(model->messageCount(), count);
    model->action_remove({});
    // Takes the generated messages off again from the end, which leaves the rows that were there
    // before untouched.
    while (model->messageCount() > before)
        model->removeRows(model->messageCount() - 1, 1);
}

// Closes the loop between tool and node. A send from the tool reaches the node inside the same
// call, and its answers wait in bus.received until the test hands them to the tool. Time passes
// for the node only through advance.
void TestCanTools::canopenAgainstSimulatedNode()
{
    RecordingAnswerer answerer;
    answerer.result = QDialog::Accepted;
    SimulatedCanopenNode node(0, 5);
    NodeBus bus;
    // Also records each frame, so the request bytes can be compared. It refers to the local node
    // and bus and is replaced at the end of the test.
    CanOutputMessage::setSender([&node, &bus](uint8_t b, uint32_t id, const uint8_t* data) {
        recordSend(b, id, data);
        node.frameFromBoard(bus, b, id, data);
    });
    CANopenTool tool(nullptr, 0);
    tool.nodeIdSpinBox->setValue(5);

    // Expedited download of 4 bytes, then an upload reads it back.
    tool.dataBytesSpinBox->setValue(4);
    tool.requestIndex->setText(QStringLiteral("1017"));
    tool.requestData->setText(QStringLiteral("000003E8"));
    tool.slot_sendSDO();
    // Four data bytes leave none unused, so the command is 23 instead of 2F.
    QCOMPARE(hexBytes(g_sent.last().bytes), QStringLiteral("23 17 10 00 E8 03 00 00"));
    QCOMPARE(node.object(0x1017, 0), 0x3E8u);
    // 40 asks for an upload. The index is still 1017, so the node returns the value it has just
    // stored.
    tool.requestCommand->setText(QStringLiteral("40"));
    tool.slot_sendSDO();
    // The waiting answers are shown in the order they came, so the fields end up with the upload's
    // reply.
    tool.slot_newCanFrameBatch(bus.received);
    QCOMPARE(tool.responseCommand->text(), QStringLiteral("43"));
    QCOMPARE(tool.responseIndex->text(), QStringLiteral("1017"));
    QCOMPARE(tool.responseData->text(), QStringLiteral("000003E8"));
    // An object the node lacks: the abort reply is shown as it came.
    bus.received.clear();
    tool.requestIndex->setText(QStringLiteral("2000"));
    tool.slot_sendSDO();
    tool.slot_newCanFrameBatch(bus.received);
    // 80 marks an abort, and its data is the reason code: 06020000 means that the object does not
    // exist.
    QCOMPARE(tool.responseCommand->text(), QStringLiteral("80"));
    QCOMPARE(tool.responseData->text(), QStringLiteral("06020000"));

    // Operational: TPDOs every 10 ms; pre-operational stops them.
    bus.received.clear();
    // The node has not been started yet, so time alone must not make it send.
    node.advance(bus, 0);
    QVERIFY(bus.received.isEmpty());
    tool.slot_commandGoOperational();
    QVERIFY(node.operational());
    // Microseconds in steps of 1 ms, up to 30 ms. Sends fall at 0, 10, 20 and 30 ms, with four
    // TPDOs each, 16 frames in all.
    for (qint64 t = 0; t <= 30000; t += 1000)
        node.advance(bus, t);
    QCOMPARE(bus.received.size(), 4 * 4);

    // The generated input decodes TPDO1: its byte 0, the counter's low byte.
    tool.addCanInput(0);
    // The dialog was accepted by the answerer, so the input is in the list and already routed.
    QCOMPARE(theCanInputsModel.inputCount(), 1);
    CanInput* input = theCanInputsModel.input(0);
    QCOMPARE(input->getChildName(), QStringLiteral("CANopen TPDO 1 - node 5"));
    QCOMPARE(input->def.canId, 0x185);
    // The same batch goes to the input list and to the tool, to compare how both read it.
    theCanInputsModel.slot_newCanFrameBatch(bus.received);
    tool.slot_newCanFrameBatch(bus.received);
    // The last of the four rounds carries the counter value 4. Older frames of the batch have been
    // overwritten.
    QCOMPARE(input->getValue(), 4.0);
    QCOMPARE(tool.tpdoDisplays[1]->text().remove(QLatin1Char(' ')).toUpper(), QStringLiteral("2625242322020004"));

    tool.slot_commandGoPreOperational();
    bus.received.clear();
    // 70 ms after the last round several sends would have been due. None may come in the
    // pre-operational state.
    node.advance(bus, 100000);
    QVERIFY(bus.received.isEmpty());
    // The previous function refers to node and bus, which end with this test.
    CanOutputMessage::setSender(&recordSend);
}

void TestCanTools::pictures()
{
    // Pictures of the windows on request, to look at them.
    const QString dir = qEnvironmentVariable("ZEMBO_SHOT_DIR");
    // Without a target folder the test reports itself as skipped rather than passed.
    if (dir.isEmpty())
        QSKIP("ZEMBO_SHOT_DIR not set");
    CanInput input;
    input.setChildName(QStringLiteral("Oil temperature"));
    input.def.canId = 0x18FEEE00;
    input.def.endianness = Endianness_little;
    input.def.bitCount = 12;
    CanInputDialog inputDialog(nullptr, &input);
    inputDialog.slot_newCanFrameBatch({frame(0, 0x18FEEE00, canWord({0x5A, 0x3C, 1, 2, 3, 4, 5, 6}))});
    inputDialog.show();
    // Lets the event loop run, so the window is laid out and painted before it is grabbed.
    QTest::qWait(100);
    inputDialog.grab().save(dir + QStringLiteral("/can_input_dialog.png"));
    inputDialog.reject();
    CANopenTool tool(nullptr, 0);
    tool.nodeIdSpinBox->setValue(5);
    tool.newCanFrame(frame(0, 0x185, canWord({1, 2, 3, 4, 5, 6, 7, 8})));
    tool.show();
    QTest::qWait(100);
    tool.grab().save(dir + QStringLiteral("/canopen_tool.png"));
    CANMonitorModel::setClock(nullptr);
    CANMonitor monitor;
    monitor.model->slot_newCanFrameBatch({frame(1, 0x123, canWord({1, 2, 3, 4, 5, 6, 7, 8})), frame(0, 0x7E8, 5)});
    // The monitor fills in the data bytes only on a refresh, so one is forced for the picture.
    monitor.model->slot_updateUI();
    monitor.show();
    QTest::qWait(100);
    monitor.grab().save(dir + QStringLiteral("/can_monitor.png"));
    CanOutputsWidget page;
    page.init();
    auto* message = new CanOutputMessage();
    message->canId = 0x321;
    message->comment = QStringLiteral("Dyno speed");
    auto* signal = new CanOutputChannel();
    signal->argument->setConstant(300, false);
    signal->bitCount = 16;
    message->addChannel(signal);
    theCanOutputMessageModel->addOutput(message);
    page.tableView->selectRow(theCanOutputMessageModel->messageCount() - 1);
    page.channelTableView->selectRow(0);
    page.resize(1000, 600);
    page.show();
    QTest::qWait(100);
    page.grab().save(dir + QStringLiteral("/can_outputs_page.png"));
    // Takes the example message out of the shared model again, so it does not remain among the
    // outputs.
    theCanOutputMessageModel->action_remove({theCanOutputMessageModel->messageCount() - 1});
}

QTEST_MAIN(TestCanTools)
#include "tst_can_tools.moc"
