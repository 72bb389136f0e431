#pragma once

#include <QWidget>

class RunListModel;

// The "Database tools" panel of the project settings: buttons for the run
// table's maintenance operations. Each button tells its operation's outcome
// after it; the repack's notice and question come from its button too,
// before the step.
class DatabaseTools : public QWidget
{
    Q_OBJECT
public:
    explicit DatabaseTools(QWidget* parent = nullptr);
    void setModel(RunListModel* model);
};
