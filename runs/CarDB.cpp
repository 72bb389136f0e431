/*
 * Drives a modal vehicle picker backed by two MySQL databases. The constructor sends the login
 * request, builds the widgets and runs the dialog; the finished reply supplies the account, opens
 * both connections and enables the first box. From then on a choice runs a slot that clears what
 * lies below it and queries the database behind currentDb for the next box, down to a trim whose
 * values fill two tables. The buttons write parsed fields to the current row of the project list.
 * A failure during login or connection ends the dialog, while a failed query is only logged.
 */
#include "CarDB.h"

#include "PlatformMode.h"
#include "CarDBComboBox.h"
#include "DialogAnswerer.h"
#include "MySettings.h"
#include "ProjectListModel.h"
#include "TableEditor.h"
#include "Unit.h"

#include <QDebug>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Null until setNetworkAccessManager() is called; the constructor then makes a manager of its own,
// with the dialog as parent.
QNetworkAccessManager* g_networkAccessManager = nullptr;

// Named connections leave Qt's default connection alone. The destructor removes them by the same
// names that openDatabase() registers.
const QString kCarConnection = QStringLiteral("cardb");
const QString kMotoConnection = QStringLiteral("motodb");

} // namespace

// Both the login page and the MySQL host come from this URL, so one override moves the two
// together.
QUrl CarDB::serviceBaseUrl()
{
    const QString overridden = PlatformMode::testSwitch("ZEMBO_CARDB_BASE_URL");
    return QUrl(overridden.isEmpty() ? QStringLiteral("https://cardb.zembo-dyno.com/") : overridden);
}

int CarDB::mysqlPort()
{
    // Unset, non-numeric, zero and negative values all end in 3306; "3307" gives 3307.
    bool ok = false;
    const int port = PlatformMode::testSwitch("ZEMBO_CARDB_MYSQL_PORT").toInt(&ok);
    return ok && port > 0 ? port : 3306;
}

void CarDB::setNetworkAccessManager(QNetworkAccessManager* manager)
{
    g_networkAccessManager = manager;
}

CarDB::CarDB(TableEditor* tableEditor, QWidget* parent)
    : QDialog(parent)
    , editor(tableEditor)
{
    // Created before the driver check because fatalError() writes to this label.
    statusLabel = new QLabel(this);
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QMYSQL"))) {
        // The return skips the widgets and the modal run, so the caller gets an object whose
        // outcome() is already a failure.
        fatalError(tr("MySQL driver not available") + QLatin1Char('\n')
                   + tr("Install the latest system image from https://www.zembo-dyno.com/updates"));
        return;
    }
    setWindowTitle(tr("Vehicle Database"));
    resize(1200, 800);

    QNetworkAccessManager* manager = g_networkAccessManager ? g_networkAccessManager : new QNetworkAccessManager(this);
    QUrl url = serviceBaseUrl();
    // The page name is appended directly, so a base path has to end in a slash: "/" gives
    // "/index.php" and "/test/" gives "/test/index.php". A base without a path gets "/index.php".
    url.setPath(url.path().isEmpty() ? QStringLiteral("/index.php") : url.path() + QStringLiteral("index.php"));
    url.setQuery(QStringLiteral("login"));
    QNetworkRequest request(url);
    request.setTransferTimeout(5000);
    // The request may start before the boxes exist: its reply is handled from the event loop,
    // which first runs in the exec() call at the end.
    loginReply = manager->get(request);
    connect(loginReply, &QNetworkReply::finished, this, &CarDB::slot_loginDataReplyFinished);
    // The reply is four short lines: anything longer is not the login page.
    connect(loginReply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        if (received > kMaxLoginReply && loginReply) {
            // Set before abort(), which emits finished() at once: slot_loginDataReplyFinished()
            // runs inside that call and reads the flag.
            loginReplyTooLong = true;
            loginReply->abort();
        }
    });
    setStatus(tr("Getting database login data..."));

    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    layout->addLayout(row);
    layout->addWidget(statusLabel);
    auto* left = new QVBoxLayout;
    row->addLayout(left);
    auto* form = new QFormLayout;
    left->addLayout(form);
    auto makeBoxFor = [this, form](const QString& label, bool editable) {
        auto* box = new CarDBComboBox(this);
        box->setEnabled(false);
        box->setEditable(editable);
        form->addRow(label, box);
        return box;
    };
    vehicleTypeBox = makeBoxFor(tr("Vehicle type"), false);
    makeBox = makeBoxFor(tr("Make"), true);
    modelBox = makeBoxFor(tr("Model"), true);
    generationBox = makeBoxFor(tr("Generation"), false);
    seriesBox = makeBoxFor(tr("Series"), false);
    trimBox = makeBoxFor(tr("Trim"), false);
    specificationTable = new QTableWidget(0, 2, this);
    specificationTable->setFixedWidth(500);
    specificationTable->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    left->addWidget(specificationTable);
    parsedTable = new QTableWidget(0, 3, this);
    row->addWidget(parsedTable);
    for (QTableWidget* table : {specificationTable, parsedTable}) {
        table->horizontalHeader()->hide();
        table->verticalHeader()->hide();
        table->horizontalHeader()->setStretchLastSection(true);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    }

    vehicleTypeBox->setObjectName(QStringLiteral("carDB/vehicleType"));
    // The item data is what selectedId() returns: -1 for no choice, 0 for the car database, 1 for
    // the motorcycle one.
    vehicleTypeBox->addItem(QStringLiteral("-"), -1);
    vehicleTypeBox->addItem(tr("Car"), 0);
    vehicleTypeBox->addItem(tr("Motorcycle"), 1);

    // Connected after the items are added, so filling the type box does not run its slot before
    // the databases are open.
    connect(vehicleTypeBox, &QComboBox::currentIndexChanged, this, &CarDB::slot_vehicleType);
    connect(makeBox, &QComboBox::currentIndexChanged, this, &CarDB::slot_make);
    connect(modelBox, &QComboBox::currentIndexChanged, this, &CarDB::slot_model);
    connect(generationBox, &QComboBox::currentIndexChanged, this, &CarDB::slot_generation);
    connect(seriesBox, &QComboBox::currentIndexChanged, this, &CarDB::slot_series);
    connect(trimBox, &QComboBox::currentIndexChanged, this, &CarDB::slot_trim);

    DialogAnswerer::exec(this);
}

