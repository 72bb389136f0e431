// A list's XML file in the configuration folder: what a load finds, where a
// malformed file goes, and when saving must stay off so that the only copy
// of the operator's list survives.
#include "MySettings.h"
#include "SettingsXmlFile.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

const QString kName = QStringLiteral("list.xml");

QString path(const QString& name = kName)
{
    return theSettings.settingsDir.filePath(name);
}

void writeFile(const QString& file, const QByteArray& bytes)
{
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray readFile(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

} // namespace

class TestSettingsXmlFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void load_data();
    void load();
    void malformedFileThatCannotBeKeptStopsSaving();
    void nothingIsSavedBeforeTheFileWasLocated();
};

void TestSettingsXmlFile::init()
{
    QFile::remove(path());
    QFile::remove(path() + QStringLiteral(".bad"));
    QDir(path() + QStringLiteral(".bad")).removeRecursively();
}

void TestSettingsXmlFile::load_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file
    QTest::addColumn<QString>("root");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("reason"); // how it starts; empty: not malformed

    QTest::newRow("no file") << QByteArray() << QString() << false << QString();
    QTest::newRow("well formed") << QByteArray("<list><item/></list>") << QString() << true << QString();
    QTest::newRow("expected root") << QByteArray("<list/>") << QStringLiteral("list") << true << QString();
    QTest::newRow("other root") << QByteArray("<other/>") << QStringLiteral("list") << false
                                << QStringLiteral("the root element is not list");
    QTest::newRow("cut off") << QByteArray("<list><item") << QString() << false
                             << QStringLiteral("line 1, column ");
}

void TestSettingsXmlFile::load()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, root);
    QFETCH(bool, loaded);
    QFETCH(QString, reason);
    if (!content.isEmpty())
        writeFile(path(), content);

    SettingsXmlFile file(kName, QStringLiteral("List"));
    QString text;
    QCOMPARE(file.load(&text, root), loaded);
    QCOMPARE(file.path(), path());
    QCOMPARE(file.malformed(), !reason.isEmpty());
    QVERIFY2(file.reason().startsWith(reason), qPrintable(file.reason()));
    if (loaded)
        QCOMPARE(text.toUtf8(), content);
    if (reason.isEmpty()) {
        QVERIFY(file.keptAs().isEmpty());
        QVERIFY(!QFile::exists(path() + QStringLiteral(".bad")));
    } else {
        // Kept aside whole; the next save starts a new file and leaves it.
        QCOMPARE(file.keptAs(), path() + QStringLiteral(".bad"));
        QCOMPARE(readFile(file.keptAs()), content);
        QVERIFY(!QFile::exists(path()));
    }
    QVERIFY(file.saveAllowed());
    QVERIFY(file.save(QStringLiteral("<list>ä</list>")));
    QCOMPARE(readFile(path()), QStringLiteral("<list>ä</list>").toUtf8());
    if (!reason.isEmpty())
        QCOMPARE(readFile(file.keptAs()), content);
}

void TestSettingsXmlFile::malformedFileThatCannotBeKeptStopsSaving()
{
    // A folder in the way of "<name>.bad": the file can be neither moved nor
    // copied there, so it stays the only copy and must not be saved over.
    QVERIFY(QDir(theSettings.settingsDir).mkpath(kName + QStringLiteral(".bad/inside")));
    writeFile(path(), "<list><item");
    SettingsXmlFile file(kName, QStringLiteral("List"));
    QString text;
    QVERIFY(!file.load(&text));
    QVERIFY(file.malformed());
    QVERIFY(file.keptAs().isEmpty());
    QVERIFY(!file.saveAllowed());
    QVERIFY(!file.save(QStringLiteral("<list/>")));
    QCOMPARE(readFile(path()), QByteArray("<list><item"));
}

void TestSettingsXmlFile::nothingIsSavedBeforeTheFileWasLocated()
{
    // A recorded run's list never loads the live file and must never write it.
    SettingsXmlFile file(kName, QStringLiteral("List"));
    QVERIFY(file.path().isEmpty());
    QVERIFY(!file.save(QStringLiteral("<list/>")));
    QVERIFY(!QFile::exists(path()));
    file.locate();
    QCOMPARE(file.path(), path());
    QVERIFY(file.save(QStringLiteral("<list/>")));
    QCOMPARE(readFile(path()), QByteArray("<list/>"));
}

QTEST_GUILESS_MAIN(TestSettingsXmlFile)
#include "tst_settings_xml_file.moc"
