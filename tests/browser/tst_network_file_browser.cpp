// The online library browser against a preset library served on loopback by
// Python's http.server (library_server.py): the list as shown, downloads and
// the addresses they ask for, every failure and its message, a dialog closed
// while a request runs, and the channel-setup models' import from the server.
#include "ChannelSetup.h"
#include "ChannelSetupModel.h"
#include "MenuDriver.h"
#include "NetworkFileBrowser.h"
#include "RecordingAnswerer.h"
#include "SlowedRun.h"
#include "lib/Units.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// Reads through the model the view is attached to, so the names come in the order and with the
// filtering a user would see; `itemModel` holds the unfiltered rows.
QStringList shownNames(const NetworkFileBrowser* browser)
{
    QStringList names;
    const QAbstractItemModel* model = browser->tableView->model();
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->index(row, 0).data().toString();
    return names;
}

// Spins the event loop until the list's reply has filled the source model. It counts `itemModel`
// rows, so a filter that hides them all can't make it time out. A false result means that the time
// limit passed, so callers wrap it in QVERIFY.
bool waitForList(NetworkFileBrowser* browser)
{
    return QTest::qWaitFor([browser] { return browser->itemModel->rowCount() > 0; },
                           SlowedRun::eventLimitMs(10000));
}

using Operate = std::function<void(NetworkFileBrowser*)>;

// Answers the browser's modal run with `operate`, which drives it; the run
// ends once the browser has closed. Under the answerer the dialog is never
// shown: it counts as closed once accept or reject has run. The error boxes it
// opens are answered with OK and recorded.
void answerBrowserWith(RecordingAnswerer& answerer, const Operate& operate)
{
    // The lambda keeps its own copy of `operate`, since it is called later, when a dialog runs. An
    // error box opened while the browser is being driven comes back through this same function,
    // nested inside the browser's call.
    answerer.respond = [operate](QDialog* dialog) -> int {
        auto* browser = qobject_cast<NetworkFileBrowser*>(dialog);
        if (!browser)
            return QMessageBox::Ok;
        // Shared rather than a plain local, because the connection below lives as long as the
        // browser, which can outlast this call.
        auto closed = std::make_shared<bool>(false);
        // Connected before `operate` runs: a click on Cancel can close the dialog inside
        // `operate`, and a later connection would miss the signal and wait out the whole limit.
        QObject::connect(browser, &QDialog::finished, browser, [closed] { *closed = true; });
        // A QVERIFY that fails inside `operate` leaves just that function, so the wait below still
        // follows and needs the browser to close.
        operate(browser);
        // A guard against a browser that never closes: a whole run of four
        // tests on two cores once kept one open past 10 s.
        if (!QTest::qWaitFor([closed] { return *closed; }, 60000))
            QTest::qFail("the browser did not close", __FILE__, __LINE__);
        // Stands in for the return value of the modal run, so the code that opened the browser
        // sees Accepted or Rejected as it would from a user.
        return browser->result();
    };
}

// Picks the message boxes out of everything the answerer recorded, in the order shown. The browser
// is recorded there too, which is why the class name is checked.
QStringList errorsShown(const RecordingAnswerer& answerer)
{
    QStringList texts;
    for (const RecordingAnswerer::Shown& shown : answerer.shown) {
        if (shown.className == QLatin1String("QMessageBox"))
            texts << shown.text;
    }
    return texts;
}

// One browser on a library folder of the test server, driven by `operate`.
struct Browse {
    // The modal run takes place while the browser is constructed, so the answerer has to be armed
    // first. Once a Browse exists, its dialog has closed and its result can be checked. During
    // `operate` the `browser` member is still null, so the function must work on the pointer it is
    // given.
    Browse(const QString& folder, const Operate& operate, const QString& extension = QStringLiteral("xml"))
    {
        answerBrowserWith(answerer, operate);
        browser = std::make_unique<NetworkFileBrowser>(NetworkFileBrowser::listAddress(folder),
                                                       NetworkFileBrowser::fileAddress(folder), extension);
    }

    QStringList errors() const { return errorsShown(answerer); }

    RecordingAnswerer answerer;
    // Declared after the answerer and so destroyed before it. A test may also reset it early to
    // see what happens once the dialog is gone.
    std::unique_ptr<NetworkFileBrowser> browser;
};

