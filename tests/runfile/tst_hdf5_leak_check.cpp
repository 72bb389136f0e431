// What LeakSanitizer tells of memory that stays behind through the HDF5
// library: a block the library handed us and we never gave back is our leak
// and reported; only in a process whose file close failed, where the
// library's clean-up is left out on purpose and it loses the half-closed
// file's blocks, is the library's memory let be. Each case runs in a child
// process of this program, since the check runs at a process's end, with the
// suppressions the test runner gives every test.
#include "Hdf5Exit.h"
#include "Hdf5Lock.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <hdf5.h>

#include <cstring>

namespace {

const char* const leakArgument = "--leak-through-library";
const char* const failedCloseArgument = "--after-failed-close";

// Held only until the block is let go, so no stack slot or register keeps it.
void* volatile g_handedOver = nullptr;

int leakThroughLibrary(bool afterFailedClose)
{
    {
        Hdf5Lock lock;
        g_handedOver = H5allocate_memory(4096, false);
        if (!g_handedOver)
            return 2;
        std::memset(g_handedOver, 0x5a, 4096);
    }
    g_handedOver = nullptr;
    if (afterFailedClose)
        Hdf5Exit::noteFailedClose();
    return 0;
}

} // namespace

class TestHdf5LeakCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void blockHandedOverByTheLibrary_data();
    void blockHandedOverByTheLibrary();
};

void TestHdf5LeakCheck::blockHandedOverByTheLibrary_data()
{
    QTest::addColumn<bool>("afterFailedClose");
    QTest::addColumn<bool>("reported");
    QTest::newRow("every close succeeded: ours, reported") << false << true;
    QTest::newRow("a close failed: the library's, let be") << true << false;
}

void TestHdf5LeakCheck::blockHandedOverByTheLibrary()
{
#if !defined(ZEMBO_SANITIZER_ADDRESS)
    QSKIP("leaks are checked by the address-sanitizer build only");
#else
    QFETCH(bool, afterFailedClose);
    QFETCH(bool, reported);
    QStringList arguments{QString::fromLatin1(leakArgument)};
    if (afterFailedClose)
        arguments << QString::fromLatin1(failedCloseArgument);
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), arguments);
    QVERIFY2(child.waitForFinished(-1), qPrintable(child.errorString()));
    const QString report = QString::fromLocal8Bit(child.readAllStandardError());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(report.contains(QStringLiteral("LeakSanitizer: detected memory leaks")) == reported, qPrintable(report));
    QVERIFY2((child.exitCode() != 0) == reported, qPrintable(report));
    // Either way the block went through the library: reported with its
    // frames, or listed as let be by the entry that names it.
    QVERIFY2(report.contains(QStringLiteral("libhdf5_serial.so")), qPrintable(report));
    if (!reported)
        QVERIFY2(report.contains(QStringLiteral("Suppressions used:")), qPrintable(report));
#endif
}

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], leakArgument) == 0)
        return leakThroughLibrary(argc > 2 && std::strcmp(argv[2], failedCloseArgument) == 0);
    QCoreApplication app(argc, argv);
    TestHdf5LeakCheck test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hdf5_leak_check.moc"