CarDB::~CarDB()
{
    // Closed while the login runs: stop it without reporting its end.
    if (loginReply) {
        // abort() emits finished(), which would otherwise call into a dialog that is being
        // destroyed.
        disconnect(loginReply, nullptr, this, nullptr);
        loginReply->abort();
        loginReply->deleteLater();
    }
    // The loop takes pointers so that the members themselves are reset. Qt requires that no
    // QSqlDatabase copy still refers to a connection when removeDatabase() is called, so this has
    // to come before the second loop.
    for (QSqlDatabase* db : {&carDb, &motoDb}) {
        if (db->isOpen())
            db->close();
        *db = QSqlDatabase();
    }
    // After an early failure one or both names may never have been registered, hence the
    // contains() test.
    for (const QString& name : {kCarConnection, kMotoConnection}) {
        if (QSqlDatabase::contains(name))
            QSqlDatabase::removeDatabase(name);
    }
}

void CarDB::setStatus(const QString& text)
{
    statusLabel->setText(text);
    // Paints at once, because the blocking database calls that often follow keep the event loop
    // from doing it.
    statusLabel->repaint();
}

// Records the reason for outcome() and closes the dialog. It does return, so a caller must leave
// its own method afterwards.
void CarDB::fatalError(const QString& text)
{
    setStatus(text);
    qDebug().noquote() << "CarDB failed:" << text;
    failure = QStringLiteral("CarDB ") + text;
    reject();
}

StepOutcome CarDB::outcome() const
{
    return failure.isEmpty() ? StepOutcome::ok() : StepOutcome::failure(failure);
}

// Fills the member passed as `db` and opens it. In here `failure` is the parameter, the text to
// report; the member of that name is set through fatalError(). On false the dialog has already
// been rejected.
bool CarDB::openDatabase(QSqlDatabase& db, const QString& connection, const QString& name, const QString& status,
                         const QString& failure)
{
    db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connection);
    db.setHostName(serviceBaseUrl().host());
    db.setPort(mysqlPort());
    db.setDatabaseName(name);
    db.setUserName(loginUser);
    db.setPassword(loginPassword);
    // The connection is used on the GUI thread, so these limits, in seconds, bound how long a
    // silent server can freeze the window.
    db.setConnectOptions(
        QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=5;MYSQL_OPT_READ_TIMEOUT=5;MYSQL_OPT_WRITE_TIMEOUT=5"));
    setStatus(status);
    if (!db.open()) {
        // The error names the server and the database, never the account's password.
        qDebug() << db.lastError().text();
        fatalError(failure);
        return false;
    }
    return true;
}

