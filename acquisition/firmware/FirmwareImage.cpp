#include "FirmwareImage.h"

#include "FirmwarePageCheck.h"
#include "PlatformMode.h"
#include "TestFirmwareImages.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>

// The released images are compiled into a static library; their
// initialisers are called by name, outside any namespace.
static void initReleasedFirmwareResources()
{
    Q_INIT_RESOURCE(firmware);
    Q_INIT_RESOURCE(firmware_kx4);
}

namespace {
int littleEndian16(const QByteArray& bytes, int offset)
{
    return static_cast<unsigned char>(bytes[offset]) | (static_cast<unsigned char>(bytes[offset + 1]) << 8);
}
} // namespace

QString FirmwareImage::pathFor(Device device)
{
    static const bool registered = [] {
        initReleasedFirmwareResources();
        return true;
    }();
    (void)registered;
    const QString released =
        device == Device::controller ? QStringLiteral(":/firmware/current") : QStringLiteral(":/firmware-KX4/current");
    if (QFile::exists(released))
        return released;
    if (PlatformMode::simulated())
        return device == Device::controller ? TestFirmwareImages::controllerPath() : TestFirmwareImages::kx4Path();
    return QString();
}

bool FirmwareImage::namesKx4Module(const QString& versionText)
{
    // In either case and with any separator after it ("KX4_2.0.3_...",
    // "kx4-2.1", "KX4 2.1"), but not a longer name ("KX40").
    static const QRegularExpression name(QStringLiteral("^kx4(?![0-9a-z])"),
                                         QRegularExpression::CaseInsensitiveOption);
    return name.match(versionText.trimmed()).hasMatch();
}

bool FirmwareImage::load(const QString& path, Device device)
{
    isValid = false;
    version.clear();
    pageSize = 0;
    pageCount = 0;
    error.clear();
    if (path.isEmpty()) {
        error = QStringLiteral("no firmware image in this build");
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray image = file.readAll();
    if (image.size() < headerSize) {
        error = QStringLiteral("%1 is too short for its header").arg(path);
        return false;
    }
    const int end = image.indexOf('\0');
    if (end <= 0 || end >= 128) {
        error = QStringLiteral("%1 has no version text").arg(path);
        return false;
    }
    const QString text = QString::fromLatin1(image.left(end));
    // The module name comes first in a KX4 image's version text; flashed
    // into the other device, an image would leave it without a working
    // firmware.
    const bool kx4Image = namesKx4Module(text);
    if (kx4Image != (device == Device::kx4)) {
        error = kx4Image ? QStringLiteral("%1 (%2) is an image of the KX4 module, not of the controller").arg(path, text)
                         : QStringLiteral("%1 (%2) is not an image of the KX4 module").arg(path, text);
        return false;
    }
    const int size = littleEndian16(image, 128);
    const int count = littleEndian16(image, 130);
    // The loaders write their flash in words of 4 bytes.
    if (size % 4 != 0) {
        error = QStringLiteral("%1: page size %2 is not a multiple of 4").arg(path).arg(size);
        return false;
    }
    if (size == 0 || count == 0 || image.size() != qint64(headerSize) + qint64(count) * (size + 1)) {
        error = QStringLiteral("%1: %2 bytes do not hold %3 pages of %4 bytes").arg(path).arg(image.size()).arg(count).arg(size);
        return false;
    }
    // The format declares no check scheme (its header names none): the
    // bootloader computes CRC-8 with polynomial 0x07, and so do we. An image
    // none of whose pages matches its check byte was made for another
    // scheme; offering it would stop every update at its first page.
    const auto* bytes = reinterpret_cast<const unsigned char*>(image.constData());
    int firstMismatch = -1;
    int mismatches = 0;
    for (int page = 0; page < count; ++page) {
        const unsigned char* data = bytes + headerSize + qsizetype(page) * (size + 1);
        if (firmwarePageCheck(data, size) != data[size]) {
            if (firstMismatch < 0)
                firstMismatch = page;
            ++mismatches;
        }
    }
    if (mismatches == count) {
        error = QStringLiteral("%1: no page's check byte is the CRC-8 (polynomial 0x07) the controller's loader "
                               "computes; the image uses another check scheme (or is damaged throughout)")
                    .arg(path);
        return false;
    }
    if (firstMismatch >= 0) {
        error = QStringLiteral("%1: page %2 does not match its check byte").arg(path).arg(firstMismatch);
        return false;
    }
    version = text;
    pageSize = size;
    pageCount = count;
    isValid = true;
    return true;
}
