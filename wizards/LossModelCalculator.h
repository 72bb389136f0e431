#pragma once

#include <QDialog>
#include <QList>

#include <utility>

class LossModelEditor;
class QLabel;
class QPushButton;
class RangeSelectionPlot;
class RunData;
class VectorChannel;
class VectorScatterPlot;

// Fits a run's speed-based loss model (loss power in W as a polynomial in
// road speed, index = power) to a coast-down: the stretch in which the dyno
// rolled down freely. The modal loop runs inside the constructor; with
// automatic acceptance a good fit is stored without showing anything.
class LossModelCalculator : public QDialog
{
    Q_OBJECT
public:
    LossModelCalculator(QWidget* parent, RunData* run, bool automaticAcceptance);
    ~LossModelCalculator() override;

    static QString printLossModelString(const QList<double>* model);
    // The automatic coast-down stage: start and end sample (-1 when not found),
    // walking from the last sample back over the finite loss samples.
    static std::pair<int, int> findStage(const QList<double>& speed, const QList<double>& loss, double peakSpeed,
                                         double startFraction);
    // A coast-down that does not roll below the start fraction before the
    // run ends (a pull and a short coast, or a pull again after it): the
    // longest stretch in which the loss is positive (the roller slowing with
    // nothing driving it) above a tenth of the peak speed, less two seconds at
    // its start and one at its end that the filters smear (the end of the run
    // excepted). (-1, -1) when no stretch keeps two seconds.
    static std::pair<int, int> findCoastStage(const QList<double>& speed, const QList<double>& loss, double peakSpeed,
                                              double rate);

    // Why the fitted stage is no coast-down a model may be taken from
    // without the operator (empty: it is one): the dyno's brake held the
    // rollers, the engine turned with the wheels, or the model loses more at
    // some speed than the run's own drive gave the wheels there (a run that
    // never drove the rollers at the stage's speeds has nothing to bound it:
    // the driver's brake is what no load cell sees).
    QString stageRefusal() const;

    QList<double> coefficients;
    double fitError = 1.0;
    double fitErrorSpeed = 0.0;
    int stageStart = -1;
    int stageEnd = -1;
    double peakSpeed = 0.0;
    double peakLoss = 0.0;
    VectorChannel* lossPower = nullptr;
    VectorChannel* speedSlice = nullptr;
    VectorChannel* lossSlice = nullptr;
    QLabel* errorLabel = nullptr;
    QPushButton* ignoreButton = nullptr;
    QPushButton* acceptButton = nullptr;
    RangeSelectionPlot* rangePlot = nullptr;
    VectorScatterPlot* comparePlot = nullptr;
    LossModelEditor* editor = nullptr;

public Q_SLOTS:
    void slot_newSelection(double start, double end);
    void slot_ignoreErrorsInProject();
    void slot_accept();
    void slot_runAutomaticSelection();
    void slot_updateLossModelVisualization();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void plotRun();
    // The loss power of every sample (what drove the roller, negated), low-pass
    // filtered without phase into `loss` (sized to the speed's samples), and
    // the peaks of the speed and of the filtered loss.
    void filterLoss(const VectorChannel* wheels, const VectorChannel* drivetrain, double loadFactor, double rate,
                    QList<double>* loss);
    void newSelectionIndexes(int start, int end);
    void checkLossModel();
    void deleteModelFromUI();
    void showError(const QString& text);
    void addTip(const QString& text);

    // The loss power's low-pass cut-off, Hz: a coast-down's fall takes tens of
    // seconds and passes; the powers' noise from sample to sample does not.
    static constexpr double lossCutoff = 1.0;

    RunData* run = nullptr;
    VectorChannel* speed = nullptr;
    const VectorChannel* time = nullptr;
    QList<double> curveSpeed;
    QList<double> curveLoss;
    // The run's speed and loss go into the range plot when the dialog is
    // first shown: a fit accepted without showing anything needs no plot of
    // a whole run.
    bool runPlotted = false;
    // A selection that gives no fit (too few samples, none at all) offers no
    // model: the zero model it shows is no loss model of this run. Accept
    // comes back once the operator changes that model (or a new selection
    // fits); `refusal` says why meanwhile.
    bool modelOffered() const { return refusal.isEmpty() || coefficients != refusedModel; }
    void refuseModel(const QString& why);
    QString refusal;
    QList<double> refusedModel;
    bool selectionSet = false;
    double selectionStart = 0.0;
    double selectionEnd = 0.0;
};
