// Sub-commands of navikit-cli register themselves with a static CliCommand object.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

using CliHandler = std::function<int(const std::vector<std::string> &args)>;

struct CliCommandInfo {
    std::string usage; // one French line for --help
    CliHandler run;
};

std::map<std::string, CliCommandInfo> &CliCommands();

struct CliCommand {
    CliCommand(const std::string &name, const std::string &usage, CliHandler run) {
        CliCommands()[name] = CliCommandInfo{usage, std::move(run)};
    }
};
