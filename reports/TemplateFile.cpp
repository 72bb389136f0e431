/*
 * Hands the UTF-8 text to SafeFileWriter and turns a failure into a log line and a message to the
 * user. Callers get only the result, so they need no error message of their own.
 */
#include "TemplateFile.h"

#include "lib/SafeFileWriter.h"
#include "lib/Tools.h"

#include <QCoreApplication>
#include <QDebug>

bool TemplateFile::save(const QString& path, const QString& text)
{
    QString error;
    if (SafeFileWriter::write(path, text.toUtf8(), &error))
        return true;
    qDebug().noquote() << "error saving template" << path << error;
    Tools::showError(QCoreApplication::translate("TemplateFile",
                                                 "The template could not be saved to %1 (%2). "
                                                 "The file keeps its previous content.")
                         .arg(path, error));
    return false;
}
