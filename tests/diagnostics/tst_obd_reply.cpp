/*
 * Passes raw adapter text through ObdThread's static functions in the order cleanReply,
 * assembleReply, answerTo, judgeReply, and checks both the resulting text and the verdict. The raw
 * text is written by hand in the data rows and printed by the simulated adapter in the multi-frame
 * test. The last test checks expectedPrefix, which derives from a command the prefix and length
 * that judgeReply takes. No OBD thread is started.
 */
#include "ObdThread.h"
#include "SimulatedObdAdapter.h"

#include <QTest>

// Reply clean-up, assembly and verdicts as the OBD thread judges adapter output.
class TestObdReply : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void verdicts_data();
    void verdicts();
    void simulatorMultiFrame();
    void expectedPrefixes_data();
    void expectedPrefixes();
};

void TestObdReply::verdicts_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("prefixLength");
    QTest::addColumn<int>("dataLength");
    QTest::addColumn<QByteArray>("assembled");
    QTest::addColumn<int>("verdict");

    QTest::newRow("single line") << QByteArray("410C1AF8\r\r>") << QByteArray("410C") << 4 << -1
                                 << QByteArray("410C1AF8") << int(Ok);
    // Cleaning also turns the hex to upper case, since the expected prefixes are compared in upper
    // case.
    QTest::newRow("lower-case hex, line feeds") << QByteArray("410c1af8\r\n\r\n>") << QByteArray("410C") << 4 << -1
                                                << QByteArray("410C1AF8") << int(Ok);
    // The first line is the length, 0x014 = 20 bytes, and is dropped with the frame numbers; 6 + 7
    // + 7 bytes of payload remain.
    QTest::newRow("multi-frame, headers off")
        << QByteArray("014\r0:490201314434\r1:47503030523535\r2:42313233343536\r\r>") << QByteArray() << 0 << -1
        << QByteArray("49020131443447503030523535423132333435 36").replace(" ", "") << int(Ok);
    // The length 0x00A announces 10 bytes, but the assembled text has 13: the three padding bytes
    // of the last frame stay, so a reader of the payload must not take its end as data.
    QTest::newRow("multi-frame with blanks")
        << QByteArray("00A\r0: 62 F1 90 01 02 03\r1: 04 05 06 07 00 00 00\r\r>") << QByteArray("62F190") << 6 << -1
        << QByteArray("62F19001020304050607000000") << int(Ok);
    QTest::newRow("negative outweighed") << QByteArray("7F0112\r410C1AF8\r\r>") << QByteArray("410C") << 4 << -1
                                         << QByteArray("410C1AF8") << int(Ok);
    QTest::newRow("pending then answer") << QByteArray("7F2278\r62F18C534E\r\r>") << QByteArray("62F18C") << 6 << -1
                                         << QByteArray("62F18C534E") << int(Ok);
    // With no positive line to prefer, both refusals stay, joined by a carriage return, and the
    // verdict is NegativeResponse although the prefix does not match.
    QTest::newRow("all negative") << QByteArray("7F2231\r7F2231\r\r>") << QByteArray("62F190") << 6 << -1
                                  << QByteArray("7F2231\r7F2231") << int(NegativeResponse);
    QTest::newRow("searching then no data") << QByteArray("SEARCHING...\rNO DATA\r\r>") << QByteArray("410C") << 4
                                            << -1 << QByteArray("NO DATA") << int(NoData);
    // A data length of -1 turns the length check off, so a reply without any data after the prefix
    // still passes.
    QTest::newRow("prefix only") << QByteArray("410C\r\r>") << QByteArray("410C") << 4 << -1 << QByteArray("410C")
                                 << int(Ok);
    // The reply has 6 hex digits, below the 8 asked for even with its prefix counted.
    QTest::newRow("too short") << QByteArray("414F01\r\r>") << QByteArray("414F") << 4 << 8 << QByteArray("414F01")
                               << int(TooShort);
    // An empty expected prefix accepts anything, even the text that gives NoData when a prefix is
    // set.
    QTest::newRow("any reply passes") << QByteArray("NO DATA\r\r>") << QByteArray() << 0 << -1
                                      << QByteArray("NO DATA") << int(Ok);
    QTest::newRow("unable") << QByteArray("UNABLE TO CONNECT\r\r>") << QByteArray("4100") << 0 << -1
                            << QByteArray("UNABLE TO CONNECT") << int(UnableToConnect);
    QTest::newRow("stopped") << QByteArray("STOPPED\r\r>") << QByteArray("4100") << 0 << -1
                             << QByteArray("STOPPED") << int(Stopped);
    QTest::newRow("unknown command") << QByteArray("?\r\r>") << QByteArray("OK") << 0 << -1 << QByteArray("?")
                                     << int(UnexpectedReply);
    // Empty input goes through all the steps and is refused only because something was expected.
    QTest::newRow("nothing") << QByteArray() << QByteArray("OK") << 0 << -1 << QByteArray() << int(UnexpectedReply);
    QTest::newRow("echoed command") << QByteArray("ATL0\rOK\r\r>") << QByteArray("ATL0\rOK") << 0 << -1
                                    << QByteArray("ATL0\rOK") << int(Ok);
    QTest::newRow("two ECUs") << QByteArray("410D00\r410D00\r\r>") << QByteArray("410D") << 4 << -1
                              << QByteArray("410D00\r410D00") << int(Ok);
    // A line of another PID first: the answer is the line that is one.
    QTest::newRow("another PID's line first") << QByteArray("410D3C\r410C1AF8\r\r>") << QByteArray("410C") << 4
                                              << -1 << QByteArray("410C1AF8") << int(Ok);
    // Without a matching line answerTo leaves the reply as it is, so that judgeReply can refuse
    // it.
    QTest::newRow("another PID's line only") << QByteArray("410D3C\r\r>") << QByteArray("410C") << 4 << -1
                                             << QByteArray("410D3C") << int(UnexpectedReply);
}

