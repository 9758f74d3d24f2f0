// navikit-cli: a terminal front end over the program's modules, for users and for support.
#include "cli.h"

#include "platform/ui/ui_console.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The function-local static is built on its first call. It therefore exists whenever it is first
// reached, including during the initialisation of other static objects.
std::map<std::string, CliCommandInfo> &CliCommands() {
    static std::map<std::string, CliCommandInfo> commands;
    return commands;
}

// For example, "Erreur 404: introuvable" gives "Erreur : introuvable (code 404)". "Erreur: x"
// gives "Erreur : x". A message without the "Erreur" prefix, such as "x", also gives "Erreur : x".
std::string CliErrorLine(const std::string &message) {
    std::string text = message;
    std::string code;
    if (text.rfind("Erreur", 0) == 0) {
        // "Erreur: x", "Erreur : x", "Erreur 404: x" -> "x", keeping the code.
        std::size_t at = 6;
        while (at < text.size() && text[at] == ' ')
            ++at;
        std::size_t digits = at;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
            ++digits;
        std::size_t colon = digits;
        while (colon < text.size() && text[colon] == ' ')
            ++colon;
        if (colon < text.size() && text[colon] == ':') {
            code = text.substr(at, digits - at);
            // The text after the colon is kept, with its leading spaces removed below.
            text = text.substr(colon + 1);
            while (!text.empty() && text.front() == ' ')
                text.erase(0, 1);
        } else {
            return text; // "Erreur dans l'entête..." already says it
        }
    }
    return "Erreur : " + text + (code.empty() ? "" : " (code " + code + ")");
}

void CliError(const std::string &message) {
    std::fprintf(stderr, "%s\n", CliErrorLine(message).c_str());
}

// Common errno values get short French reasons, and any other value falls back to the strerror
// text.
std::string CliFileReason(int error) {
    switch (error) {
    case ENOENT:
        return "dossier inexistant";
    case ENOTDIR:
        return "un élément du chemin n'est pas un dossier";
    case EACCES:
    case EPERM:
        return "accès refusé";
    case ENOSPC:
    case EDQUOT:
        return "disque plein";
    case EROFS:
        return "support en lecture seule";
    case EISDIR:
        return "c'est un dossier";
    case ENAMETOOLONG:
        return "nom trop long";
    default:
        return std::strerror(error);
    }
}

// Accepts 1 to 6 digits with a value of at least 1, so "0" and "000" fail. The length limit keeps
// atoi well inside int range.
bool IsDeviceNumber(const std::string &text) {
    return !text.empty() && text.size() <= 6 && text.find_first_not_of("0123456789") == std::string::npos &&
           std::atoi(text.c_str()) >= 1;
}

static void PrintUsageLine(FILE *out, const std::string &command) {
    std::fprintf(out, "Utilisation : navikit-cli %s\n", CliCommands()[command].usage.c_str());
}

int CliUsageError(const std::string &command, const std::string &problem) {
    // An empty problem prints only the usage line.
    if (!problem.empty()) CliError(problem);
    PrintUsageLine(stderr, command);
    return kCliUsageStatus;
}

static int PrintHelp(FILE *out) {
    std::fprintf(out, "Utilisation : navikit-cli COMMANDE [OPTIONS]\n\nCommandes :\n");
    // The map keeps the commands in name order, so help lists them alphabetically.
    for (const auto &[name, info] : CliCommands())
        std::fprintf(out, "  %s\n", info.usage.c_str());
    std::fprintf(out, "  --help : affiche cette aide ; COMMANDE --help : l'aide d'une commande\n");
    return 0;
}

int main(int argc, char **argv) {
    // The boxes the program's modules would show are written on standard error.
    ui::SetConsoleMode(true);
    // The program name is left out, so args[0] is the command.
    std::vector<std::string> args(argv + 1, argv + argc);
    // With no arguments, help goes to standard error with the usage status.
    if (args.empty()) {
        PrintHelp(stderr);
        return kCliUsageStatus;
    }
    if (args[0] == "--help" || args[0] == "-h") {
        // "--help" followed by anything else is an error. Help then goes to standard error, not
        // standard output.
        if (args.size() > 1) {
            CliError("argument en trop : " + args[1]);
            PrintHelp(stderr);
            return kCliUsageStatus;
        }
        return PrintHelp(stdout);
    }
    auto found = CliCommands().find(args[0]);
    if (found == CliCommands().end()) {
        CliError("commande inconnue : " + args[0]);
        PrintHelp(stderr);
        return kCliUsageStatus;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    // Any "--help" or "-h" after the command prints its usage line on standard output and exits 0
    // without running it. This holds even where it would be an option's value, as in "report
    // --save -h".
    for (const std::string &arg : rest)
        if (arg == "--help" || arg == "-h") {
            PrintUsageLine(stdout, args[0]);
            return 0;
        }
    // The command receives the arguments without its own name, and its return value is the exit
    // status.
    return found->second.run(rest);
}
