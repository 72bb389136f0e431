// Road speed, wheel power, tractive force and slip, the engine speed from its
// source, losses, engine power and torque (also corrected to reference
// ambient conditions), and the automatic display range.
#include "RunData.h"
#include "SampleList.h"

#include "ChannelSetup.h"
#include "DynoPhysics.h"
#include "EngineSpeedSource.h"
#include "IIR4.h"
#include "PoolJobs.h"
#include "RunAnalysisOptions.h"
#include "RunDataHooks.h"
#include "VectorChannel.h"
#include "VehicleEngineSpeed.h"
#include "lib/Tools.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Stands for an unknown sample. It carries through sums and products by itself, but every
// comparison with it is false, which is why the searches for a maximum below test isnan first.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

// Gathers the dyno type, the engine speed source, the roller count and the support flags;
// DynoPhysics holds the rule that decides on them. The lambda lets that rule ask for the flag of a
// roller by its index.
bool RunData::isSlipEstimationAvailable() const
{
    return DynoPhysics::slipEstimationAvailable(
        dynoTypeFromStored(getSettingValue(DynoSettingId_dynoType, 0, 0).toInt()),
        engineSpeedSourceFromStored(getSettingValue(DynoSettingId_engineSpeedSource, 0, 0).toInt()), hwInfo.rollers,
        [this](int r) { return getSettingValue(DynoSettingId_rollerSupportRoller, r, 0).toInt() != 0; });
}

// Zero means that no slip is estimated. Callers can use it without a case of their own: in 1 + k *
// force it leaves the factor at 1.
double RunData::getSlipMultiplier(double coefficient) const
{
    if (!isSlipEstimationAvailable())
        return 0.0;
    return DynoPhysics::slipMultiplier(coefficient, getProjectInfoValue(ProjectListFields::mass, 0.0).toDouble(),
                                       getProjectInfoValue(ProjectListFields::driveWheels, -1).toInt());
}

