/*
 * Reads the program's mode from environment variables, afresh on each call.
 */
#include "PlatformMode.h"

#include <QByteArray>
#include <QtGlobal>

namespace {
bool flag(const char* name)
{
    const QByteArray value = qgetenv(name);
    // Unset, empty and "0" count as off; other values, even "false", count as on.
    return !value.isEmpty() && value != "0";
}
} // namespace

bool PlatformMode::simulated()
{
    return flag("ZEMBO_SIMULATE");
}

bool PlatformMode::underTest()
{
    return flag("ZEMBO_TEST");
}

QString PlatformMode::testSwitch(const char* name)
{
    if (!simulated() && !underTest())
        return QString();
    return qEnvironmentVariable(name);
}
