#include "TestFirmwareImages.h"

// The bundle is compiled into a static library: its initialiser is called by
// name, outside any namespace, before the first path is handed out.
static void initTestFirmwareResource()
{
    Q_INIT_RESOURCE(firmware_test);
}

namespace {
void ensureRegistered()
{
    static const bool registered = [] {
        initTestFirmwareResource();
        return true;
    }();
    (void)registered;
}
} // namespace

QString TestFirmwareImages::controllerPath()
{
    ensureRegistered();
    return QStringLiteral(":/firmware-test/controller");
}

QString TestFirmwareImages::kx4Path()
{
    ensureRegistered();
    return QStringLiteral(":/firmware-test/kx4");
}
