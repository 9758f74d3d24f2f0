// Memory: the program's whole process tree (the program and every process it started, the web
// engine's among them), as proportional set size, after login, at its peak while every page is
// visited (the danger-zone and device-POI pages with their banner, the form), and once back on the
// device page after an idle pause; beside it a bare Qt Widgets window in the same run. Runs offscreen
// against the stand-in site with the demo units.
#include "includes/include_design_zlmenu.h"
#include "includes/include_system.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_test_driver.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

int NaviKitMain(int argc, char **argv);

namespace {

// ---- the process tree -------------------------------------------------------------------------

struct TreeFigures {
    long pssKb = 0;     // the whole tree
    long programKb = 0; // the root process alone
    int processes = 0;  // root included
    int renderers = 0;  // web engine renderers
    int zygotes = 0;    // web engine zygotes
    long renderersKb = 0;
    long zygotesKb = 0;
    long othersKb = 0;  // GPU, utility, network processes of the engine
    long unfiledKb = 0; // the whole tree's PSS not backed by files
};

// PSS of a process, and the part of it that is not backed by a file (heap, stacks, shared memory),
// unlike file pages (code, fonts) that the system can drop and read again at any time.
long PssKb(int pid, long *unfiledKb = nullptr) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long pss = 0, anon = 0, shmem = 0;
    while (in >> key) {
        if (key == "Pss:") in >> pss;
        if (key == "Pss_Anon:") in >> anon;
        if (key == "Pss_Shmem:") in >> shmem;
        in.ignore(1 << 20, '\n');
    }
    if (unfiledKb) *unfiledKb = anon + shmem;
    return pss;
}

std::string CommandLine(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

// Parent of every process, read from /proc/<pid>/stat (the name may hold spaces and brackets).
std::map<int, std::vector<int>> ChildrenByParent() {
    std::map<int, std::vector<int>> children;
    DIR *proc = opendir("/proc");
    if (!proc) return children;
    while (dirent *entry = readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string stat;
        std::getline(in, stat);
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        int parent = 0;
        rest >> state >> parent;
        children[parent].push_back(pid);
    }
    closedir(proc);
    return children;
}

bool IsZygoteCommand(const std::string &command) {
    return command.find("--type=zygote") != std::string::npos;
}

TreeFigures MeasureTree(int root) {
    TreeFigures figures;
    const auto children = ChildrenByParent();
    std::vector<std::pair<int, bool>> todo{{root, false}}; // pid, parent is a zygote
    while (!todo.empty()) {
        const auto [pid, zygoteChild] = todo.back();
        todo.pop_back();
        long unfiled = 0;
        const long kb = PssKb(pid, &unfiled);
        const std::string command = CommandLine(pid);
        figures.pssKb += kb;
        figures.unfiledKb += unfiled;
        ++figures.processes;
        if (pid == root) {
            figures.programKb = kb;
        } else {
            // A zygote's children keep its command line: those are the renderers.
            if (command.find("--type=renderer") != std::string::npos ||
                (zygoteChild && IsZygoteCommand(command))) {
                ++figures.renderers;
                figures.renderersKb += kb;
            } else if (IsZygoteCommand(command)) {
                ++figures.zygotes;
                figures.zygotesKb += kb;
            } else {
                figures.othersKb += kb;
            }
        }
        if (auto found = children.find(pid); found != children.end())
            for (int child : found->second)
                todo.emplace_back(child, pid != root && IsZygoteCommand(command));
    }
    return figures;
}

// Where the program's own share lies: PSS by mapping (file, heap, anonymous, shared memory), the
// largest first.
void ReportProgramMappings(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::map<std::string, long> byName;
    std::string line, name;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        if (line.find(':') == std::string::npos || line[0] != 'P' || line.rfind("Pss:", 0) != 0) {
            // A mapping's first line: "start-end perms offset dev inode [name]".
            if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 17) {
                std::istringstream fields(line);
                std::string range, perms, offset, dev, inode;
                fields >> range >> perms >> offset >> dev >> inode;
                std::getline(fields >> std::ws, name);
                if (name.empty()) name = "[anonyme]";
                if (const size_t slash = name.rfind('/'); slash != std::string::npos && name[0] == '/')
                    name = name.substr(slash + 1);
            }
            continue;
        }
        byName[name] += std::atol(line.c_str() + 4);
    }
    std::vector<std::pair<long, std::string>> sorted;
    for (const auto &[mapping, kb] : byName)
        sorted.emplace_back(kb, mapping);
    std::sort(sorted.rbegin(), sorted.rend());
    for (size_t i = 0; i < sorted.size() && i < 10; ++i)
        std::printf("DETAIL %ld %s\n", sorted[i].first, sorted[i].second.c_str());
    std::fflush(stdout);
}

