/*
 * Puts the script machine's declaring functions into the core's seams.
 */
#include "framework/framework_seams.h"

#include "framework/dromel.h"

void installFrameworkSeams()
{
    installScriptMachineCalls();
}
