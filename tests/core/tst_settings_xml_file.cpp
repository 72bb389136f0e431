// A list's XML file in the configuration folder: what a load finds, where a
// malformed file goes, and when saving must stay off so that the only copy
// of the operator's list survives.
#include "KeptCopies.h"
#include "MySettings.h"
#include "SettingsXmlFile.h"

#include <QDir>
#include <QDomDocument>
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
    void faultsAsAWholeParseFindsThem_data();
    void faultsAsAWholeParseFindsThem();
    void malformedFileThatCannotBeKeptStopsSaving();
    void eachDamageIsKeptUnderItsOwnName();
    void nothingIsSavedBeforeTheFileWasLocated();
};

void TestSettingsXmlFile::init()
{
    QFile::remove(path());
    removeKeptCopies(path());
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
        QVERIFY(keptCopies(path()).isEmpty());
    } else {
        // Kept aside whole; the next save starts a new file and leaves it.
        QCOMPARE(file.keptAs(), keptCopy(path()));
        QCOMPARE(readFile(file.keptAs()), content);
        QVERIFY(!QFile::exists(path()));
    }
    QVERIFY(file.saveAllowed());
    QVERIFY(file.save(QStringLiteral("<list>ä</list>")));
    QCOMPARE(readFile(path()), QStringLiteral("<list>ä</list>").toUtf8());
    if (!reason.isEmpty())
        QCOMPARE(readFile(file.keptAs()), content);
}

// The file is checked without building its tree; what it finds, where, and
// the root it takes must be what Qt's document parse of the same text says.
void TestSettingsXmlFile::faultsAsAWholeParseFindsThem_data()
{
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("declaration, comment, root") << QByteArray("<?xml version=\"1.0\"?>\n<!-- x -->\n<list a=\"1\"/>");
    QTest::newRow("prefixed root") << QByteArray("<x:list><x:item/></x:list>");
    QTest::newRow("doctype") << QByteArray("<!DOCTYPE list>\n<list/>");
    QTest::newRow("empty") << QByteArray("\n");
    QTest::newRow("cut off in a tag") << QByteArray("<list>\n <item a=\"1\"");
    QTest::newRow("cut off in the text") << QByteArray("<list>\n <item>abc");
    QTest::newRow("wrong end tag") << QByteArray("<list>\n <item></list>");
    QTest::newRow("two roots") << QByteArray("<list/>\n<list/>");
    QTest::newRow("unquoted attribute") << QByteArray("<list>\n <item a=1/></list>");
    QTest::newRow("undefined entity") << QByteArray("<list>&nope;</list>");
    QTest::newRow("text before the root") << QByteArray("junk<list/>");
    QByteArray binary;
    for (int i = 0; i < 256; ++i)
        binary.append(char(128 + (i * 37) % 128));
    QTest::newRow("binary") << binary;
}

void TestSettingsXmlFile::faultsAsAWholeParseFindsThem()
{
    QFETCH(QByteArray, content);
    writeFile(path(), content);
    const QString text = QString::fromUtf8(content);
    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    const bool parsed = document.setContent(text, &message, &line, &column);
    const QString root = parsed ? document.documentElement().tagName() : QString();

    SettingsXmlFile file(kName, QStringLiteral("List"));
    QString read;
    QCOMPARE(file.load(&read), parsed);
    QCOMPARE(file.malformed(), !parsed);
    if (!parsed) {
        QCOMPARE(file.reason(), QStringLiteral("line %1, column %2: %3").arg(line).arg(column).arg(message));
        return;
    }
    // Its root taken, another refused.
    QVERIFY(!root.isEmpty());
    SettingsXmlFile same(kName, QStringLiteral("List"));
    QVERIFY(same.load(&read, root));
    SettingsXmlFile other(kName, QStringLiteral("List"));
    QVERIFY(!other.load(&read, root + QStringLiteral("s")));
    QCOMPARE(other.reason(), QStringLiteral("the root element is not %1s").arg(root));
}

void TestSettingsXmlFile::malformedFileThatCannotBeKeptStopsSaving()
{
    // A name so long that the kept copy's longer name is refused by the file
    // system (root may write anywhere, so no permission can stand in): the
    // file can be neither moved nor copied, so it stays the only copy and
    // must not be saved over.
    const QString name = QString(240, QLatin1Char('l')) + QStringLiteral(".xml");
    writeFile(path(name), "<list><item");
    SettingsXmlFile file(name, QStringLiteral("List"));
    QString text;
    QVERIFY(!file.load(&text));
    QVERIFY(file.malformed());
    QVERIFY(file.keptAs().isEmpty());
    QVERIFY(!file.saveAllowed());
    QVERIFY(!file.save(QStringLiteral("<list/>")));
    QCOMPARE(readFile(path(name)), QByteArray("<list><item"));
    QFile::remove(path(name));
}

void TestSettingsXmlFile::eachDamageIsKeptUnderItsOwnName()
{
    // Damaged three times in a row, within the same second: three copies,
    // each holding what was damaged, none written over by the next.
    const QList<QByteArray> damaged{"<list><first", "<list><second", "<list><third"};
    QStringList told;
    for (const QByteArray& content : damaged) {
        writeFile(path(), content);
        SettingsXmlFile file(kName, QStringLiteral("List"));
        QString text;
        QVERIFY(!file.load(&text));
        QVERIFY(!file.keptAs().isEmpty());
        QVERIFY(file.saveAllowed());
        told.append(file.keptAs());
    }
    QCOMPARE(keptCopies(path()).size(), 3);
    for (qsizetype i = 0; i < damaged.size(); ++i) {
        QVERIFY2(told.at(i).startsWith(path() + QStringLiteral(".bad-")), qPrintable(told.at(i)));
        QCOMPARE(readFile(told.at(i)), damaged.at(i));
    }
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