// Searches the rows as shown and returns an index of the view's model, which is the kind the
// view's signals and `setCurrentIndex` need. A name that is filtered out or was refused gives an
// invalid index.
QModelIndex rowOf(NetworkFileBrowser* browser, const QString& name)
{
    const QAbstractItemModel* model = browser->tableView->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data().toString() == name)
            return model->index(row, 0);
    }
    return QModelIndex();
}

// Emits the view's signal directly instead of sending mouse events, so it gets through even when
// the table is disabled; `onlyOneFileAtATime` relies on that. If the name isn't shown, the check
// fails and nothing is emitted.
void activate(NetworkFileBrowser* browser, const QString& name)
{
    const QModelIndex index = rowOf(browser, name);
    QVERIFY2(index.isValid(), qPrintable(name));
    Q_EMIT browser->tableView->activated(index);
}

// Behaves like a real click: on a disabled button `click()` does nothing.
void clickOk(NetworkFileBrowser* browser)
{
    browser->buttonBox->button(QDialogButtonBox::Ok)->click();
}

void clickCancel(NetworkFileBrowser* browser)
{
    browser->buttonBox->button(QDialogButtonBox::Cancel)->click();
}

} // namespace

// Qt Test runs `initTestCase` once, `init` before each test run or data row, and `cleanupTestCase`
// at the end. One server process serves them all. A typical test drives a browser to its end,
// checks what it left behind, and then compares `takeRequests` with the addresses it should have
// asked for.
class TestNetworkFileBrowser : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void names_data();
    void names();
    void listIsSortedAndTrimmed();
    void downloads_data();
    void downloads();
    void failures_data();
    void failures();
    void onlyOneFileAtATime();
    void closedDuringRequest_data();
    void closedDuringRequest();
    void channelSetupsFromServer_data();
    void channelSetupsFromServer();
    void setupMenuEntry();

private:
    // The raw paths the server was asked for since the last call.
    QStringList takeRequests();

    // Its standard output carries a small protocol: first "PORT " and the number, then a "GET "
    // line with the path for each request read by `takeRequests`.
    QProcess server;
    QStringList requests;
};

void TestNetworkFileBrowser::initTestCase()
{
    theUnits.init();
    server.setProgram(QStringLiteral("/usr/bin/python3"));
    server.setArguments({QStringLiteral(LIBRARY_SERVER)});
    // The server's error output goes straight to the test's own, which keeps it out of the
    // standard output parsed here.
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start();
    QVERIFY(server.waitForStarted(10000));
    QVERIFY(server.waitForReadyRead(10000));
    // The port is known once the server has started, so it is read from this line: "PORT 8123"
    // gives "8123" after the five leading characters.
    const QByteArray first = server.readLine().trimmed();
    QVERIFY2(first.startsWith("PORT "), first.constData());
    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(QString::fromLatin1(first.mid(5)));
    // Has to be set before an address is built. The two comparisons below confirm that both
    // address functions start from this base.
    qputenv("ZEMBO_LIBRARY_BASE_URL", base.toLatin1());
    QCOMPARE(NetworkFileBrowser::listAddress(QStringLiteral("drivecycles")), base + "drivecycles/?list=all");
    QCOMPARE(NetworkFileBrowser::fileAddress(QStringLiteral("drivecycles")), base + "drivecycles/files/");
}

void TestNetworkFileBrowser::cleanupTestCase()
{
    server.kill();
    // Reaps the killed process, so that the QProcess isn't destroyed while its child is still
    // running.
    server.waitForFinished(5000);
}

void TestNetworkFileBrowser::init()
{
    // Throws away requests left from the test before, so a late log line can't be counted against
    // the next one.
    takeRequests();
}

QStringList TestNetworkFileBrowser::takeRequests()
{
    // Give the server's log line of the last request time to arrive.
    QTest::qWait(50);
    // Reads on until 50 ms pass with no new output. The inner loop takes whole lines and leaves a
    // partly received one in the buffer for the next pass.
    while (server.canReadLine() || server.waitForReadyRead(50)) {
        while (server.canReadLine()) {
            const QString line = QString::fromUtf8(server.readLine()).trimmed();
            // "GET /presets/?list=all" becomes "/presets/?list=all", still percent-encoded. Other
            // output lines are dropped.
            if (line.startsWith(QLatin1String("GET ")))
                requests << line.mid(4);
        }
    }
    const QStringList taken = requests;
    requests.clear();
    return taken;
}