void Report(const char *phase, const TreeFigures &f) {
    std::printf("MEASURE %s %ld %ld %d %d %d %ld %ld %ld %ld\n", phase, f.pssKb, f.programKb, f.processes,
                f.renderers, f.zygotes, f.renderersKb, f.zygotesKb, f.othersKb, f.unfiledKb);
    std::fflush(stdout);
}

// ---- children ---------------------------------------------------------------------------------

int RunBare(int argc, char **argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(800, 610);
    window.setWindowTitle("fenêtre nue");
    window.show();
    QTimer::singleShot(1500, [] {
        Report("bare", MeasureTree(getpid()));
        std::_Exit(0);
    });
    return app.exec();
}

// Walks the program through its pages from a timer that the program's own loop serves.
class PageWalker {
  public:
    void Start() {
        auto *timer = new QTimer(qApp);
        QObject::connect(timer, &QTimer::timeout, [this] { Step(); });
        timer->start(100);
    }

  private:
    using Clock = std::chrono::steady_clock;

    struct Visit {
        int page;
        int subPage;
        const char *name;
    };
    static constexpr Visit kVisits[] = {
        {1, 0, "zones"},
        {2, 0, "poi"},
        {2, 1, "poi-site"},
        {2, 2, "poi-installer"},
        {2, 3, "poi-uninstaller"},
        {3, 0, "voices"},
        {4, 0, "icons"},
        {5, 0, "plugins"},
        {6, 0, "form"},
        {0, 0, "device"},
    };

    bool Waited(int ms) const { return Clock::now() - since_ > std::chrono::milliseconds(ms); }
    void Next() {
        ++stage_;
        since_ = Clock::now();
    }
    // The page asked for is drawn and its web view, when it shows one, has loaded.
    static bool PageReady(const Visit &visit) {
        if (!Ui().pageDrawn || Ui().builtPage != BuiltPageId(visit.page, visit.subPage)) return false;
        return !ui::IsGadget(kWebView) || !ui::GadgetVisible(kWebView) || !ui::WebGadgetLoading(kWebView);
    }
    void Measure(const char *phase) {
        const TreeFigures figures = MeasureTree(getpid());
        peak_ = std::max(peak_, figures.pssKb);
        Report(phase, figures);
    }

    void Step() {
        if (busy_) return; // a page that opens a window of its own serves this timer meanwhile
        busy_ = true;
        Run();
        busy_ = false;
    }

    void Run() {
        const size_t visits = std::size(kVisits);
        if (stage_ == 0) { // the login screen is up: log in with the demo account
            if (!ui::IsWindow(kMainWindow) || !Ui().pageDrawn) return;
            ui::test::SetScriptedMode(true); // boxes take their default answer
            ui::test::ClickGadget(kConnectButton);
            Next();
        } else if (stage_ == 1) { // logged in, device page drawn, settled
            if (!Ui().loggedIn) {
                if (Waited(30000)) Fail("pas de connexion");
                return;
            }
            if (!Ui().pageDrawn || !Waited(3000)) return;
            Measure("login");
            Next();
        } else if (stage_ < 2 + 2 * visits) { // each page: ask for it, then measure once it shows
            const Visit &visit = kVisits[(stage_ - 2) / 2];
            if ((stage_ - 2) % 2 == 0) {
                SelectPage(visit.page, visit.subPage);
                Next();
                return;
            }
            if (!PageReady(visit) && !Waited(20000)) return;
            if (!Waited(1500)) return; // the engine's processes settle
            Measure(visit.name);
            Next();
        } else if (stage_ == 2 + 2 * visits) { // back on the device page: idle
            if (!Waited(8000)) return;
            Measure("return");
            ReportProgramMappings(getpid());
            std::printf("PEAK %ld\n", peak_);
            std::fflush(stdout);
            ExitProgram(0);
        }
    }

