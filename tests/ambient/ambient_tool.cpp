// Prints what the ambient code computes, for the Python checks:
//   ambient_tool factors   correction factors over a grid of conditions
//   ambient_tool sensor    readings of simulated chips with their registers
#include "Ambient.h"
#include "DynoPhysics.h"
#include "SimulatedBme280.h"

#include <cstdio>
#include <cstring>

namespace {

// Walks the full grid, one line per combination: 11 standards × 6 engines × 7 × 4 × 3 × 6 × 4
// conditions give 133056 lines.
void printFactors()
{
    const double temperatures[] = {253.15, 288.706, 293.0, 298.0, 298.15, 308.0, 323.15};
    const double pressures[] = {1000.0, 80000.0, 99000.0, 101325.0};
    const double humidities[] = {0.0, 0.5, 1.0};
    // Values outside (0, 1] count as an efficiency of 1, so -0.2, 0.0 and 1.5 must give the same
    // factor as 1.0.
    const double efficiencies[] = {-0.2, 0.0, 0.5, 0.85, 1.0, 1.5};
    const double exponents[] = {0.0, 0.5, 1.0, 2.0};
    for (int standard = -1; standard <= 9; ++standard)
        for (int engine = -1; engine <= 4; ++engine)
            for (const double t : temperatures)
                for (const double p : pressures)
                    for (const double h : humidities)
                        for (const double eta : efficiencies)
                            for (const double x : exponents) {
                                const double cf = DynoPhysics::correctionFactor(
                                    t, p, h, correctionStandardFromStored(standard), static_cast<PowerCorrectionEngineType>(engine), eta, x);
                                // The standard goes out as the raw stored number, before
                                // conversion. %.17g lets a double be read back exactly.
                                std::printf("%d %d %.17g %.17g %.17g %.17g %.17g %.17g\n", standard, engine, t, p,
                                            h, eta, x, cf);
                            }
}

// Appends one space and then the bytes as unseparated hex pairs, leaving the line open for the
// next block.
void printHex(const SimulatedBme280& chip, int first, int count)
{
    std::printf(" ");
    for (int i = 0; i < count; ++i)
        std::printf("%02x", chip.registerValue(first + i));
}

void printSensor()
{
    SimulatedBme280Config typical;
    SimulatedBme280Config second;
    second.t1 = 27504;
    second.t2 = 26435;
    second.t3 = -1000;
    second.p1 = 36477;
    second.p2 = -10685;
    second.p3 = 3024;
    second.p4 = 2855;
    second.p5 = 140;
    second.p6 = -7;
    second.p7 = 15500;
    second.p8 = -14600;
    second.p9 = 6000;
    second.h1 = 0;
    second.h2 = 370;
    second.h3 = 100;
    // h4 and h5 are 12-bit and share register 0xE5: -12 is 0xFF4 and -60 is 0xFC4, so 0xE4 to 0xE6
    // read ff 44 fc.
    second.h4 = -12;
    second.h5 = -60;
    second.h6 = -8;
    // Copied from the defaults, so the pressure trimming stays the same and only temperature and
    // humidity terms differ.
    SimulatedBme280Config third = typical;
    third.t3 = 0;
    third.h1 = 255;
    third.h2 = 500;
    third.h4 = 400;
    third.h5 = 1000;
    third.h6 = 127;
    const SimulatedBme280Config sets[] = {typical, second, third};

    struct Condition {
        double t, p, h;
    };
    // The later rows reach the range limits. With default trimming, -45 °C, 25000 Pa and 115000 Pa
    // make getData return -1, while 90 °C reads as 85 and passes.
    const Condition conditions[] = {{20, 101325, 45},  {-10, 95000, 5},     {45, 80000, 100}, {25, 105000, 80},
                                    {0.5, 99000, 12.5}, {-45, 101325, 50}, {20, 25000, 50},  {20, 115000, 50},
                                    {90, 101325, 50}};
    for (int set = 0; set < 3; ++set) {
        for (const Condition& c : conditions) {
            // A new chip and Ambient for each row, so no set-up or fault state carries over from
            // the row before.
            SimulatedBme280 chip(sets[set]);
            chip.setConditions(c.t, c.p, c.h);
            Ambient ambient(&chip);
            bme280_data data;
            const int rc = ambient.getData(&data);
            std::printf("%d %.17g %.17g %.17g %d %.17g %.17g %.17g", set, c.t, c.p, c.h, rc, data.temperature,
                        data.pressure, data.humidity);
            // Dumped after getData, so the result registers from 0xF7 belong to the reading on
            // this line; the first two blocks are the trimming values needed to recompute it.
            printHex(chip, 0x88, 26);
            printHex(chip, 0xE1, 7);
            printHex(chip, 0xF7, 8);
            std::printf("\n");
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "factors") == 0) {
        printFactors();
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "sensor") == 0) {
        printSensor();
        return 0;
    }
    // Extra arguments end up here too, since each mode requires argc to be exactly 2.
    std::fprintf(stderr, "usage: ambient_tool factors|sensor\n");
    return 2;
}