void CarDB::slot_loginDataReplyFinished()
{
    // Taken over and cleared first, so that the destructor does not abort a reply that has already
    // ended.
    QNetworkReply* reply = loginReply;
    if (!reply)
        return;
    loginReply = nullptr;
    reply->deleteLater();
    // Tested before the network error: a reply aborted for its length also carries an error and
    // would be reported as a connection problem. The waiting bytes are measured too, so the limit
    // does not depend on the progress signal alone.
    if (loginReplyTooLong || reply->bytesAvailable() > kMaxLoginReply) {
        fatalError(tr("Error getting login data"));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << "Login data reply error" << reply->errorString();
        fatalError(tr("Error getting database access. Check your internet connection."));
        return;
    }
    const QByteArray body = reply->read(kMaxLoginReply);
    // Lines in order: user, password, car database, motorcycle database. A missing line reads as
    // empty through value(), and trimming drops a carriage return.
    const QList<QByteArray> lines = body.split('\n');
    auto line = [&lines](int i) { return QString::fromUtf8(lines.value(i)).trimmed(); };
    loginUser = line(0);
    loginPassword = line(1);
    carDatabaseName = line(2);
    motoDatabaseName = line(3);
    // The last line stands for the whole reply: if it has text, at least four lines arrived.
    if (motoDatabaseName.isEmpty()) {
        fatalError(tr("Error getting login data"));
        return;
    }
    if (!openDatabase(carDb, kCarConnection, carDatabaseName, tr("Connecting to car database..."),
                      tr("Can't open connection to car database")))
        return;
    if (!openDatabase(motoDb, kMotoConnection, motoDatabaseName, tr("Connecting to motorcycle database..."),
                      tr("Can't open connection to motorcycle database")))
        return;
    setStatus(tr("Getting database metadata..."));
    // Needs both connections open, and runs before the first box is enabled so that the names are
    // there when a trim is shown.
    getSpecificationDescriptor();
    setStatus(tr("Ready"));
    vehicleTypeBox->setEnabled(true);
    vehicleTypeBox->setFocus();
    // Restores the type last used and announces it again: its makes load at once.
    theSettings.connectComboBox(vehicleTypeBox);
}

void CarDB::getSpecificationDescriptor()
{
    // Both databases share one map, and an id found in both keeps the motorcycle name, which is
    // read last. A failed query costs only the names in the raw table, since parsing goes by id.
    for (QSqlDatabase* db : {&carDb, &motoDb}) {
        QSqlQuery query(*db);
        if (!query.exec(QStringLiteral("SELECT `id_car_specification`,`name` FROM `car_specification`"))) {
            qDebug() << query.lastError().text();
            continue;
        }
        while (query.next())
            specificationNames.insert(query.value(0).toInt(), query.value(1).toString());
    }
}

// Gives the database id behind the current item, or -1 for no item, the placeholder, or an entry
// without a numeric id, such as text typed into an editable box. Real ids are expected to start at
// 1, which is why the slots below the vehicle type test for less than 1.
int CarDB::selectedId(const CarDBComboBox* box)
{
    if (!box || box->currentIndex() < 0)
        return -1;
    bool ok = false;
    const int id = box->currentData().toInt(&ok);
    return ok ? id : -1;
}

void CarDB::clearBelow(CarDBComboBox* box)
{
    // The list order is the cascade order. For modelBox, at index 2, the loop clears indexes 3 to
    // 5: generation, series and trim.
    const QList<CarDBComboBox*> order{vehicleTypeBox, makeBox, modelBox, generationBox, seriesBox, trimBox};
    for (int i = order.indexOf(box) + 1; i < order.size(); ++i) {
        // clear() changes the current index; without the blocker each cleared box would run its
        // own slot and clear again.
        const QSignalBlocker blocker(order.at(i));
        order.at(i)->clear();
        order.at(i)->setEnabled(false);
    }
    // With a higher choice changed there is no trim any more, so its values go as well.
    specificationTable->setRowCount(0);
    parsedTable->setRowCount(0);
    specificationValues.clear();
    parsedSpecification.clear();
}

