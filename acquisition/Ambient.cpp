/*
 * Takes one forced BME280 measurement per call and connects the chip driver to an SPI bus.
 * initSensor chooses the bus, then getData configures the chip if needed, starts a measurement,
 * waits and reads the result. The driver reaches the bus through static callbacks, which recover
 * the object from busContext and end in transfer. The initialised flag links the calls: a failure
 * after setup clears it, so the next getData runs the whole setup again.
 */
#include "Ambient.h"

#include "PlatformMode.h"
#include "SimulatedBme280.h"
#include "SpiChannel.h"

#include <QDebug>
#include <QThread>

#include <cmath>
#include <cstring>

namespace {

// Oversampling pressure ×16, temperature ×2, humidity ×1; filter coefficient 16.
constexpr uint8_t pressureOversampling = 5;
constexpr uint8_t temperatureOversampling = 2;
constexpr uint8_t humidityOversampling = 1;
// A register code like the three above, not a factor: code 4 selects coefficient 16, as code 5
// selects ×16.
constexpr uint8_t filterCoefficient = 4;
constexpr int conversionWaitMs = 40;

// The limits the driver clamps to: a reading sitting on one is out of the
// chip's range, not a measurement.
constexpr double temperatureClamp = -40.0;
constexpr double pressureClampLow = 30000.0;
constexpr double pressureClampHigh = 110000.0;

} // namespace

Ambient::Ambient()
{
    device.deviceId = 0;
    device.interface = Bme280Spi;
    device.readCallback = &Ambient::user_spi_read;
    device.writeCallback = &Ambient::user_spi_write;
    device.delayCallback = &Ambient::user_delay_ms;
    // The callbacks are static, so this pointer is their only way back to the object. A copy would
    // still point at the original, and the class deletes copying.
    device.busContext = this;
}

Ambient::Ambient(SpiTransport* givenBus)
    : Ambient()
{
    // Not owned: only ownedBus is ever deleted, so the given bus must outlive the use of this
    // object.
    bus = givenBus;
    busGiven = true;
}

// Defined here because deleting through unique_ptr needs the complete SpiTransport, which the
// header only forward-declares.
Ambient::~Ambient() = default;

int Ambient::initSensor()
{
    initialised = false;
    if (busGiven)
        return 0;
    // Cleared before the owner is reset, so bus does not point at a deleted transport. If the
    // opening below fails it stays null and transfer returns -1.
    bus = nullptr;
    ownedBus.reset();
    if (PlatformMode::simulated()) {
        ownedBus = std::make_unique<SimulatedBme280>(SimulatedBme280Config::fromEnvironment());
        bus = ownedBus.get();
        qDebug() << "Ambient sensor: simulated BME280 on the bus";
        return 0;
    }
    auto channel = std::make_unique<SpiChannel>();
    if (channel->init(QStringLiteral("/dev/spidev0.0"), 1000000, SPI_MODE_0, 8) < 0) {
        qDebug() << "Error initializing SPI";
        return -1;
    }
    // Taken before the move, which leaves channel empty. A channel whose init failed is destroyed
    // on return and never reaches bus.
    bus = channel.get();
    ownedBus = std::move(channel);
    return 0;
}

int Ambient::transfer(const uint8_t* tx, uint8_t* rx, int length, const char* errorText)
{
    // Without a bus the opening failure has been reported already.
    if (!bus)
        return -1;
    if (bus->transfer(tx, rx, length) < 0) {
        // Reads and writes share this flag, so a write failing right after a failed read is not
        // logged again.
        if (!busErrorLogged) {
            busErrorLogged = true;
            qDebug() << errorText;
        }
        return -1;
    }
    busErrorLogged = false;
    return 0;
}

int8_t Ambient::user_spi_read(void* context, uint8_t, uint8_t reg, uint8_t* data, uint16_t len)
{
    // The register takes one byte of the buffer: len 29 passes and sends 30 bytes, len 30 is
    // refused.
    if (len >= spiBufferSize) {
        qDebug() << "SPI buffer too small" << spiBufferSize << len;
        return -1;
    }
    uint8_t tx[spiBufferSize] = {};
    uint8_t rx[spiBufferSize] = {};
    tx[0] = reg;
    if (static_cast<Ambient*>(context)->transfer(tx, rx, len + 1, "SPI read error") != 0)
        return -1;
    // rx[0] was clocked in while the register address went out, so the data starts one byte later.
    std::memcpy(data, rx + 1, len);
    return 0;
}

int8_t Ambient::user_spi_write(void* context, uint8_t, uint8_t reg, const uint8_t* data, uint16_t len)
{
    if (len >= spiBufferSize) {
        qDebug() << "SPI buffer too small" << spiBufferSize << len;
        return -1;
    }
    uint8_t tx[spiBufferSize] = {};
    uint8_t rx[spiBufferSize] = {};
    tx[0] = reg;
    std::memcpy(tx + 1, data, len);
    return static_cast<Ambient*>(context)->transfer(tx, rx, len + 1, "SPI write error") == 0 ? 0 : -1;
}

void Ambient::user_delay_ms(uint32_t ms)
{
    QThread::msleep(ms);
}

int Ambient::getData(bme280_data* data)
{
    if (!data)
        return -1;
    if (!initialised) {
        if (bme280_init(&device) != Bme280Ok) {
            if (!initErrorLogged) {
                initErrorLogged = true;
                qDebug() << "Error initializing BME280";
            }
            return -1;
        }
        device.settings.osrP = pressureOversampling;
        device.settings.osrT = temperatureOversampling;
        device.settings.osrH = humidityOversampling;
        device.settings.filter = filterCoefficient;
        // The standby time matters only in normal mode, which is never used.
        const uint8_t flags = Bme280PressureOversampling | Bme280TemperatureOversampling
                              | Bme280HumidityOversampling | Bme280Filter;
        if (bme280_set_sensor_settings(flags, &device) != Bme280Ok) {
            qDebug() << "Error setting up ambient sensor";
            return -1;
        }
        initialised = true;
        initErrorLogged = false;
    }

    if (bme280_set_sensor_mode(Bme280Forced, &device) != Bme280Ok) {
        qDebug() << "Error setting forced ambient sensor mode";
        // Found again by the next call, whose failure is reported only once.
        initialised = false;
        return -1;
    }
    // Setting the mode only starts the measurement. Without the wait the read below could return
    // the previous result.
    device.delayCallback(conversionWaitMs);

    if (bme280_get_sensor_data(Bme280AllComponents, data, &device) != Bme280Ok) {
        qDebug() << "Error getting data from ambient sensor";
        initialised = false;
        return -1;
    }
    // Exact comparison works because std::clamp returns the limit itself.
    if (data->temperature == temperatureClamp) {
        if (!temperatureErrorLogged) {
            temperatureErrorLogged = true;
            qDebug() << "Invalid temperature data from ambient sensor";
        }
        initialised = false;
        return -1;
    }
    temperatureErrorLogged = false;
    // The driver also returns the low limit when a zeroed trimming makes its divisor zero, so an
    // all-zero calibration, which passes the temperature check with 0 °C, is caught here.
    if (data->pressure == pressureClampLow || data->pressure == pressureClampHigh) {
        if (!pressureErrorLogged) {
            pressureErrorLogged = true;
            qDebug() << "Invalid pressure data from ambient sensor";
        }
        initialised = false;
        return -1;
    }
    pressureErrorLogged = false;
    return 0;
}
