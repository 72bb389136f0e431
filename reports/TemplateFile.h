#pragma once

#include <QString>

// Saving an edited template (report or result screen) whole or not at all: a
// save that fails leaves the previous file as it was and tells the user why,
// so a full disk never costs the template.
class TemplateFile
{
public:
    // Writes `text` (UTF-8) as the new content of `path`. False, after the
    // user was shown the reason, when the file could not be replaced.
    static bool save(const QString& path, const QString& text);
};
