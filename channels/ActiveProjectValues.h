#pragma once

#include <cstddef>
#include <vector>

// The active project as the threads read it, as one value: all of one project,
// or nothing (every field 0, `active` false). Published whole by
// theActiveProjectSnapshot.
struct ActiveProjectValues {
    bool active = false;
    int projectId = -1;
    // The fields the run thread's physics read.
    double mass = 0.0;              // kg
    int driveWheels = 0;
    double drivetrainInertia = 0.0; // kg·m²
    double engineInertia = 0.0;     // kg·m²
    double lossFromLoadFactor = 0.0;
    double wheelDiameter = 0.0;     // m
    // Every field as a number, by its ProjectListFieldId (what an argument
    // that reads a project field gets).
    std::vector<double> fields;

    double field(int id) const { return id >= 0 && id < int(fields.size()) ? fields[size_t(id)] : 0.0; }
};
