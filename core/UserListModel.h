#pragma once

#include "SettingsXmlFile.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>

#include <functional>

class QXmlStreamWriter;

// A list the operator keeps in one XML file of the configuration folder
// (functions, input channels, UDS channels, CAN inputs and outputs, Modbus
// interfaces, serial devices): the file and what the operator is told about
// it, the import and export of rows, and the double click on the page's
// table (its keys and menu are a ListTableActions). What an entry is, and the
// texts' words, are the subclass's.
class UserListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // The file in the configuration folder; empty until it was loaded (a
    // recorded run's list has none and saves nothing).
    QString filePath() const { return settingsFile.path(); }
    // The file could not be read: its entries are missing, not gone, so a
    // setting that names one keeps the key.
    bool fileUnreadable() const { return unreadable; }

Q_SIGNALS:
    void signal_emitError(const QString& text);

public Q_SLOTS:
    // Edit of the row (a list may give some columns a meaning of their own).
    virtual void slot_doubleClicked(const QModelIndex& index);

protected:
    // The operator's texts about the file, in the list's words.
    struct FileTexts {
        QString unreadableKept;    // %1 the file, %2 why, %3 where it was kept
        QString unreadableNotKept; // %1 the file, %2 why
    };

    // `logName` names the file in the log ("CAN inputs").
    UserListModel(const QString& fileName, const QString& logName, QObject* parent);

    // Reads the list's file: true with its text when it parses (and, where
    // given, has that root). A malformed file is kept as "<name>.bad" where
    // it can be, and the operator is told where and why.
    bool readFile(QString* text, const QString& rootElement = QString());
    // False (and the file as it was) when it could not be written; the
    // operator is told once per streak.
    bool writeFile(const QString& text) const { return settingsFile.save(text); }
    // writeFile in two halves (SettingsXmlFile::write and told): the text of
    // a large list written by a worker, the operator told in the list's thread.
    bool writeFileBytes(const QByteArray& utf8, QString* error) const { return settingsFile.write(utf8, error); }
    bool fileWritten(bool written, const QString& error) const { return settingsFile.told(written, error); }
    // Names the file without reading it, for a list that saves before it loaded.
    void locateFile() { settingsFile.locate(); }

    // A list's XML text: the root element around what `body` writes, indented
    // by one space, the root on the first line.
    static QString xmlDocument(const QString& rootElement, const std::function<void(QXmlStreamWriter&)>& body);
    // The texts of the XML files the operator picks for an import.
    static QList<QString> importTexts(const QString& dialogTitle);
    // Asks where to export (`kind` of the path saver) and writes the text there.
    static void exportText(int kind, const QString& dialogTitle, const QString& proposedName, const QString& text);

    virtual FileTexts fileTexts() const = 0;
    // Edit of a double-clicked row (a row outside the list does nothing).
    virtual void editRow(int row) = 0;
    // How the operator hears of the file: signal_emitError unless the list
    // shows its own box.
    virtual void tellOperator(const QString& text);

private:
    SettingsXmlFile settingsFile;
    bool unreadable = false;
};
