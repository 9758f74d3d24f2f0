// Runs a command line through the shell as a user's terminal would, for the tests of the tools.
#pragma once

#include <string>

// Returns the command's exit status (-1 when it did not exit by itself) and its standard output.
int RunShell(const std::string &command, std::string &output);
