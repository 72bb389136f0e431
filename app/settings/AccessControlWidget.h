#pragma once

#include <QWidget>

class QDate;
class QLabel;
class QPushButton;

// The SETTINGS page "Access control": sets, removes and enters the settings
// password. Only its double MD5 is stored ("ACM/key"); a stored hash or the
// maker's per-model script locks the settings at start. The maker's master
// PIN opens them whatever the password: it changes daily and is derived from a
// secret the installer puts on the board (`servicePinKeyPath`), so nobody who
// lacks the board's secret can work it out. Its failed tries are stored, so a
// restart does not give a guesser new ones.
class AccessControlWidget : public QWidget
{
    Q_OBJECT
public:
    explicit AccessControlWidget(QWidget* parent = nullptr);
    void init();
    void masterUnlock();
    // True when the password was refused (or nothing was entered).
    bool askForPassword();
    static QString generateHash(const QString& password);

    int tries = 5;
    // The master PIN's free tries; after them every failure doubles the wait
    // before the next is checked, from a minute up to a day.
    static constexpr int freePinTries = 5;
    static constexpr qint64 firstPinBackOffMs = 60 * 1000;
    static constexpr qint64 maxPinBackOffMs = 24 * 60 * 60 * 1000;
    // The board's secret, below the system root.
    static const char* const servicePinKeyPath;
    QLabel* label_status = nullptr;
    QPushButton* pushButton_enable = nullptr;
    QPushButton* pushButton_disable = nullptr;
    QPushButton* pushButton_unlock = nullptr;

public Q_SLOTS:
    void slot_enable();
    void slot_disable();
    void slot_unlock();

private:
    friend class TestAccessControl;
    // The only place the master PIN's rule lives: the first four bytes of
    // HMAC-SHA256(secret, "yyyy-MM-dd"), big-endian, modulo 10000. -1 without
    // a secret of at least 16 bytes.
    static int masterPin(const QByteArray& secret, const QDate& date);
    // The secret, without surrounding white space; empty when there is none.
    static QByteArray boardSecret();
    // The text-input box; false on Cancel.
    static bool askText(QWidget* parent, const QString& title, const QString& label, bool hidden, QString* text);
};
