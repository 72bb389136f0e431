#pragma once

#include <QtGlobal>

// Whether this test runs slowed, and by how much: in a sanitizer build, whose
// checks make our code several times slower, CTest sets ZEMBO_TEST_SLOWED to
// that factor (tests/CMakeLists.txt). A test that drives the program in real
// time then waits as many times longer for the events it waits on, or drives
// fewer cycles; what it judges stays the same.
namespace SlowedRun {

inline int factor()
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("ZEMBO_TEST_SLOWED", &ok);
    return ok && value > 1 ? value : 1;
}

inline bool slowed()
{
    return factor() > 1;
}

// Whether a sanitizer's checks run in this test's code (CTest sets
// ZEMBO_TEST_SANITIZER with the factor): they slow our code far more than
// Qt's, which a held process (tests/stall.py, slowed as well) does not.
inline bool underSanitizer()
{
    return !qEnvironmentVariableIsEmpty("ZEMBO_TEST_SANITIZER");
}
// A wait's limit for an event that comes within `ms` in the plain build.
inline int eventLimitMs(int ms)
{
    return ms * factor();
}

} // namespace SlowedRun