void TestObdReply::verdicts()
{
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, expected);
    QFETCH(int, prefixLength);
    QFETCH(int, dataLength);
    QFETCH(QByteArray, assembled);
    QFETCH(int, verdict);
    // Frames must be joined before answerTo looks for the prefix, because a multi-frame answer
    // carries it behind a length line and a frame number.
    const QByteArray text = ObdThread::answerTo(ObdThread::assembleReply(ObdThread::cleanReply(raw)), expected);
    QCOMPARE(text, assembled);
    QCOMPARE(int(ObdThread::judgeReply(text, expected, prefixLength, dataLength)), verdict);
}

// What the simulated adapter prints for long answers assembles to the payload.
void TestObdReply::simulatorMultiFrame()
{
    SimulatedObdAdapter adapter;
    // The adapter keeps these settings between commands. The reset comes first, as it would undo
    // the others; then echo, blanks and line feeds go off and a CAN protocol is chosen.
    adapter.handleCommand("ATZ");
    adapter.handleCommand("ATE0");
    adapter.handleCommand("ATS0");
    adapter.handleCommand("ATL0");
    adapter.handleCommand("ATSP6");
    // 17 characters plus the 3 bytes of 490201 make 20 bytes, too many for one CAN frame, so the
    // answer is split.
    const QByteArray vin = QByteArray("1ZEMB0SIMULAT0R01").toHex().toUpper();
    QCOMPARE(ObdThread::assembleReply(ObdThread::cleanReply(adapter.handleCommand("0902"))), "490201" + vin);
    adapter.handleCommand("ATSH7E0");
    QCOMPARE(ObdThread::assembleReply(ObdThread::cleanReply(adapter.handleCommand("22F190"))), "62F190" + vin);
    // 3 + 6 = 9 bytes leave the second frame partly filled. The exact comparison holds only if the
    // adapter prints no padding, which assembly would keep.
    QCOMPARE(ObdThread::assembleReply(ObdThread::cleanReply(adapter.handleCommand("22F18C"))),
             "62F18C" + QByteArray("SN0001").toHex().toUpper());
    QCOMPARE(ObdThread::assembleReply(ObdThread::cleanReply(adapter.handleCommand("2201"))), QByteArray("7F2231"));
    adapter.handleCommand("ATSH7DF");
    // Functional request: the transmission's refusal is outweighed by the engine's answer.
    const QByteArray both = ObdThread::assembleReply(ObdThread::cleanReply(adapter.handleCommand("22F190")));
    // Only the start is compared, and answerTo is left out: assembly alone must put the positive
    // answer first for the prefix check to pass.
    QVERIFY(both.startsWith("62F190" + vin));
    QCOMPARE(int(ObdThread::judgeReply(both, "62F190", 6, -1)), int(Ok));
}

void TestObdReply::expectedPrefixes_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<int>("length");
    // A positive answer repeats the service plus 0x40, then the identifier: 01 0C gives 41 0C, 4
    // hex digits, and 22 F190 gives 62 F190, 6 digits. The frame number of service 02 is not part
    // of the prefix.
    QTest::newRow("service 01") << QByteArray("010C") << QByteArray("410C") << 4;
    QTest::newRow("service 02") << QByteArray("020C00") << QByteArray("420C") << 4;
    QTest::newRow("service 22") << QByteArray("22F190") << QByteArray("62F190") << 6;
    // No prefix is derived for this service, so judgeReply accepts any reply to it.
    QTest::newRow("service 09") << QByteArray("0902") << QByteArray() << 0;
    QTest::newRow("service 00") << QByteArray("0000") << QByteArray() << 0;
}

void TestObdReply::expectedPrefixes()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, prefix);
    QFETCH(int, length);
    // Starting at -1 shows that the function itself writes the 0 when there is no prefix.
    int prefixLength = -1;
    QCOMPARE(ObdThread::expectedPrefix(command, prefixLength), prefix);
    QCOMPARE(prefixLength, length);
}

QTEST_GUILESS_MAIN(TestObdReply)
#include "tst_obd_reply.moc"
