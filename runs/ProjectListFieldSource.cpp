/*
 * Passes field lookups on to the project model, turning the plain int ids of the interface into
 * ProjectListFieldId. activeProjectValues instead copies the active project into one value that no
 * longer needs the model, so its readers work on numbers and not on the table.
 */
#include "ProjectListFieldSource.h"

#include "ProjectListModel.h"

ProjectListFieldSource::ProjectListFieldSource(const ProjectListModel* model)
    : model(model)
{
}

QVariant ProjectListFieldSource::activeProjectDataRawById(int field) const
{
    return model->activeProjectDataRawById(static_cast<ProjectListFieldId>(field));
}

QString ProjectListFieldSource::getDatabaseKey(int field) const
{
    return model->getDatabaseKey(static_cast<ProjectListFieldId>(field));
}

int ProjectListFieldSource::getFieldIdFromKey(const QString& key) const
{
    return model->getFieldIdFromKey(key);
}

ActiveProjectValues ProjectListFieldSource::activeProjectValues(const ProjectListModel& model)
{
    ActiveProjectValues values;
    if (model.activeProjectId < 0)
        return values;
    auto field = [&model](ProjectListFieldId id) { return model.activeProjectDataRawById(id).toDouble(); };
    values.active = true;
    values.projectId = model.activeProjectId;
    values.fields.reserve(ProjectListFieldCount);
    // Filled in id order, so a field's number is its index: fields[14] is the mass. Text that is
    // no number and an empty cell both become 0.
    for (int id = 0; id < ProjectListFieldCount; ++id)
        values.fields.push_back(field(ProjectListFieldId(id)));
    values.mass = field(ProjectListFields::mass);
    values.driveWheels = int(field(ProjectListFields::driveWheels));
    values.drivetrainInertia = field(ProjectListFields::drivetrainInertia);
    values.engineInertia = field(ProjectListFields::engineInertia);
    values.lossFromLoadFactor = field(ProjectListFields::lossFromLoadFactor);
    values.wheelDiameter = field(ProjectListFields::wheelDiameter);
    return values;
}