// The steps depend on each other in this order: wheel figures, engine speed, engine inertia,
// losses and engine power, torque, display range. Returns 0, or -1 when the chosen OBD or CAN
// source has no data; the roller figures are then already written, while torque, display range and
// signal connections are not reached.
int RunData::calculateDynoData(LossModelFit fit)
{
    const double rate = analysisSamplingFrequency();
    const int rollers = std::max(0, hwInfo.rollers);
    // The longest roller speed list sets the length of the results. With lists of 900 and 1000
    // samples m is 1000, and the first roller's samples from 900 on are unknown.
    int m = 0;
    for (int r = 0; r < rollers; ++r) {
        if (const VectorChannel* v = getVectorChannel(ChannelId_rollerSpeed, r))
            m = std::max(m, int(v->rawSamples().size()));
    }
    const ChannelId fullLength[] = {ChannelId_dynoSpeed,
                                    ChannelId_dynoAcceleration,
                                    ChannelId_dynoOnWheelsPower,
                                    ChannelId_dynoTractiveForce,
                                    ChannelId_dynoEstimatedSlip,
                                    ChannelId_dynoLossPowerFromSpeedInternal,
                                    ChannelId_dynoLossPowerFromSpeed,
                                    ChannelId_dynoLossPowerFromLoad,
                                    ChannelId_dynoLossPower,
                                    ChannelId_enginePower,
                                    ChannelId_engineCorrectedPower,
                                    ChannelId_engineCorrectedTorque,
                                    ChannelId_drivetrainInertialPower};
    // The rollers' loop below writes every sample of its lists at once; the
    // lists written after the engine speed's source was found (which may
    // fail the calculation) start as zeros. The steps sample by sample run
    // in pieces on the pool and here: the lists are new memory, and its
    // pages come in as fast as the samples are worked out.
    const ChannelId writtenAtOnce[] = {ChannelId_dynoSpeed,
                                       ChannelId_dynoAcceleration,
                                       ChannelId_dynoOnWheelsPower,
                                       ChannelId_dynoTractiveForce,
                                       ChannelId_dynoEstimatedSlip,
                                       ChannelId_dynoLossPowerFromSpeedInternal,
                                       ChannelId_drivetrainInertialPower};
    // Holds bare pointers into the lists, valid because none of these lists is resized again
    // before the fill below.
    QList<double*> zeroed;
    for (ChannelId id : fullLength) {
        QList<VectorChannel*>& group = addVectorChannels(id, 1, 0, mainTimeChannel, nullptr, nullptr);
        QList<double>* list = group.first()->getRawData();
        SampleList::resizeForOverwrite(*list, m);
        if (std::find(std::begin(writtenAtOnce), std::end(writtenAtOnce), id) == std::end(writtenAtOnce))
            zeroed.append(list->data());
    }
    // Each piece covers from up to, but not including, to and writes only those indexes. That is
    // why the pieces need no lock, here and in the loops below.
    PoolJobs::inPieces(m, [&zeroed](qsizetype from, qsizetype to) {
        for (double* list : zeroed)
            std::fill(list + from, list + to, 0.0);
    });
    // These get no length yet: it follows from the engine speed source and can differ from m.
    for (ChannelId id : {ChannelId_engineSpeed, ChannelId_engineRotationalAcceleration, ChannelId_engineInertialTorque,
                         ChannelId_engineInertialPower, ChannelId_engineRollerSpeedRatio})
        addVectorChannels(id, 1, 0, mainTimeChannel, nullptr, nullptr);
    // The pointer holds only as long as its list is neither resized nor assigned anew. The engine
    // speed and acceleration are therefore reached through their lists while their source is being
    // settled.
    auto raw = [this](ChannelId id) { return getVectorChannel(id, 0)->getRawData()->data(); };

    // The rollers, sample by sample, by the same rule as the live figures.
    constexpr int maxRollers = 4;
    // The arrays below have a fixed size, so rollers past the fourth take no part in the sums.
    const int usedRollers = std::min(rollers, maxRollers);
    // Each list's samples and length taken once: a sample past a list's end is unknown.
    struct RollerVectors {
        const double* speed;
        qsizetype speedLength;
        const double* acceleration;
        qsizetype accelerationLength;
        const double* power;
        qsizetype powerLength;
        double radius;
        bool support;
        // An input that recorded nothing: live, it read as a stopped input (0).
        bool recordedNothing;
    };
    RollerVectors rollerVectors[maxRollers];
    // Stands in for a missing channel and gives it length 0. It has to outlive the roller loop,
    // because the pointers taken from samplesOf may point to it.
    const QList<double> none;
    auto samplesOf = [this, &none](ChannelId id, int r) -> const QList<double>* {
        const VectorChannel* vector = getVectorChannel(id, r);
        return vector ? &vector->rawSamples() : &none;
    };
    for (int r = 0; r < usedRollers; ++r) {
        const QList<double>* rollerSpeed = samplesOf(ChannelId_rollerSpeed, r);
        // True for an empty list too, so a missing channel counts as one that recorded nothing. A
        // list of NaN, NaN does as well, but NaN, 5 does not: its first sample stays unknown
        // instead of reading as 0.
        const bool nothing = std::none_of(rollerSpeed->cbegin(), rollerSpeed->cend(),
                                          [](double v) { return std::isfinite(v); });
        const QList<double>* rollerAcceleration = samplesOf(ChannelId_rollerRotationalAcceleration, r);
        const QList<double>* rollerPower = samplesOf(ChannelId_rollerPower, r);
        rollerVectors[r] = {rollerSpeed->constData(),
                            rollerSpeed->size(),
                            rollerAcceleration->constData(),
                            rollerAcceleration->size(),
                            rollerPower->constData(),
                            rollerPower->size(),
                            getRoadSpeedRadius(r),
                            getSettingValue(DynoSettingId_rollerSupportRoller, r, 0).toInt() != 0,
                            nothing};
    }
    // The first roller's road speed radius turns road speed back into rotational speed for all
    // that follows.
    const double r0 = getRoadSpeedRadius(0);

    double* speed = raw(ChannelId_dynoSpeed);
    double* acceleration = raw(ChannelId_dynoAcceleration);
    double* drivetrainPower = raw(ChannelId_drivetrainInertialPower);
    double* internalLoss = raw(ChannelId_dynoLossPowerFromSpeedInternal);
    double* wheelPower = raw(ChannelId_dynoOnWheelsPower);
    double* force = raw(ChannelId_dynoTractiveForce);
    double* slip = raw(ChannelId_dynoEstimatedSlip);
    // The wheels' rotational speed and acceleration, for the engine: taken
    // again where needed by the same division, not held in lists of their own.
    const auto omega0 = [speed, r0](qsizetype k) { return speed[k] / r0; };
    const auto alpha0 = [acceleration, r0](qsizetype k) { return acceleration[k] / r0; };
    const double drivetrainInertia = getProjectInfoValue(ProjectListFields::drivetrainInertia, 0.0).toDouble();
    const QList<double> internalModel = getSettingValue(DynoSettingId_internalLossModel, 0, QVariant()).value<QList<double>>();
    // Settings and project values are looked up once, before the pieces start, and not for each
    // sample.
    const double slipMultiplier = getSlipMultiplier(getSettingValueDouble(DynoSettingId_slipEstimationCoefficient, 0, 0.0));
    PoolJobs::inPieces(m, [&](qsizetype from, qsizetype to) {
        // Declared inside the piece, so that pieces running at the same time do not share it.
        DynoPhysics::RollerSample samples[maxRollers];
        for (qsizetype k = from; k < to; ++k) {
            for (int r = 0; r < usedRollers; ++r) {
                const RollerVectors& vectors = rollerVectors[r];
                if (vectors.recordedNothing) {
                    // The support flag is passed on even for a silent input, so that
                    // combineRollers still knows the roller's part.
                    samples[r] = {0.0, 0.0, 0.0, vectors.support};
                    continue;
                }
                // The stored acceleration is rotational; times the roller's radius it becomes the
                // acceleration at the surface, which is what combineRollers gets.
                samples[r] = {k < vectors.speedLength ? vectors.speed[k] : kNaN,
                              vectors.radius * (k < vectors.accelerationLength ? vectors.acceleration[k] : kNaN),
                              k < vectors.powerLength ? vectors.power[k] : kNaN, vectors.support};
            }
            const DynoPhysics::RollersTogether together = DynoPhysics::combineRollers(samples, usedRollers);
            const double v = together.speed;
            const double a = together.acceleration;
            speed[k] = v;
            acceleration[k] = a;
            drivetrainPower[k] = DynoPhysics::drivetrainInertialPower(drivetrainInertia, a / r0, v / r0);
            const double loss = DynoPhysics::lossPolynomial(internalModel, v);
            internalLoss[k] = loss;
            // The dyno's own loss is added to what the rollers took up: 20000 at the rollers and a
            // loss of 500 give 20500 on the wheels. The tractive force and then the slip are
            // worked out from this sum, so the order of these lines matters.
            const double power = loss + together.power;
            wheelPower[k] = power;
            force[k] = DynoPhysics::tractiveForce(power, v);
            // As live: no slip estimated, none whatever the force.
            slip[k] = slipMultiplier != 0.0 ? DynoPhysics::estimatedSlip(force[k], slipMultiplier) : 0.0;
        }
    });

    // Engine speed by its source.
    const EngineSpeedSource source =
        engineSpeedSourceFromStored(getSettingValue(DynoSettingId_engineSpeedSource, 0, 0).toInt());
    // The run's information keeps the source these results were worked out with.
    updateRunInfoValue(RunListFields::engineSpeedSource, storedNumber(source));
    QList<double>* engineSpeed = getVectorChannel(ChannelId_engineSpeed, 0)->getRawData();
    QList<double>* engineAcceleration = getVectorChannel(ChannelId_engineRotationalAcceleration, 0)->getRawData();
    const VectorChannel* sourceVector = nullptr;
    if (source == EngineSpeedSource::calculated) {
        // Speed and acceleration are both the wheels' figures through this ratio and the slip of
        // the same sample, so the roller loop has to be complete before.
        const double ratio = getSettingValueDouble(DynoSettingId_engineSpeedRatio, 0, 0.0);
        updateRunInfoValue(RunListFields::engineSpeedRatio, ratio);
        SampleList::resizeForOverwrite(*engineSpeed, m);
        SampleList::resizeForOverwrite(*engineAcceleration, m);
        double* speedOut = engineSpeed->data();
        double* accelerationOut = engineAcceleration->data();
        PoolJobs::inPieces(m, [&](qsizetype from, qsizetype to) {
            for (qsizetype k = from; k < to; ++k) {
                speedOut[k] = DynoPhysics::calculatedEngineSpeed(ratio, omega0(k), slip[k]);
                accelerationOut[k] = DynoPhysics::calculatedEngineSpeed(ratio, alpha0(k), slip[k]);
            }
        });
    } else if (source == EngineSpeedSource::engineSpeedInput) {
        *engineSpeed = getVectorChannel(ChannelId_engineSpeedInputRotationalSpeed, 0)
                           ? getVectorChannel(ChannelId_engineSpeedInputRotationalSpeed, 0)->rawSamples()
                           : QList<double>(m, kNaN);
        *engineAcceleration = getVectorChannel(ChannelId_engineSpeedInputRotationalAcceleration, 0)
                                  ? getVectorChannel(ChannelId_engineSpeedInputRotationalAcceleration, 0)->rawSamples()
                                  : QList<double>(m, kNaN);
    } else if (source == EngineSpeedSource::obd) {
        sourceVector = obdEngineSpeedVector;
        // A chosen OBD source without data fails the calculation with a message for the operator,
        // rather than giving an unknown engine speed.
        if (!sourceVector) {
            noteCalculationFailure(tr("No OBD data for Engine Speed"));
            return -1;
        }
    } else if (source == EngineSpeedSource::canChannel) {
        QString key = getSettingValue(DynoSettingId_engineSpeedCANChannel, 0, QString()).toString();
        // The lookup needs the prefix, and the setting may hold the key with or without it: "RPM"
        // becomes "C_RPM", while "C_RPM" stays as it is.
        if (!key.startsWith(QLatin1String("C_")))
            key.prepend(QLatin1String("C_"));
        sourceVector = canVectorsByKey.value(key, nullptr);
        if (!sourceVector) {
            noteCalculationFailure(tr("No Engine Speed data in CAN channel: ") + key);
            return -1;
        }
    } else if (source == EngineSpeedSource::vehicleParameter) {
        sourceVector = getVPChannel(VehicleParamId_engineSpeed);
        // Unlike OBD and CAN, a missing vehicle parameter is no failure: the engine speed becomes
        // unknown over the whole run and the wheel figures are still completed. With sourceVector
        // null, the block below is passed over.
        if (!sourceVector) {
            qDebug() << "Invalid engine speed source";
            *engineSpeed = QList<double>(m, kNaN);
            *engineAcceleration = QList<double>(m, kNaN);
        }
    } else {
        *engineSpeed = QList<double>(m, kNaN);
        *engineAcceleration = QList<double>(m, kNaN);
    }
    if (sourceVector) {
        // Fills both engine lists from the one source list; the loop below then replaces samples
        // in place.
        vehicleSpeedDerivative(sourceVector->rawSamples(), engineSpeed, engineAcceleration);
        // The vehicle's engine speed comes in steps at the vehicle's pace:
        // while the wheels turn the engine, speed and acceleration are the
        // wheels' through the ratio its samples teach, as in the live figures.
        // A vehicle that gave no number for longer than the time-out says
        // nothing of its engine, however the grid holds or joins its last
        // numbers: the engine speed and what derives from it are unknown
        // there, as they were live.
        const bool fromVehicle = source == EngineSpeedSource::vehicleParameter;
        VehicleEngineSpeed vehicle;
        // The loop indexes three lists, so it stops at the shortest.
        const qsizetype n = std::min({qsizetype(m), engineSpeed->size(), engineAcceleration->size()});
        qsizetype silence = 0;
        double sinceSample = 0.0; // s, the first sample's 0 starts the stream
        // Runs in one go and not in pieces, because the learned ratio and the place in the
        // silences carry over from sample to sample.
        for (qsizetype k = 0; k < n; ++k) {
            const double t = double(k) / rate;
            const qsizetype silences = fromVehicle ? vehicleEngineSilences.size() : 0;
            // The index only moves forward, so the silences have to be in order of time. At 10
            // samples per second a silence from 1.0 to 1.5 blanks samples 11 to 14: sample 10 lies
            // on its start and sample 15 on its end, and both are kept.
            while (silence < silences && vehicleEngineSilences.at(silence).second <= t)
                ++silence;
            if (silence < silences && vehicleEngineSilences.at(silence).first < t) {
                (*engineSpeed)[k] = kNaN;
                (*engineAcceleration)[k] = kNaN;
                // The silent time is added up, so that the next sample handed to the vehicle
                // carries the whole gap. In the example above, sample 15 comes with 0.5 s since
                // sample 10.
                sinceSample += 1.0 / rate;
                continue;
            }
            // Has to read the source's value before the lines below overwrite this same sample;
            // otherwise the ratio would be learned from its own result.
            vehicle.addSample(engineSpeed->at(k), speed[k], omega0(k), sinceSample);
            sinceSample = 1.0 / rate;
            // While the wheels do not turn the engine, the source's own speed and derivative stay
            // in the lists.
            if (!vehicle.coupled(speed[k]))
                continue;
            (*engineSpeed)[k] = DynoPhysics::calculatedEngineSpeed(vehicle.ratio(), omega0(k), 0.0);
            (*engineAcceleration)[k] = DynoPhysics::calculatedEngineSpeed(vehicle.ratio(), alpha0(k), 0.0);
        }
    }

    // The engine speed is what it stays from here on: its smoothing for the
    // display range below runs on the pool meanwhile, one filter over the
    // whole list that would otherwise wait for the steps between.
    QList<double> smooth;
    // The job reads the engine speed and writes smooth by pointer and reference. Until
    // smoothing.wait() below, the engine speed may only be read, and smooth may not be touched at
    // all.
    PoolJobs smoothing;
    smoothing.queue([engineSpeed, &smooth, rate] { IIR4::filterVectorToOther(engineSpeed, &smooth, rate, 3); });

    // Engine inertia.
    const double engineInertia =
        getProjectInfoValue(ProjectListFields::engineInertia, 0.0).toDouble() + getEngineFreqInputInertia();
    // The inertial lists take the length of the acceleration list, not m; the engine power loop
    // treats samples past their end as unknown.
    const qsizetype accelerationLength = engineAcceleration->size();
    QList<double>* inertialTorque = getVectorChannel(ChannelId_engineInertialTorque, 0)->getRawData();
    QList<double>* inertialPower = getVectorChannel(ChannelId_engineInertialPower, 0)->getRawData();
    SampleList::resizeForOverwrite(*inertialTorque, accelerationLength);
    SampleList::resizeForOverwrite(*inertialPower, accelerationLength);
    const double* engineW = engineSpeed->constData();
    const qsizetype engineLength = engineSpeed->size();
    {
        const double* engineA = engineAcceleration->constData();
        double* torqueOut = inertialTorque->data();
        double* powerOut = inertialPower->data();
        PoolJobs::inPieces(accelerationLength, [&](qsizetype from, qsizetype to) {
            for (qsizetype k = from; k < to; ++k) {
                torqueOut[k] = DynoPhysics::inertialTorque(engineInertia, engineA[k]);
                // Uses the torque just stored, so the line above has to come first. Past the end
                // of the speed list the power is unknown, while the torque still has its value.
                powerOut[k] = DynoPhysics::engineInertialPower(torqueOut[k], k < engineLength ? engineW[k] : kNaN);
            }
        });
    }
    QList<double>* ratioVector = getVectorChannel(ChannelId_engineRollerSpeedRatio, 0)->getRawData();
    // Needs both a wheel speed and an engine speed, so it ends with the shorter list.
    const qsizetype ratioLength = std::min<qsizetype>(m, engineLength);
    SampleList::resizeForOverwrite(*ratioVector, ratioLength);
    double* ratioOut = ratioVector->data();
    PoolJobs::inPieces(ratioLength, [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to; ++k)
            ratioOut[k] = DynoPhysics::speedRatio(engineW[k], speed[k], r0);
    });

    // Loss model.
    const RunAnalysisOptions& options = RunAnalysisOptions::current();
    const auto& calculator = RunDataHooks::instance().lossModelCalculator;
    // The hook may be unset, and then the stored model is used as it is, even when a new fit was
    // asked for. With a fit of always, the calculator runs whether or not a model is stored;
    // otherwise it runs only if none is stored and the options allow it.
    if (calculator && fit != LossModelFit::never) {
        if (fit == LossModelFit::always) {
            calculator(this, false);
        } else if (getSettingValue(DynoSettingId_lossModel, 0, QVariant()).value<QList<double>>().isEmpty()
                   && options.calculateLossModelOnRunLoad()
                   && !RunAnalysisOptions::isLossModelOnRunLoadSuspended() && !lossModelAskedOnLoad) {
            // Once per run: an operator who closed the calculator without a
            // model, or a run in which it found no coast-down to fit, is not
            // asked again at every recalculation, nor at the next load: the
            // run file keeps a model of zeros (no losses), which counts as
            // no model.
            lossModelAskedOnLoad = true;
            // The flag is already set at this point, so a calculation started from within the
            // calculator would not ask a second time.
            calculator(this, options.automaticallyAcceptLossModel());
            if (getSettingValue(DynoSettingId_lossModel, 0, QVariant()).value<QList<double>>().isEmpty())
                updateSettingValue(DynoSettingId_lossModel, QVariant::fromValue(QList<double>(5, 0.0)), 0);
        }
    }
    // Read only now, because the calculator above may just have stored a new model.
    const QList<double> lossModel = getSettingValue(DynoSettingId_lossModel, 0, QVariant()).value<QList<double>>();
    // There are two load factors, one from the dyno's settings and one from the project for the
    // drivetrain. Both go into enginePower separately.
    const double loadFactor = getSettingValueDouble(DynoSettingId_lossFromLoadFactor, 0, 0.0);
    const double drivetrainFactor = getProjectInfoValue(ProjectListFields::lossFromLoadFactor, 0.0).toDouble();
    double* speedLoss = raw(ChannelId_dynoLossPowerFromSpeed);
    double* enginePower = raw(ChannelId_enginePower);
    double* lossPower = raw(ChannelId_dynoLossPower);
    double* loadLoss = raw(ChannelId_dynoLossPowerFromLoad);
    double* corrected = raw(ChannelId_engineCorrectedPower);
    const VectorChannel* correctionVector = getVectorChannel(ChannelId_ambientCorrectionFactor, 0);
    const QList<double> empty;
    // A reference, not a copy, which is why the empty list is a named variable that lives as long
    // as the function.
    const QList<double>& correction = correctionVector ? correctionVector->rawSamples() : empty;
    const double* correctionIn = correction.constData();
    const qsizetype correctionLength = correction.size();
    const double* engineInertialPower = inertialPower->constData();
    const qsizetype inertialPowerLength = inertialPower->size();
    // Pieces run in no fixed order, so each finds its starting factor by itself. With 300 factors,
    // a piece from 500 starts with factor 299 and keeps it, while one from 200 starts with factor
    // 199 and moves on at once. Without any factors it stays 0.
    PoolJobs::inPieces(m, [&](qsizetype from, qsizetype to) {
        // The correction factor held from its last sample on, as the samples
        // before this piece left it.
        double lastCorrection =
            from > 0 && correctionLength > 0 ? correctionIn[std::min(from, correctionLength) - 1] : 0.0;
        for (qsizetype k = from; k < to; ++k) {
            // This model is the one for the losses between wheels and engine; the internal one is
            // already contained in the wheel power.
            const double loss = DynoPhysics::lossPolynomial(lossModel, speed[k]);
            speedLoss[k] = loss;
            const DynoPhysics::EnginePower engine =
                DynoPhysics::enginePower(wheelPower[k], loss, drivetrainPower[k],
                                         k < inertialPowerLength ? engineInertialPower[k] : kNaN, loadFactor,
                                         drivetrainFactor);
            enginePower[k] = engine.power;
            lossPower[k] = engine.lossPower;
            loadLoss[k] = engine.lossFromLoad;
            // Past the last factor the previous value stays in use, so a shorter list does not
            // make the corrected power unknown.
            if (k < correctionLength)
                lastCorrection = correctionIn[k];
            corrected[k] = DynoPhysics::correctedPower(engine.power, lastCorrection);
        }
    });

    // Torque.
    const qsizetype torqueLength = std::min<qsizetype>(m, engineSpeed->size());
    QList<VectorChannel*>& torqueGroup =
        addVectorChannels(ChannelId_engineTorque, 1, 0, mainTimeChannel, nullptr, nullptr);
    SampleList::resizeForOverwrite(*torqueGroup.first()->getRawData(), torqueLength);
    double* torque = torqueGroup.first()->getRawData()->data();
    double* correctedTorque = raw(ChannelId_engineCorrectedTorque);
    const double* engineSpeedIn = engineSpeed->constData();
    PoolJobs::inPieces(torqueLength, [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to; ++k) {
            const double w = engineSpeedIn[k];
            // Torque and corrected torque are divided by the same engine speed, so they differ
            // only by the ambient correction in the power.
            torque[k] = DynoPhysics::engineTorque(enginePower[k], w);
            correctedTorque[k] = DynoPhysics::engineTorque(corrected[k], w);
        }
    });

    // Automatic display range around the engine-speed peak.
    smoothing.wait();
    double peak = kNaN;
    qsizetype e = 0;
    // Finds the first of equal maxima and passes over unknown samples: NaN, 300, 500, 500 gives a
    // peak of 500 at index 2.
    for (qsizetype k = 0; k < smooth.size(); ++k) {
        const double value = smooth.at(k);
        if (!std::isnan(value) && (std::isnan(peak) || value > peak)) {
            peak = value;
            e = k;
        }
    }
    const QList<double>& time = mainTimeChannel->rawSamples();
    const double lastTime = time.isEmpty() ? 0.0 : time.last();
    const DisplayRangeMode mode = options.selectionMode();
    const qsizetype length = smooth.size();
    // With no known engine speed, or a peak of 0, there is nothing to place a range around, so the
    // whole run is shown as if that mode had been chosen.
    if (std::isnan(peak) || peak == 0.0 || mode == DisplayRangeMode::wholeRun) {
        autoSelectionStart = 0.0;
        autoSelectionEnd = lastTime;
    } else {
        // A peak of 500 gives 400: the search leaves the peak's surroundings only once the speed
        // is below this.
        const double threshold = 0.8 * peak;
        if (mode == DisplayRangeMode::topSpeedForward) {
            // Goes from the peak to where the speed, once below the threshold, stops falling. With
            // 500, 450, 390, 350, 360, 380 it passes 390, as 350 is lower still, and ends at 350.
            // The next to last sample and an unknown neighbour end it too. The bound keeps k + 1
            // inside the list.
            for (qsizetype k = e; k <= length - 2; ++k) {
                if (smooth.at(k) < threshold
                    && (smooth.at(k) <= smooth.at(k + 1) || k == length - 2 || std::isnan(smooth.at(k + 1)))) {
                    autoSelectionStart = time.value(e);
                    autoSelectionEnd = time.value(k);
                    break;
                }
            }
        } else if (e > 0) {
            // The same search backwards, from the peak to the foot of the pull. It ends at 1
            // because it reads the sample before, and a peak at index 0 has no pull before it.
            for (qsizetype k = e; k >= 1; --k) {
                if (smooth.at(k) < threshold
                    && (smooth.at(k) <= smooth.at(k - 1) || k == 1 || std::isnan(smooth.at(k - 1)))) {
                    autoSelectionStart = time.value(k);
                    // The end is looked for from the peak on. The length passed is the shorter of
                    // the two lists, so that an index stays inside both the smoothed engine speed
                    // and the road speed.
                    const qsizetype end = pullEndAcrossUnknownEngineSpeed(
                        smooth.constData(), speed, std::min<qsizetype>(length, m), e, std::numeric_limits<double>::infinity());
                    autoSelectionEnd = time.value(end);
                    break;
                }
            }
        }
    }
    // An empty range would show nothing. It can also arise from value(), which gives 0 for an
    // index past the end of the time list.
    if (autoSelectionStart == autoSelectionEnd) {
        autoSelectionStart = 0.0;
        autoSelectionEnd = lastTime;
    }
    const std::pair<int, int> indexes = getSelectionIndexes();
    // The automatic range is stored only if the selection covers no samples. One that does stays
    // as it is through a recalculation.
    if (indexes.first == indexes.second) {
        updateRunInfoValue(RunListFields::selectionStart, autoSelectionStart);
        updateRunInfoValue(RunListFields::selectionEnd, autoSelectionEnd);
    }
    // Called after the selection is settled, so that whatever depends on it sees the new range.
    updateAfterSelectionChange();

    // A change in one of these channels' setups refreshes the run's statistics. Qt calls a slot
    // once for each connection, so the handles are collected: connections left over from earlier
    // calculations would repeat the update.
    for (ChannelId id : {ChannelId_engineCorrectedPower, ChannelId_engineSpeed, ChannelId_engineCorrectedTorque,
                         ChannelId_dynoOnWheelsPower, ChannelId_dynoSpeed, ChannelId_ambientCorrectionFactor}) {
        const VectorChannel* vector = getVectorChannel(id, 0);
        if (vector && vector->setup)
            calculationConnections.append(
                connect(vector->setup, &ChannelSetup::signal_setupChanged, this, &RunData::slot_updateRunInfoStats));
    }
    return 0;
}

