// The program's entry: everything else lives in the navikit_core library so tests can link it.
int NaviKitMain(int argc, char **argv);

int main(int argc, char **argv) { return NaviKitMain(argc, argv); }