// An empty `name` means that the listed entry is refused.
void TestNetworkFileBrowser::names_data()
{
    QTest::addColumn<QString>("listed");
    QTest::addColumn<QString>("name");
    QTest::newRow("carriage return and blanks trimmed") << " \tEngine test\r" << "Engine test";
    QTest::newRow("inner spaces and symbols kept") << "C#1 50%? (v2)" << "C#1 50%? (v2)";
    QTest::newRow("non-ASCII kept") << QStringLiteral("Pr\u00fcfstand \u00b5") << QStringLiteral("Pr\u00fcfstand \u00b5");
    QTest::newRow("inner dot kept") << "v1.2" << "v1.2";
    QTest::newRow("slash") << "sub/dir" << QString();
    QTest::newRow("backslash") << "back\\slash" << QString();
    QTest::newRow("parent folder") << ".." << QString();
    QTest::newRow("leading dot") << ".hidden" << QString();
    // Shows that blanks are trimmed before the leading dot is looked for; the other way round this
    // name would pass.
    QTest::newRow("leading dot after blanks") << "  .hidden" << QString();
    QTest::newRow("inner tab") << "tab\there" << QString();
    QTest::newRow("escape") << "a\x1b[2Jb" << QString();
    QTest::newRow("delete") << "a\x7f" << QString();
    QTest::newRow("C1 control") << QStringLiteral("a\u0090b") << QString();
    QTest::newRow("only blanks") << " \r" << QString();
    // The limit counts UTF-8 bytes, not characters: 100 times U+00FC at two bytes each is exactly
    // 200 and passes. The next row adds one ASCII letter, which makes 201 bytes in 101 characters,
    // and is refused whole rather than cut.
    QTest::newRow("200 bytes") << QString(100, QChar(0xfc)) << QString(100, QChar(0xfc));
    QTest::newRow("201 bytes") << QString(100, QChar(0xfc)) + "x" << QString();
}

void TestNetworkFileBrowser::names()
{
    QFETCH(QString, listed);
    QFETCH(QString, name);
    QCOMPARE(NetworkFileBrowser::sanitizedName(listed), name);
}

void TestNetworkFileBrowser::listIsSortedAndTrimmed()
{
    QStringList names;
    // This and the next start value are ones the checks below reject, so the test can't pass if
    // the browser was never driven.
    int progress = -1;
    bool currentAfterList = true;
    Browse run(QStringLiteral("presets"), [&](NetworkFileBrowser* browser) {
        // The request runs asynchronously, so no row can be there before the event loop has
        // turned.
        QVERIFY(browser->itemModel->rowCount() == 0);
        QVERIFY(waitForList(browser));
        names = shownNames(browser);
        progress = browser->progressBar->value();
        currentAfterList = browser->tableView->currentIndex().isValid();
        // No row is current yet: OK asks for nothing and the dialog stays.
        QSignalSpy finished(browser, &QDialog::finished);
        clickOk(browser);
        // Leaves time for a wrongly accepted dialog or a wrongly started download to show itself.
        QTest::qWait(100);
        QCOMPARE(finished.count(), 0);
        QVERIFY(browser->fileName.isEmpty());
        clickCancel(browser);
    });
    // Capitals first, CR and blanks gone, refused names left out.
    QCOMPARE(names, QStringList({"B", "C#1 50%?", QStringLiteral("Dyno 500 \u00fc"), "a", "b"}));
    QCOMPARE(progress, 100);
    QVERIFY(!currentAfterList);
    QCOMPARE(run.browser->result(), int(QDialog::Rejected));
    QVERIFY(run.browser->fileContent.isEmpty());
    QVERIFY(run.errors().isEmpty());
    // A single request proves that neither OK without a current row nor Cancel asked for a file.
    QCOMPARE(takeRequests(), QStringList({"/presets/?list=all"}));
}

