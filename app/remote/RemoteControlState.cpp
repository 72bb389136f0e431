/*
 * Holds what the GUI thread hands to the server thread: password digest, output labels and channel
 * snapshot. The methods take one mutex and return copies, so no caller works under the lock.
 */
#include "RemoteControlState.h"

#include <QCryptographicHash>

void RemoteControlState::setPassword(const QString& password)
{
    // Hashed before locking, to keep the lock short.
    const QByteArray hash = QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256);
    QMutexLocker locker(&mutex);
    // The server reads the generation before the digest: a PASSWD checked
    // against either is credited at most to the older one, never beyond it.
    if (hash != digest || password.isEmpty() != emptyPassword)
        ++generation;
    emptyPassword = password.isEmpty();
    digest = hash;
}

void RemoteControlState::setOutputLabels(const QList<QString>& labels)
{
    QMutexLocker locker(&mutex);
    outputs = labels;
}

void RemoteControlState::setChannels(std::shared_ptr<const RemoteChannelSnapshot> channels)
{
    QMutexLocker locker(&mutex);
    // Readers still holding the previous snapshot keep it alive through their shared pointer.
    snapshot = std::move(channels);
}

bool RemoteControlState::passwordEmpty() const
{
    QMutexLocker locker(&mutex);
    return emptyPassword;
}

QByteArray RemoteControlState::passwordDigest() const
{
    QMutexLocker locker(&mutex);
    return digest;
}

bool RemoteControlState::outputLabel(int index, QString* label) const
{
    QMutexLocker locker(&mutex);
    // Only a null label counts as missing; an empty one is returned. On false, `label` stays
    // untouched.
    if (index < 0 || index >= outputs.size() || outputs.at(index).isNull())
        return false;
    *label = outputs.at(index);
    return true;
}

std::shared_ptr<const RemoteChannelSnapshot> RemoteControlState::channels() const
{
    QMutexLocker locker(&mutex);
    return snapshot;
}
