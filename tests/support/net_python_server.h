// python3's http.server over a folder, on 127.0.0.1 and a free port, as an independent HTTP server
// for the client's tests. The server process ends with this object.
#pragma once

#include <string>
#include <sys/types.h>

class NetPythonServer {
  public:
    explicit NetPythonServer(const std::string &folder);
    ~NetPythonServer();
    NetPythonServer(const NetPythonServer &) = delete;
    NetPythonServer &operator=(const NetPythonServer &) = delete;

    bool running() const { return port_ > 0; }
    std::string Url(const std::string &path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
};