void TestNetworkFileBrowser::downloads_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("filter");
    // How many times Down is pressed after the filter is typed, to move on from the first row
    // shown.
    QTest::addColumn<int>("downs");
    QTest::addColumn<bool>("doubleClick");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("content");

    // Upper-case "DYNO" finds "Dyno 500", so the filter ignores case. OK works with no Down
    // pressed, so typing a filter must make the first remaining row current. In the path a space
    // becomes %20 and U+00FC its two UTF-8 bytes, %C3%BC.
    QTest::newRow("filter, OK on the first row shown")
        << "presets" << "xml" << "DYNO" << 0 << false << QStringLiteral("Dyno 500 \u00fc")
        << "/presets/files/Dyno%20500%20%C3%BC.xml"
        << QStringLiteral("<preset name=\"Dyno 500 \u00fc\" note=\"\u00b0C \u00b5s\"/>\n");
    // The filter leaves "B" and "b", in that order, and one Down moves from the first to the
    // second. Names that differ just in case must still lead to their own files.
    QTest::newRow("filter, Down, OK") << "presets" << "xml" << "b" << 1 << false << "b"
                                      << "/presets/files/b.xml" << "<preset name=\"b\"/>\n";
    // Left unencoded, "#" would start a fragment and "?" a query, and the server would be asked
    // for a different path. "%" itself becomes %25.
    QTest::newRow("double click in a filtered list, name encoded")
        << "presets" << "xml" << "50%" << 0 << true << "C#1 50%?" << "/presets/files/C%231%2050%25%3F.xml"
        << "<preset name=\"C#1 50%?\"/>\n";
    QTest::newRow("drive cycle as text") << "drivecycles" << "txt" << "nedc" << 0 << false << "NEDC"
                                         << "/drivecycles/files/NEDC.txt" << "0 0\n1 0.5\n2 1.2\n";
}

void TestNetworkFileBrowser::downloads()
{
    QFETCH(QString, folder);
    QFETCH(QString, extension);
    QFETCH(QString, filter);
    QFETCH(int, downs);
    QFETCH(bool, doubleClick);
    QFETCH(QString, name);
    QFETCH(QString, path);
    QFETCH(QString, content);

    Browse run(
        folder,
        [&](NetworkFileBrowser* browser) {
            QVERIFY(waitForList(browser));
            // The keys, Down included, go to the filter field, which keeps the focus in real use;
            // Down has to reach the table from there.
            QTest::keyClicks(browser->filterEdit, filter);
            for (int i = 0; i < downs; ++i)
                QTest::keyClick(browser->filterEdit, Qt::Key_Down);
            // Row 0 here is a row of the filtered view. Taken as a row of the source model it
            // would name another file, "B" instead of "C#1 50%?".
            if (doubleClick)
                Q_EMIT browser->tableView->activated(browser->tableView->model()->index(0, 0));
            else
                clickOk(browser);
        },
        extension);
    // Compared first, so that a failed download reports its message and not merely a wrong result
    // code.
    QCOMPARE(run.errors(), QStringList());
    QCOMPARE(run.browser->result(), int(QDialog::Accepted));
    QCOMPARE(run.browser->fileName, name);
    QCOMPARE(run.browser->fileContent, content);
    QCOMPARE(takeRequests(), QStringList({"/" + folder + "/?list=all", path}));
}

// An empty `name` marks a failure of the list itself, where no file is picked. With `exact` false,
// `message` is just the start of the text, as the rest comes from the network layer and can vary.
void TestNetworkFileBrowser::failures_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("exact");

    const QString list = QStringLiteral("NetworkFileBrowser file list - ");
    const QString file = QStringLiteral("NetworkFileBrowser file download - ");
    QTest::newRow("list not found") << "missing" << QString() << list << false;
    // An empty answer is an error too, with a text of its own that lacks the usual prefix.
    QTest::newRow("list empty") << "empty" << QString() << "Error downloading file list" << true;
    QTest::newRow("list connection dropped") << "drop" << QString() << list << false;
    QTest::newRow("list announced too large")
        << "huge" << QString() << list + "the answer is larger than 1048576 bytes" << true;
    // The size limit holds whether the length is announced or the data simply keeps coming, and
    // both cases give the same message.
    QTest::newRow("list streamed too large")
        << "stream" << QString() << list + "the answer is larger than 1048576 bytes" << true;
    QTest::newRow("file not found") << "broken" << "missing" << file << false;
    QTest::newRow("file empty") << "broken" << "empty" << "Error downloading file" << true;
    QTest::newRow("file connection dropped") << "broken" << "drop" << file << false;
    QTest::newRow("file announced too large")
        << "broken" << "huge" << file + "the answer is larger than 16777216 bytes" << true;
    // A file may be 16 times as large as a list: 16777216 against 1048576 bytes.
    QTest::newRow("file streamed too large")
        << "broken" << "stream" << file + "the answer is larger than 16777216 bytes" << true;
}