    static void Fail(const char *why) {
        std::printf("FAIL %s\n", why);
        std::fflush(stdout);
        ExitProgram(1);
    }

    size_t stage_ = 0;
    Clock::time_point since_ = Clock::now();
    long peak_ = 0;
    bool busy_ = false;
};

void InstallWalker() {
    if (std::getenv("NAVIKIT_BENCH_MEMORY")) (new PageWalker)->Start();
}
Q_COREAPP_STARTUP_FUNCTION(InstallWalker)

// ---- harness ----------------------------------------------------------------------------------

std::string Folder(const std::string &path) {
    return std::filesystem::path(path).parent_path().string();
}

// Runs this program with `mode`; its standard output.
std::string RunChild(const char *mode) {
    int out[2];
    if (pipe(out) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        // The engine's start-up chatter stays out of the figures.
        if (const int quiet = open("/dev/null", O_WRONLY); quiet >= 0) dup2(quiet, STDERR_FILENO);
        execl("/proc/self/exe", "bench_memory", mode, "/noabout", "/noupdate", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    waitpid(pid, nullptr, 0);
    return text;
}

std::vector<std::pair<long, std::string>> &Details() {
    static std::vector<std::pair<long, std::string>> details;
    return details;
}

// Measures in the order they were taken.
std::vector<std::pair<std::string, TreeFigures>> ParseMeasures(const std::string &text, long *peak) {
    std::vector<std::pair<std::string, TreeFigures>> measures;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string word, phase;
        in >> word;
        if (word == "PEAK") in >> *peak;
        if (word == "DETAIL") {
            long kb = 0;
            std::string mapping;
            in >> kb;
            std::getline(in >> std::ws, mapping);
            Details().emplace_back(kb, mapping);
        }
        if (word != "MEASURE") continue;
        TreeFigures f;
        in >> phase >> f.pssKb >> f.programKb >> f.processes >> f.renderers >> f.zygotes >> f.renderersKb >>
            f.zygotesKb >> f.othersKb >> f.unfiledKb;
        measures.emplace_back(phase, f);
    }
    return measures;
}

double Mib(long kb) {
    return static_cast<double>(kb) / 1024.0;
}

void PrintLine(const char *label, const TreeFigures &f) {
    std::printf("  %-16s %7.1f Mio, hors fichiers %.1f (programme %.1f, %d processus : %d rendu(s) %.1f, "
                "%d zygote(s) %.1f, autres %.1f)\n",
                label, Mib(f.pssKb), Mib(f.unfiledKb), Mib(f.programKb), f.processes, f.renderers,
                Mib(f.renderersKb), f.zygotes, Mib(f.zygotesKb), Mib(f.othersKb));
}

// Output of a shell command, trailing newline removed.
std::string Capture(const std::string &command) {
    std::string text;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe))
            text += buffer;
        pclose(pipe);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

