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

// Exit status of a command called with wrong arguments.
inline constexpr int kCliUsageStatus = 2;

// Prints the usage line of a command on standard error and returns kCliUsageStatus; with a problem,
// "Erreur : problem" comes first.
int CliUsageError(const std::string &command, const std::string &problem = "");

// Prints "Erreur : message" on standard error, once: a message that already starts with "Erreur"
// (with or without its code, "Erreur 404: ...") is not prefixed a second time.
void CliError(const std::string &message);
std::string CliErrorLine(const std::string &message); // the line CliError prints, without its end

// A device number as typed: 1 to 999999, digits only.
bool IsDeviceNumber(const std::string &text);

// The reason of a failed file call (errno) in French.
std::string CliFileReason(int error);
