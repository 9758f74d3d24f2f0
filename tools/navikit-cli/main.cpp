// navikit-cli: a terminal front end over the program's modules, for users and for support.
#include "cli.h"

#include <cstdio>

std::map<std::string, CliCommandInfo> &CliCommands() {
    static std::map<std::string, CliCommandInfo> commands;
    return commands;
}

static int PrintHelp(FILE *out) {
    std::fprintf(out, "Utilisation : navikit-cli COMMANDE [OPTIONS]\n\nCommandes :\n");
    for (const auto &[name, info] : CliCommands())
        std::fprintf(out, "  %s\n", info.usage.c_str());
    std::fprintf(out, "  --help : affiche cette aide\n");
    return 0;
}

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h")
        return PrintHelp(args.empty() ? stderr : stdout) + (args.empty() ? 2 : 0);
    auto found = CliCommands().find(args[0]);
    if (found == CliCommands().end()) {
        std::fprintf(stderr, "Commande inconnue : %s\n", args[0].c_str());
        PrintHelp(stderr);
        return 2;
    }
    return found->second.run(std::vector<std::string>(args.begin() + 1, args.end()));
}
