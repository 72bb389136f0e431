/*
 * Turns ambient conditions into the factor that corrects engine power. correctionConstants() picks
 * the reference values and exponents for a standard and engine type, and correctionFactor()
 * applies them to the dry-air pressure and temperature, then allows for mechanical efficiency. The
 * only state kept between calls is the atomic flag that limits logging.
 */
#include "DynoPhysics.h"

#include <QDebug>
#include <QString>

#include <atomic>

namespace {

// A bad pressure reading would otherwise be logged at every ambient sample.
std::atomic<bool> dryPressureErrorLogged{false};

} // namespace

namespace DynoPhysics {

CorrectionConstants correctionConstants(CorrectionStandard standard, PowerCorrectionEngineType engineType)
{
    const bool knownEngine = engineType >= EngineNaturallyAspirated && engineType <= EngineChargedDiesel;
    // The range is checked first, so an unknown number that happens to carry the EngineDiesel bit
    // is not taken for a diesel.
    const bool diesel = knownEngine && (engineType & EngineDiesel);
    switch (standard) {
    case CorrectionStandard::din70020:
        if (!knownEngine)
            return {101325, 293, 1, 1, true};
        return {101325, 293, diesel ? 0.7 : 1, 0.5, true};
    case CorrectionStandard::ec95_1:
        return {99000, 298, 1.2, 0.6, true};
    case CorrectionStandard::iso1585:
        if (!knownEngine)
            return {99000, 298, 1, 1, true};
        if (engineType == EngineDiesel)
            return {99000, 298, 1, 0.7, true};
        if (engineType == EngineChargedDiesel)
            return {99000, 298, 0.7, 1.2, true};
        return {99000, 298, 1.2, 0.6, true};
    case CorrectionStandard::jisD1001:
        return {99000, 298, 1, 0.75, true};
    case CorrectionStandard::saeJ1349:
        if (!knownEngine)
            return {99000, 298, 1, 1, true};
        if (engineType == EngineDiesel)
            return {99000, 298, 1, 0.7, true};
        if (engineType == EngineChargedDiesel)
            return {99000, 298, 0.7, 1.2, true};
        return {99000, 298, 1, 0.5, true};
    case CorrectionStandard::eec80_1269:
        if (!knownEngine)
            return {99000, 298, 1, 1, true};
        return {99000, 298, 1, diesel ? 0.7 : 0.5, true};
    case CorrectionStandard::saeJ607:
        return {101320.75, 288.706, 1.2, 0.6, true};
    case CorrectionStandard::fos:
        return {100301, 298, 1.125, 0.8, true};
    case CorrectionStandard::none:
        break;
    }
    // Reached for none and for stored numbers that match no case. With corrects false,
    // correctionFactor() returns 1 and these values have no effect.
    return {99000, 298, 1, 1, false};
}

double correctionFactor(double temperature, double pressure, double humidity, CorrectionStandard standard,
                        PowerCorrectionEngineType engineType, double efficiency, double exponent)
{
    const CorrectionConstants k = correctionConstants(standard, engineType);
    if (!k.corrects)
        exponent = 0.0;
    // An efficiency of 0 would divide by zero, and one above 1 or below 0 has
    // no meaning: such a project is corrected as if the losses were nil.
    if (!(efficiency > 0.0 && efficiency <= 1.0))
        efficiency = 1.0;
    // Returns before the ambient values are used, so a bad sensor reading cannot spoil an
    // uncorrected power.
    if (exponent == 0.0)
        return 1.0;

    const double celsius = temperature - 273.15;
    // Saturation vapour pressure in Pa by the Magnus formula: 293.15 K is 20 °C and gives about
    // 2338 Pa, so a humidity of 0.5 takes about 1169 Pa off the pressure.
    const double saturation = 610.78 * std::pow(10.0, 7.5 * celsius / (celsius + 237.3));
    const double dryPressure = pressure - humidity * saturation;
    // With whole exponents a negative dry-air pressure can still give a finite factor, which is
    // why the check below tests the pressure itself too.
    const double factor = std::pow(std::pow(k.referencePressure / dryPressure, k.pressureExponent)
                                       * std::pow(temperature / k.referenceTemperature, k.temperatureExponent),
                                   exponent);
    // A dry-air pressure of zero or below has no correction; an infinite one
    // would pass as a number into every corrected power.
    if (!(dryPressure > 0.0) || std::isinf(factor)) {
        // exchange() returns the old value, so only the first bad sample logs, even with several
        // threads calling.
        if (!dryPressureErrorLogged.exchange(true))
            qDebug().noquote() << QStringLiteral(
                                      "Power correction: dry-air pressure %1 Pa (pressure %2 Pa, temperature %3 K, "
                                      "humidity %4) gives no correction factor")
                                      .arg(dryPressure)
                                      .arg(pressure)
                                      .arg(temperature)
                                      .arg(humidity);
        return std::nan("");
    }
    dryPressureErrorLogged = false;
    // Losses are left uncorrected: efficiency 0.8 gives a share of 0.25, so a factor of 1.04
    // becomes 1.25 × 1.04 - 0.25 = 1.05. At efficiency 1 the factor is unchanged.
    const double lossShare = (1.0 - efficiency) / efficiency;
    return (1.0 + lossShare) * factor - lossShare;
}

} // namespace DynoPhysics