// Finds the ratio that makes the highest engine speed in the selection equal to peakEngineSpeed
// under the given slip coefficient. Returns 1 if the selection is empty, a channel is missing or
// no sample has a number.
double RunData::getSpeedRatioAfterChange(double coefficient, double peakEngineSpeed)
{
    const std::pair<int, int> range = getSelectionIndexes();
    if (range.first == range.second)
        return 1.0;
    VectorChannel* speedVector = getVectorChannel(ChannelId_dynoSpeed, 0);
    VectorChannel* forceVector = getVectorChannel(ChannelId_dynoTractiveForce, 0);
    if (!speedVector || !forceVector)
        return 1.0;
    const QList<double> v = *speedVector->getFilteredData();
    const QList<double> f = *forceVector->getFilteredData();
    const double k = getSlipMultiplier(coefficient);
    const double r0 = getRoadSpeedRadius(0);
    qsizetype best = -1;
    double bestValue = kNaN;
    // The end of the selection is not included, and the lists' own lengths are tested since they
    // may be shorter than the selection.
    for (qsizetype i = range.first; i < range.second && i < v.size() && i < f.size(); ++i) {
        // The fastest sample is chosen with slip included, since a slower one under more force can
        // turn the engine faster. The ratio and the radius are left out: as positive constants
        // they do not change which sample wins.
        const double value = (1.0 + k * f.at(i)) * v.at(i);
        if (!std::isnan(value) && (best < 0 || value > bestValue)) {
            best = i;
            bestValue = value;
        }
    }
    if (best < 0)
        return 1.0;
    // Solves the formula of getPeakEngineSpeedAfterChange for the ratio. A peak of 600 at speed 40
    // and radius 0.2 gives 600 / 200 = 3 without slip, and 3 / 1.05, about 2.857, when force times
    // k is 0.05.
    return (peakEngineSpeed / (v.at(best) / r0)) / (1.0 + f.at(best) * k);
}

