#pragma once

#include <QString>

// A template's "${value} @ ${value}": a peak at a speed. Fed the values and
// the text between them in template order, it gives what is written: the
// "@" only between a peak and its speed that are both known, a speed whose
// peak is unknown not at all (alone it would read as the peak).
class PeakAtSpeed
{
public:
    // The text between two values: true when it is the "@" of a peak at a
    // speed that follows a value and was taken (held, or left out); false
    // for any other text, which the caller writes after release().
    bool takeJoin(const QString& text);
    // What to write for a value: itself, after a held "@" when both are
    // known; nothing for the speed of an unknown peak.
    QString value(const QString& text);
    // A held "@" that no value follows (another tag or text came): written
    // as it stood. Empty when none is held.
    QString release();

    // The text is an "@" between spaces (plain or as &nbsp;).
    static bool isJoin(const QString& text);

private:
    QString held;
    bool afterValue = false;
    bool afterUnknown = false;
    bool dropNext = false;
};
