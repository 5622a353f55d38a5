/*
 * Creates the shared hooks on first call and fills the drawing ones with lambdas that hold render
 * by reference.
 */
#include "manager/shell_hooks.h"

#include "widgets/render.h"

ShellHooks &shellHooks()
{
    static ShellHooks hooks;
    return hooks;
}

void useRender(ShellHooks &hooks, Render &render)
{
    hooks.renderPause = [&render] { render.pause(); };
    hooks.renderResume = [&render] { render.resume(); };
    hooks.renderForceResume = [&render] { render.forceResume(); };
    hooks.renderActive = [&render] { render.active(); };
}
