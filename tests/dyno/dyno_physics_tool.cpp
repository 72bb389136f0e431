// Prints what the dyno's physics computes over a grid of samples, one line a
// sample ("<formula> <inputs...> <result>"), for check_dyno_physics.py. It
// links the dyno library and Qt Core only: the physics needs no GUI.
#include "DynoPhysics.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

// Stands in for a missing sample, to show how each formula passes it on or replaces it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Seventeen significant digits let a double be read back exactly, so the script compares the
// computed value and not a rounded one.
void print(const char* name, std::initializer_list<double> values)
{
    std::printf("%s", name);
    for (double v : values)
        std::printf(" %.17g", v);
    std::printf("\n");
}

} // namespace

// Each block walks every combination of its inputs through one formula or a short chain of them. A
// line carries its inputs ahead of the results, so the script can recompute it without knowing the
// grid; an input added to a call must therefore be printed too.
int main()
{
    using namespace DynoPhysics;
    // Models of zero to six coefficients; a longer one would overrun the six-element array below.
    // Eight models at six speeds give 48 lines.
    const std::vector<std::vector<double>> models = {
        {}, {10}, {10, 2}, {10, 2, 0.5}, {10, 2, 0.5, 1}, {10, 2, 0.5, 1, 1}, {10, 2, 0.5, 1, 1, 1000},
        {-3.5, 0.25, 1e-3, -2e-5, 7e-8}};
    const double speeds[] = {-3.0, 0.0, 2.0, 17.5, 61.2, kNaN};
    for (const std::vector<double>& c : models)
        for (double x : speeds) {
            // Coefficients padded to six with 0 for the script; the count says which are there.
            double p[6] = {0, 0, 0, 0, 0, 0};
            for (size_t i = 0; i < c.size(); ++i)
                p[i] = c[i];
            print("loss", {double(c.size()), p[0], p[1], p[2], p[3], p[4], p[5], x,
                           lossPolynomial(c.data(), qsizetype(c.size()), x)});
        }

    // Types 0 to 2 are the stored dyno types and 7 names none, which shows the radius chosen for
    // an unknown type. The roller radius stays at 0.5.
    for (int type : {0, 1, 2, 7})
        for (double wheel : {0.0, -0.6, 0.62, kNaN})
            print("radius", {double(type), 0.5, wheel, roadSpeedRadius(dynoTypeFromStored(type), 0.5, wheel)});

    for (double omega : {0.0, 35.0, -4.0, kNaN})
        for (double inertia : {0.0, 2.5})
            for (double alpha : {0.0, 12.0, -7.5})
                for (double brake : {0.0, 180.0})
                    for (double loss : {0.0, 350.0})
                        print("roller", {omega, inertia, alpha, brake, loss,
                                         rollerPower(omega, inertialTorque(inertia, alpha), brake, loss)});

    for (double j : {0.0, 0.8})
        for (double a : {0.0, 9.5, -3.0})
            for (double w : {0.0, 55.0, kNaN})
                print("drivetrain", {j, a, w, drivetrainInertialPower(j, a, w)});

    // The speeds 0.5, 1.0 and 1.0001 lie below, on and just above 1, so a change of behaviour at
    // that speed shows on which side the boundary itself falls.
    for (double p : {0.0, 12000.0, -900.0, kNaN})
        for (double v : {-1.0, 0.0, 0.5, 1.0, 1.0001, 20.0, kNaN})
            print("force", {p, v, tractiveForce(p, v)});

    // Chains two formulas but prints only the final slip. Negative masses and wheel counts from -2
    // to 3 take the multiplier outside its sensible range.
    for (double coefficient : {0.0, 0.05})
        for (double mass : {-5.0, 0.0, 1000.0, kNaN})
            for (int wheels : {-2, -1, 0, 1, 2, 3})
                for (double force : {0.0, 9810.0})
                    print("slip", {coefficient, mass, double(wheels), force,
                                   estimatedSlip(force, slipMultiplier(coefficient, mass, wheels))});

    // Two results end each line: the engine speed, then the ratio corrected for the same slip.
    for (double ratio : {0.0, 3.0, 11.2})
        for (double w : {0.0, 40.0, kNaN})
            for (double s : {0.0, 0.1})
                print("engineSpeed", {ratio, w, s, calculatedEngineSpeed(ratio, w, s), slipCorrectedRatio(ratio, s)});

    for (double e : {0.0, 600.0, kNaN})
        for (double v : {0.0, 25.0})
            print("ratio", {e, v, 0.3, speedRatio(e, v, 0.3)});

    // Each loss and inertia term is tried at zero and at one other value, so its effect shows
    // alone and combined with the others: 3*2*2*2*2*2 = 96 lines.
    for (double pw : {0.0, 85000.0, kNaN})
        for (double ls : {0.0, 1500.0})
            for (double pdt : {0.0, -2500.0})
                for (double pi : {0.0, 4000.0})
                    for (double ld : {0.0, 0.03})
                        for (double lp : {0.0, 0.12}) {
                            const EnginePower e = enginePower(pw, ls, pdt, pi, ld, lp);
                            print("engine", {pw, ls, pdt, pi, ld, lp, e.power, e.lossPower, e.lossFromLoad});
                        }

    // The torque comes from inertialTorque, the same function that feeds the roller power above.
    for (double j : {0.0, 0.15})
        for (double a : {0.0, 250.0})
            for (double w : {0.0, 600.0, kNaN})
                print("engineInertia", {j, a, w, engineInertialPower(inertialTorque(j, a), w)});

    for (double p : {0.0, 90000.0})
        for (double cf : {-0.04, 0.0, 0.021, kNaN})
            print("corrected", {p, cf, correctedPower(p, cf)});

    // The speeds crowd around the small values where torque, power divided by speed, would grow
    // without bound. The library's own minTorqueSpeed is among them, so the grid follows if that
    // limit changes.
    for (double p : {0.0, 90000.0, kNaN})
        for (double w : {kNaN, -5.0, 0.0, 0.001, 0.0011, 0.01, minTorqueSpeed, 0.0105, 600.0})
            print("torque", {p, w, engineTorque(p, w)});
    // Success means only that the grid was printed; judging the numbers is left to the script.
    return 0;
}