void TestNetworkFileBrowser::failures()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, message);
    QFETCH(bool, exact);

    Browse run(folder, [&](NetworkFileBrowser* browser) {
        // Nothing to operate: the answerer then waits for the browser to close by itself after its
        // error box.
        if (name.isEmpty())
            return;
        QVERIFY(waitForList(browser));
        activate(browser, name);
    });
    const QStringList errors = run.errors();
    // One failure gives one box, with no second message from a later step.
    QCOMPARE(errors.size(), 1);
    if (exact) {
        QCOMPARE(errors.first(), message);
    } else {
        // The network layer's own words follow.
        QVERIFY2(errors.first().startsWith(message) && errors.first().size() > message.size(),
                 qPrintable(errors.first()));
    }
    // The dialog closes; it does not go back to the list.
    QCOMPARE(run.browser->result(), int(QDialog::Rejected));
    QVERIFY(run.browser->fileContent.isEmpty());
    // One request for a failed list, two when the list came and the file failed; a failed request
    // isn't repeated.
    QCOMPARE(takeRequests().size(), name.isEmpty() ? 1 : 2);
}

// The function passed in returns while the slow file is still loading. The answerer's wait then
// keeps the event loop turning until the download ends and the dialog accepts.
void TestNetworkFileBrowser::onlyOneFileAtATime()
{
    bool tableEnabled = true;
    bool okEnabled = true;
    Browse run(QStringLiteral("broken"), [&](NetworkFileBrowser* browser) {
        QVERIFY(waitForList(browser));
        activate(browser, QStringLiteral("slow"));
        // Read straight after the activation, with no event loop turn in between, so the controls
        // must be locked at once and not when the reply arrives.
        tableEnabled = browser->tableView->isEnabled();
        okEnabled = browser->buttonBox->button(QDialogButtonBox::Ok)->isEnabled();
        // A second double click and OK while it downloads ask for nothing.
        activate(browser, QStringLiteral("missing"));
        // A valid current row gives the slot something it could ask for. The slot is called
        // directly because the disabled OK button would swallow a click.
        browser->tableView->setCurrentIndex(rowOf(browser, QStringLiteral("empty")));
        browser->slot_acceptDialog();
    });
    QVERIFY(!tableEnabled);
    QVERIFY(!okEnabled);
    QCOMPARE(run.errors(), QStringList());
    QCOMPARE(run.browser->result(), int(QDialog::Accepted));
    QCOMPARE(run.browser->fileName, QStringLiteral("slow"));
    QCOMPARE(run.browser->fileContent, QStringLiteral("<preset name=\"slow\"/>\n"));
    // Neither "missing" nor "empty" appears, so the later attempts never reached the network.
    QCOMPARE(takeRequests(), QStringList({"/broken/?list=all", "/broken/files/slow.xml"}));
}

void TestNetworkFileBrowser::closedDuringRequest_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::newRow("while the list loads") << "slow" << QString();
    QTest::newRow("while the file loads") << "broken" << "slow";
}

void TestNetworkFileBrowser::closedDuringRequest()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    Browse run(folder, [&](NetworkFileBrowser* browser) {
        if (!name.isEmpty()) {
            QVERIFY(waitForList(browser));
            activate(browser, name);
        }
        clickCancel(browser);
    });
    QCOMPARE(run.browser->result(), int(QDialog::Rejected));
    // None while the list is still loading, the full list while a file is; either way the late
    // answer must not change it.
    const int rows = run.browser->itemModel->rowCount();
    // The server answers after 1.5 s; nobody may hear it, with the closed
    // dialog still there and after it is gone.
    QTest::qWait(2000);
    QCOMPARE(run.browser->itemModel->rowCount(), rows);
    QVERIFY(run.browser->fileContent.isEmpty());
    // Destroys the dialog while the answerer lives on, so a box opened afterwards would still be
    // recorded and fail the check below.
    run.browser.reset();
    QTest::qWait(200);
    QCOMPARE(run.errors(), QStringList());
    QCOMPARE(takeRequests().size(), name.isEmpty() ? 1 : 2);
}