// The counterpart of getSpeedRatioAfterChange: the highest engine speed in the selection that a
// given coefficient and ratio would lead to. Nothing is stored, so both can be used to try out
// values.
double RunData::getPeakEngineSpeedAfterChange(double coefficient, double ratio)
{
    const std::pair<int, int> range = getSelectionIndexes();
    // Serves as the start of the search, which any finite value beats, and as the answer when
    // there is nothing to search. A caller has to expect minus infinity.
    const double none = -std::numeric_limits<double>::infinity();
    if (range.first == range.second)
        return none;
    VectorChannel* speedVector = getVectorChannel(ChannelId_dynoSpeed, 0);
    VectorChannel* forceVector = getVectorChannel(ChannelId_dynoTractiveForce, 0);
    if (!speedVector || !forceVector)
        return none;
    const QList<double> v = *speedVector->getFilteredData();
    const QList<double> f = *forceVector->getFilteredData();
    const double k = getSlipMultiplier(coefficient);
    const double r0 = getRoadSpeedRadius(0);
    double best = none;
    for (qsizetype i = range.first; i < range.second && i < v.size() && i < f.size(); ++i) {
        const double value = (1.0 + k * f.at(i)) * (v.at(i) / r0 * ratio);
        // Unknown samples are passed over; if the whole selection is unknown, the result stays
        // minus infinity.
        if (!std::isnan(value) && value > best)
            best = value;
    }
    return best;
}
