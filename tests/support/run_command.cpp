/*
 * Runs a command through popen and collects its standard output. It returns the exit status, or -1
 * when popen fails or the command did not exit normally.
 */
#include "run_command.h"

#include <array>
#include <cstdio>
#include <sys/wait.h>

int RunShell(const std::string &command, std::string &output) {
    output.clear();
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    std::array<char, 4096> buffer;
    for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        output.append(buffer.data(), n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
