#include "site_server.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

SiteServer::SiteServer(const std::vector<std::string> &extraArgs) {
    const std::string program = std::string(NAVIKIT_BUILD_DIR) + "/navikit-site";
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ < 0) {
        close(out[0]);
        close(out[1]);
        return;
    }
    if (pid_ == 0) {
        // PR_SET_PDEATHSIG covers the child only, so a test process that dies without running the
        // destructor still ends the server.
        prctl(PR_SET_PDEATHSIG, SIGTERM); // never outlive the test
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char *> argv{const_cast<char *>(program.c_str()), const_cast<char *>("0")};
        for (const std::string &arg : extraArgs)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    // The first line is "127.0.0.1:PORT".
    std::string line;
    char c;
    // Reads one byte at a time so nothing past the first newline is consumed; an exec failure
    // (exit 127) closes the pipe and leaves line empty.
    while (read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(out[0]);
    const size_t colon = line.rfind(':');
    if (colon != std::string::npos) port_ = std::atoi(line.c_str() + colon + 1);
    // When no port is parsed, port_ stays 0, running() is false and the child is stopped and
    // reaped here.
    if (port_ <= 0) Stop();
}

SiteServer::~SiteServer() {
    Stop();
    if (servicesSet_) unsetenv("NAVIKIT_SERVICES");
}

void SiteServer::UseForServices() {
    setenv("NAVIKIT_SERVICES", address().c_str(), 1);
    servicesSet_ = true;
}

void SiteServer::Stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}
