#pragma once

#include <QDialog>
#include <QList>

class QComboBox;
class QLabel;
class QPushButton;
class SpinBoxWithUnit;

// The inertia of full cylinders from diameter, length and density, combined
// into a total (set, add, subtract) that can become a roller's inertia
// setting; no editor caps a big roller's figures, and a total of 0 is not
// offered. Modal inside the constructor.
class InertiaCalculator : public QDialog
{
    Q_OBJECT
public:
    enum MaterialId { Wood = 0, Nylon = 1, Aluminium = 2, Steel = 3 };

    InertiaCalculator(QWidget* parent, int roller);

    int roller = 0;
    QList<double> densities;
    SpinBoxWithUnit* diameter = nullptr;
    SpinBoxWithUnit* length = nullptr;
    QComboBox* material = nullptr;
    SpinBoxWithUnit* density = nullptr;
    SpinBoxWithUnit* mass = nullptr;
    SpinBoxWithUnit* partialInertia = nullptr;
    SpinBoxWithUnit* totalInertia = nullptr;
    SpinBoxWithUnit* inertiaSetting = nullptr;
    QPushButton* acceptButton = nullptr;
    QLabel* refusal = nullptr; // shown while the total is 0: nothing to offer

public Q_SLOTS:
    void slot_materialChanged(int materialId);
    void slot_set();
    void slot_add();
    void slot_subtract();
    void slot_accept();
    void slot_calculateMass();
    void slot_calculateInertia();
    void slot_totalChanged();

private:
    void registerMaterial(MaterialId id, const QString& name, double density);
};