// The statement must give the id in column 0 and the text in column 1; with `generations` it also
// gives the first and last year in columns 2 and 3. The ids are bound to the question marks in
// order. After a failed query the box holds just the placeholder.
void CarDB::fillBox(CarDBComboBox* box, const QString& statement, const QList<int>& ids, const QString& placeholder,
                    bool generations)
{
    {
        // Filling and selecting the first item must not announce a choice; the next slot is to run
        // when an item is picked.
        const QSignalBlocker blocker(box);
        box->clear();
        box->addItem(placeholder, -1);
        if (currentDb) {
            QSqlQuery query(*currentDb);
            query.prepare(statement);
            for (int id : ids)
                query.addBindValue(id);
            if (!query.exec()) {
                qDebug() << query.lastError().text();
            } else {
                while (query.next()) {
                    const QString text = generations
                        ? generationText(query.value(2), query.value(3), query.value(1).toString())
                        : query.value(1).toString();
                    // Only the unit in a trim's name changes, not the number: "1.4 (122 hp)"
                    // becomes "1.4 (122 PS)".
                    box->addItem(box == trimBox ? QString(text).replace(QStringLiteral(" hp)"), QStringLiteral(" PS)"))
                                                : text,
                                 query.value(0).toInt());
                }
            }
        }
        box->setCurrentIndex(0);
    }
    // Enabled before it gets the focus, since a disabled widget cannot take it.
    box->setEnabled(true);
    box->setFocus();
    // A list opened on a dialog nobody sees would float on its own.
    if ((box == generationBox || box == seriesBox || box == trimBox) && isVisible())
        box->showPopup();
}

void CarDB::slot_vehicleType()
{
    clearBelow(vehicleTypeBox);
    const int type = selectedId(vehicleTypeBox);
    if (type == -1) {
        makeBox->setEnabled(false);
        return;
    }
    // Points at a member, and other methods tell a motorcycle by comparing this address with
    // &motoDb.
    currentDb = type == 1 ? &motoDb : &carDb;
    fillBox(makeBox, QStringLiteral("SELECT `id_car_make`,`name` FROM `car_make`"), {}, QString(), false);
    // Filled after the makes: the generation box is the motorcycle's missing step.
    generationBox->setEnabled(type == 0);
}

void CarDB::slot_make()
{
    clearBelow(makeBox);
    const int make = selectedId(makeBox);
    if (make < 1) {
        modelBox->setEnabled(false);
        return;
    }
    fillBox(modelBox,
            QStringLiteral("SELECT `id_car_model`,`name` FROM `car_model` WHERE `id_car_make` = ? ORDER BY `name`"),
            {make}, QString(), false);
}

void CarDB::slot_model()
{
    clearBelow(modelBox);
    const int model = selectedId(modelBox);
    // Motorcycles have no generation step: the model leads straight to the series, while a car
    // goes through its generations first.
    const bool motorcycle = currentDb == &motoDb;
    if (model < 1) {
        (motorcycle ? seriesBox : generationBox)->setEnabled(false);
        return;
    }
    if (motorcycle) {
        fillBox(seriesBox,
                QStringLiteral(
                    "SELECT `id_car_serie`,`name` FROM `car_serie` WHERE `id_car_model` = ? ORDER BY `name`"),
                {model}, QStringLiteral("-"), false);
    } else {
        fillBox(generationBox,
                QStringLiteral("SELECT `id_car_generation`,`name`,`year_begin`,`year_end` FROM `car_generation` "
                               "WHERE `id_car_model` = ? ORDER BY `name`"),
                {model}, QStringLiteral("-"), true);
    }
}

void CarDB::slot_generation()
{
    clearBelow(generationBox);
    const int model = selectedId(modelBox);
    const int generation = selectedId(generationBox);
    // The query needs both ids; the "-" placeholder has -1 and stops the cascade here.
    if (model < 1 || generation < 1) {
        seriesBox->setEnabled(false);
        return;
    }
    fillBox(seriesBox,
            QStringLiteral("SELECT `id_car_serie`,`name` FROM `car_serie` WHERE `id_car_model` = ? AND "
                           "`id_car_generation` = ? ORDER BY `name`"),
            {model, generation}, QStringLiteral("-"), false);
}

void CarDB::slot_series()
{
    clearBelow(seriesBox);
    const int series = selectedId(seriesBox);
    if (series < 1) {
        trimBox->setEnabled(false);
        return;
    }
    fillBox(trimBox,
            QStringLiteral("SELECT `id_car_trim`,`name` FROM `car_trim` WHERE `id_car_serie` = ? ORDER BY `name`"),
            {series}, QStringLiteral("-"), false);
}

