#pragma once

#include "ActiveProjectValues.h"
#include "ProjectFieldSource.h"

class ProjectListModel;

// Lets function arguments read fields of the active project: the channel model
// sits below the projects layer and reaches the project table only through this.
class ProjectListFieldSource : public ProjectFieldSource
{
public:
    explicit ProjectListFieldSource(const ProjectListModel* model);

    QVariant activeProjectDataRawById(int field) const override;
    QString getDatabaseKey(int field) const override;
    int getFieldIdFromKey(const QString& key) const override;

    // The model's active project as one value, for theActiveProjectSnapshot
    // (GUI thread): what arguments and the threads read of it.
    static ActiveProjectValues activeProjectValues(const ProjectListModel& model);

private:
    const ProjectListModel* model;
};
