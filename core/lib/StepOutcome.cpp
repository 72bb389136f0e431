/*
 * Tells a finished step's text, choosing the box by outcome.
 */
#include "StepOutcome.h"

#include "Tools.h"

void StepOutcome::tell() const
{
    if (text.isEmpty())
        return;
    if (isError())
        Tools::showError(text);
    else
        Tools::showInfo(text);
}
