/*
 * Starts python3's http.server as a child process on port 0, which lets the system pick a port.
 * The port is read from the first line the server prints. The destructor sends SIGTERM and reaps
 * the child.
 */
#include "net_python_server.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

NetPythonServer::NetPythonServer(const std::string &folder) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        // The request log goes to standard error, which nobody reads.
        int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDERR_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execlp("python3", "python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
                 folder.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    // The first line names the port: "Serving HTTP on 127.0.0.1 port 41234 (http://...) ...".
    std::string line;
    char c = 0;
    pollfd p{out[0], POLLIN, 0};
    // Reads one byte at a time until a newline, or until 10 s pass with no output. A failed fork
    // leaves pid_ at -1, so this is skipped, port_ stays 0 and running() is false.
    while (pid_ > 0 && line.find('\n') == std::string::npos && ::poll(&p, 1, 10000) > 0 &&
           ::read(out[0], &c, 1) == 1)
        line += c;
    // Offset 6 is the length of " port ", and atoi stops at the first non-digit, so "port 41234 ("
    // gives 41234.
    if (auto at = line.find(" port "); at != std::string::npos) port_ = std::atoi(line.c_str() + at + 6);
    ::close(out[0]);
}

NetPythonServer::~NetPythonServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}