// Pairs each model type with its own server folder, so mixing up the two kinds shows in the
// requested paths.
void TestNetworkFileBrowser::channelSetupsFromServer_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("defaults");
    QTest::addColumn<QString>("folder");
    QTest::newRow("live channels") << int(ChannelSetupType_run) << ":/resources/runVariables.xml"
                                   << "channelsettings";
    QTest::newRow("analysis channels") << int(ChannelSetupType_analyze) << ":/resources/analyzeVariables.xml"
                                       << "channelsettings_analyze";
}

void TestNetworkFileBrowser::channelSetupsFromServer()
{
    QFETCH(int, type);
    QFETCH(QString, defaults);
    QFETCH(QString, folder);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    RecordingAnswerer answerer;
    ChannelSetupModel model(static_cast<ChannelSetupType>(type));
    // The file lies in a fresh temporary folder, so setups saved by an earlier run can't influence
    // the row count.
    model.initLoadFromFile(dir.filePath(QStringLiteral("setups.xml")), defaults);
    const int rows = model.rowCount();
    // Looks the channel up anew on each call instead of keeping a pointer across an import. Null
    // means that the preset isn't loaded.
    auto presetSetup = [&model]() -> ChannelSetup* {
        const QList<ChannelSetup*> setups = model.getChannelsSetupsList();
        for (ChannelSetup* setup : setups) {
            if (setup->key == QLatin1String("server_preset_channel"))
                return setup;
        }
        return nullptr;
    };

    // Cancelled: nothing changes.
    answerBrowserWith(answerer, [](NetworkFileBrowser* browser) {
        QVERIFY(waitForList(browser));
        clickCancel(browser);
    });
    // Returns after the modal browser has closed, so the model can be checked right away.
    model.action_importPresetFromServer();
    QCOMPARE(model.rowCount(), rows);
    QCOMPARE(takeRequests(), QStringList({"/" + folder + "/?list=all"}));

    // Chosen: the preset of the model's own kind loads (a preset of the other
    // kind would be refused).
    answerBrowserWith(answerer, [](NetworkFileBrowser* browser) {
        QVERIFY(waitForList(browser));
        activate(browser, QStringLiteral("Engine test"));
    });
    // The same answerer serves both imports: the second call replaced its response, while the
    // record of shown dialogs goes on growing.
    model.action_importPresetFromServer();
    QCOMPARE(errorsShown(answerer), QStringList());
    // The import adds the preset's channel and keeps the existing ones.
    QCOMPARE(model.rowCount(), rows + 1);
    // Checked before the next line dereferences the result.
    QVERIFY(presetSetup());
    QCOMPARE(presetSetup()->displayName, QStringLiteral("Pr\u00fcfstand preset"));
    QCOMPARE(takeRequests(), QStringList({"/" + folder + "/?list=all", "/" + folder + "/files/Engine%20test.xml"}));
}

void TestNetworkFileBrowser::setupMenuEntry()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    RecordingAnswerer answerer;
    ChannelSetupModel model(ChannelSetupType_run);
    model.initLoadFromFile(dir.filePath(QStringLiteral("setups.xml")), QStringLiteral(":/resources/runVariables.xml"));
    // Cancels at once without waiting for the list, since this test is about the menu entry
    // opening the browser.
    answerBrowserWith(answerer, [](NetworkFileBrowser* browser) { clickCancel(browser); });
    MenuDriver driver({QStringLiteral("Import from server")});
    model.slot_contextMenuEvent({}, 0, QPoint(10, 10));
    QVERIFY(driver.opened);
    QCOMPARE(driver.entries, QStringList({"Export all", "Import all", "Import from server", "Load default"}));
    // Exactly one dialog: the browser, with no error box after the cancelled request.
    QCOMPARE(answerer.shown.size(), 1);
    QCOMPARE(answerer.shown.first().className, QStringLiteral("NetworkFileBrowser"));
    QCOMPARE(answerer.shown.first().title, QStringLiteral("Select Item"));
}

QTEST_MAIN(TestNetworkFileBrowser)
#include "tst_network_file_browser.moc"
