#pragma once

#include <QString>

#include <memory>

class RunData;

// A stopped run calculated for what follows its stop (its CSV export, the
// notice of the records it lost). Another holder may have the same run in
// memory meanwhile (the ANALYZE tab, a tool's dialog, a calculation waiting
// in one of its boxes): its data is never recalculated or freed from here.
// The cache's run is used only where nobody holds its data, and its memory
// is given back afterwards; else, or where nothing may be written into the
// file at all, a read-only run of its own is calculated and deleted.
class StoppedRunCalculation
{
public:
    enum class Use {
        // The cache's run where free: what the calculation finds (its
        // figures, its preview) goes into the file and the runs table.
        sharedWhereFree,
        // Always a read-only run of its own: nothing is written.
        readOnly
    };
    StoppedRunCalculation(const QString& file, Use use);
    ~StoppedRunCalculation();
    StoppedRunCalculation(const StoppedRunCalculation&) = delete;
    StoppedRunCalculation& operator=(const StoppedRunCalculation&) = delete;

    // Null when the file cannot be opened.
    RunData* run() const { return used; }
    // Whether a run of its own is used (another holder had the cache's).
    bool ownRun() const { return own != nullptr; }
    // Loads and calculates the run with the model it holds (nobody has to
    // answer the loss model calculator after a stop); 0 when done.
    int calculate();

private:
    std::unique_ptr<RunData> own;
    RunData* used = nullptr;
};