// Shows the chosen trim's raw values and then parses them. Picking "-" skips the query but still
// parses, so the vehicle type and the texts of the other boxes can be applied without a
// specification.
void CarDB::slot_trim()
{
    specificationTable->setRowCount(0);
    specificationValues.clear();
    parsedSpecification.clear();
    parsedTable->setRowCount(0);
    const int trim = selectedId(trimBox);
    if (trim >= 1 && currentDb) {
        QSqlQuery query(*currentDb);
        query.prepare(QStringLiteral("SELECT `id_car_specification`,`value`,`unit` FROM `car_specification_value` "
                                     "WHERE `id_car_trim` = ? ORDER BY `id_car_specification`"));
        query.addBindValue(trim);
        if (!query.exec()) {
            qDebug() << query.lastError().text();
        } else {
            while (query.next()) {
                const int id = query.value(0).toInt();
                const QString value = query.value(1).toString();
                QString unit = query.value(2).toString();
                // For these two ids the unit from the database is replaced and the value left as
                // it is; the parser converts 14 for cars and 996 for motorcycles from PS to watts.
                if (id == 14)
                    unit = QStringLiteral("PS");
                else if (id == 996)
                    unit = QStringLiteral("PS / RPM");
                // Stored without the unit, as the parser wants bare numbers. If an id comes twice
                // the last value counts here, while the table shows both rows.
                specificationValues.insert(id, value);
                const int row = specificationTable->rowCount();
                specificationTable->insertRow(row);
                specificationTable->setItem(row, 0, new QTableWidgetItem(specificationNames.value(id)));
                specificationTable->setItem(row, 1, new QTableWidgetItem(value + QLatin1Char(' ') + unit));
            }
        }
    }
    specificationTable->resizeColumnsToContents();
    parseSpecification();
}

void CarDB::parseSpecification()
{
    const bool motorcycle = currentDb == &motoDb;
    // The arguments select the static overload, which does the conversion without touching the
    // dialog.
    parsedSpecification =
        parseSpecification(motorcycle, makeBox->currentText(), modelBox->currentText(),
                           motorcycle ? QString() : generationBox->currentText(), seriesBox->currentText(),
                           trimBox->currentText(), specificationValues);
    parsedTable->setRowCount(0);
    auto addButton = [this](int row, const QString& text, int fieldId) {
        auto* button = new QPushButton(text, parsedTable);
        // One slot serves all buttons and reads this property from its sender; -1 stands for
        // "Apply all".
        button->setProperty("fieldId", fieldId);
        connect(button, &QPushButton::clicked, this, &CarDB::slot_applyParsedSpec);
        // The table takes ownership of the button, so removing the rows also removes the buttons.
        parsedTable->setCellWidget(row, 2, button);
    };
    for (auto it = parsedSpecification.constBegin(); it != parsedSpecification.constEnd(); ++it) {
        // A field that the project list does not describe, or a missing list, gives no row here.
        const TableModelFieldDescriptor* d = theProjectListModel ? theProjectListModel->descriptor(it.key()) : nullptr;
        if (!d)
            continue;
        const int row = parsedTable->rowCount();
        parsedTable->insertRow(row);
        QString label = d->headerLabel;
        if (d->quantity != Quantity::None && d->unit)
            label += QStringLiteral(" [") + d->unit->name + QLatin1Char(']');
        parsedTable->setItem(row, 0, new QTableWidgetItem(label));
        parsedTable->setItem(row, 1,
                             new QTableWidgetItem(CustomSqlTableModel::formatDataForDisplay(it.value(), d, true)));
        addButton(row, tr("Apply"), it.key());
    }
    const int last = parsedTable->rowCount();
    parsedTable->insertRow(last);
    addButton(last, tr("Apply all"), -1);
    parsedTable->resizeColumnsToContents();
}

void CarDB::slot_applyParsedSpec()
{
    const int fieldId = sender() ? sender()->property("fieldId").toInt() : -1;
    // With no editor or no current row this is negative, and nothing is written.
    const int row = editor ? editor->currentRow() : -1;
    if (fieldId == -1) {
        if (theProjectListModel && row >= 0) {
            for (auto it = parsedSpecification.constBegin(); it != parsedSpecification.constEnd(); ++it)
                theProjectListModel->setDataRawByRowAndId(row, it.key(), it.value());
        }
        // "Apply all" closes the dialog, even when there was no row to write to; a single "Apply"
        // leaves it open for further fields.
        accept();
        return;
    }
    if (theProjectListModel && row >= 0 && parsedSpecification.contains(static_cast<ProjectListFieldId>(fieldId)))
        theProjectListModel->setDataRawByRowAndId(row, fieldId,
                                                  parsedSpecification.value(static_cast<ProjectListFieldId>(fieldId)));
}