int RunHarness() {
    // This program lies in <build>/bench/, beside which the stand-in site and the tools are built.
    const std::string build = Folder(Folder(std::filesystem::read_symlink("/proc/self/exe").string()));
    char pattern[] = "/tmp/navikit-bench-memory-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string home = pattern;
    std::filesystem::create_directories(home + "/Documents");
    std::filesystem::create_directories(home + "/config");

    int out[2];
    if (pipe(out) != 0) return 1;
    const pid_t site = fork();
    if (site == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        const std::string program = build + "/navikit-site";
        execl(program.c_str(), program.c_str(), "0", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string address;
    for (char c; read(out[0], &c, 1) == 1 && c != '\n';)
        address += c;
    if (address.empty()) {
        std::fprintf(stderr, "navikit-site ne démarre pas (%s/navikit-site)\n", build.c_str());
        return 1;
    }

    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_LOGGING_RULES", "default.warning=false", 1);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    setenv("TMPDIR", home.c_str(), 1);
    setenv("NAVIKIT_SERVICES", address.c_str(), 1);
    setenv("NAVIKIT_OPENER", "true", 1);
    setenv("NAVIKIT_INSTANCE", ("bench-memory-" + std::to_string(getpid())).c_str(), 1);
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);

    // The demo account and the demo units, as `./dev run` makes them.
    const std::string quotedBuild = "'" + build + "'", quotedHome = "'" + home + "'";
    if (std::system((quotedBuild + "/navikit-cli demo-config --forum >/dev/null").c_str()) != 0) {
        std::fprintf(stderr, "navikit-cli demo-config a échoué\n");
        return 1;
    }
    const std::string drives =
        Capture("BUILD=" + quotedBuild + " DEMO=" + quotedHome + " bash -c 'source \"" +
                std::string(NAVIKIT_SOURCE_DIR) +
                "/tools/demo-devices.sh\" >/dev/null && printf %s \"$NAVIKIT_DRIVES\"'");
    if (drives.empty()) {
        std::fprintf(stderr, "les GPS de démonstration n'ont pas pu être créés\n");
        return 1;
    }
    setenv("NAVIKIT_DRIVES", drives.c_str(), 1);

    long peak = 0, barePeak = 0;
    const auto program = ParseMeasures(RunChild("--navikit"), &peak);
    const auto bare = ParseMeasures(RunChild("--bare"), &barePeak);

    kill(site, SIGTERM);
    waitpid(site, nullptr, 0);
    close(out[0]);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);

    auto find = [](const auto &measures, const std::string &phase) -> const TreeFigures * {
        for (const auto &[name, figures] : measures)
            if (name == phase) return &figures;
        return nullptr;
    };
    if (!find(program, "login") || !find(program, "return") || !find(bare, "bare")) {
        std::fprintf(stderr, "mémoire : mesures incomplètes\n");
        return 1;
    }
    const TreeFigures &login = *find(program, "login"), &back = *find(program, "return"),
                      &window = *find(bare, "bare");
    std::printf("Mémoire (PSS de l'arbre de processus) :\n");
    PrintLine("fenêtre Qt nue", window);
    PrintLine("après connexion", login);
    for (const auto &[phase, figures] : program)
        if (phase != "login" && phase != "return") PrintLine(("  " + phase).c_str(), figures);
    PrintLine("après retour", back);
    std::printf("  programme après retour, par projection :");
    for (const auto &[kb, mapping] : Details())
        std::printf(" %s %.1f ;", mapping.c_str(), Mib(kb));
    std::printf("\n");
    const double ratio = static_cast<double>(back.pssKb) / static_cast<double>(login.pssKb);
    const double unfiledRatio = static_cast<double>(back.unfiledKb) / static_cast<double>(login.unfiledKb);
    std::printf(
        "  pic %.1f Mio ; retour / connexion : %.2f× (cible ≤ 2,5× : %s), hors fichiers %.2f× ; rendus "
        "restants : %d (cible 0 : %s) ; connexion / fenêtre nue : %.2f×\n",
        Mib(peak), ratio, ratio <= 2.5 ? "OK" : "DÉPASSÉE", unfiledRatio, back.renderers,
        back.renderers == 0 ? "OK" : "DÉPASSÉE",
        static_cast<double>(login.pssKb) / static_cast<double>(window.pssKb));
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--bare") return RunBare(argc, argv);
    if (mode == "--navikit") {
        setenv("NAVIKIT_BENCH_MEMORY", "1", 1);
        argv[1] = argv[0];
        return NaviKitMain(argc - 1, argv + 1);
    }
    return RunHarness();
}
