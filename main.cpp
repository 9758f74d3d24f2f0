// Start-up, event loop and shutdown of the program.
#include "includes/include_system.h"

#include <cstdio>

int NaviKitMain(int argc, char **argv) {
    (void)argc;
    (void)argv;
    std::printf("%s\n", kApplicationTitle);
    return 0;
}
