#include "includes/include_system.h"

namespace {
ShellState shellState;
}

ShellState &Shell() { return shellState; }

void ResetShell() { shellState = ShellState{}; }
