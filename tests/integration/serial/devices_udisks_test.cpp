// A classic navigator on a real block device, with no drive list: an ext4 image attached and mounted
// through udisks2 as user media (as a desktop shows a USB stick), then found, reported, installed on
// and ejected by navikit-cli. The machine's system bus, udev and udisks2 are used, and started here
// when they are not running; everything this test starts or makes, it ends or removes.
#include "run_command.h"
#include "site_server.h"

#include "platform/os/os.h"
#include "tools/navikit-device/device_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// An input file that cannot be opened leaves the stream failed, so the result is an empty string
// rather than an exception. Failure messages that append daemon logs still work when a log was
// never written.
std::string ReadFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Single quotes make the shell take the whole path as one word, with no expansion of `$`, spaces
// or globs.
std::string Quoted(const std::string &text) {
    return "'" + text + "'";
}

// The exit status comes back from RunShell, and the command's output is placed in `out` for the
// caller to parse.
int Sh(const std::string &command, std::string &out) {
    return RunShell(command, out);
}

// Both streams go to /dev/null, so only the exit status counts. This suits probes whose chatter
// would clutter the test log.
int Sh(const std::string &command) {
    std::string ignored;
    return RunShell(command + " >/dev/null 2>&1", ignored);
}

// Polls until `ready` holds, up to about ten seconds.
template <typename Ready> bool WaitFor(Ready ready) {
    // 200 tries with 50 ms pauses give about ten seconds. The extra check after the loop still
    // counts a condition that became true during the last pause.
    for (int i = 0; i < 200; ++i) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ready();
}

// Returns the first path this process may execute, or nullptr when none may. The test then skips
// instead of failing.
const char *FirstExecutable(std::initializer_list<const char *> paths) {
    for (const char *path : paths)
        if (access(path, X_OK) == 0) return path;
    return nullptr;
}

// A zero exit status from GetId means some daemon answers on the system bus.
bool SystemBusAnswers() {
    return Sh("dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
              "org.freedesktop.DBus.GetId") == 0;
}

// NameHasOwner exits 0 whether the answer is true or false. Only the "boolean true" text shows
// that a process owns the udisks2 name.
bool UdisksAnswers() {
    std::string out;
    return Sh("dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
              "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.UDisks2 2>/dev/null",
              out) == 0 &&
           out.find("boolean true") != std::string::npos;
}

// In mountinfo the mount point is a space-separated field, so the spaces on both sides keep
// /media/x from matching /media/xy.
bool MountedAt(const std::string &folder) {
    return ReadFile("/proc/self/mountinfo").find(" " + folder + " ") != std::string::npos;
}

// What the test started or made, ended and removed in reverse order even when an assertion fails.
class Machine {
  public:
    // Teardown runs in dependency order. Mounts go first, newest first, so file systems are
    // unmounted before their loop devices are detached. The rule is removed while udevd can still
    // reload. Daemons stop newest first, udisksd before udevd and the bus. The folder goes last
    // because logs and images live there.
    ~Machine() {
        for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) {
            // When a plain unmount fails, for example because the volume is busy, the lazy unmount
            // detaches it anyway.
            if (MountedAt(*it)) Sh("umount " + Quoted(*it) + " || umount -l " + Quoted(*it));
            std::error_code error;
            // The error_code overload does not throw. A missing folder or one that still holds
            // files is simply left alone, which matters inside a destructor.
            fs::remove(*it, error); // the folder udisks2 made for its mount, when it is left empty
        }
        for (const std::string &image : images_) {
            std::string loops;
            // `losetup -j` prints one `/dev/loopN: ...` line per loop device backed by the file,
            // and `cut` keeps the device. There may be none, one or several lines.
            Sh("losetup -j " + Quoted(image) + " | cut -d: -f1", loops);
            std::istringstream lines(loops);
            for (std::string loop; std::getline(lines, loop);)
                if (!loop.empty()) Sh("losetup -d " + loop);
        }
        if (!rule_.empty()) {
            fs::remove(rule_);
            Sh("udevadm control --reload");
        }
        // Each daemon gets SIGTERM and up to about ten seconds to end. A WNOHANG waitpid returns
        // the pid once the child has ended and reaps it. Otherwise SIGKILL and a blocking wait
        // follow.
        for (auto it = daemons_.rbegin(); it != daemons_.rend(); ++it) {
            kill(*it, SIGTERM);
            int status = 0;
            bool ended = WaitFor([&] { return waitpid(*it, &status, WNOHANG) == *it; });
            if (!ended) {
                kill(*it, SIGKILL);
                waitpid(*it, &status, 0);
            }
        }
        std::error_code error;
        fs::remove_all(folder_, error);
    }

    // Starts a daemon in the foreground of a child of ours, its output in our folder.
    pid_t Start(const std::vector<std::string> &argv) {
        // The log is named after the program file. For example, /usr/libexec/udisks2/udisksd
        // writes udisksd.log, the name the test reads on failure.
        const std::string log = (folder_ / (fs::path(argv[0]).filename().string() + ".log")).string();
        const pid_t pid = fork();
        // In the child, stdout and stderr go to the log and argv[0] is executed as a path. execv
        // returns only on failure. `_exit` then ends the child without returning into the test's
        // code.
        if (pid == 0) {
            const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            std::vector<char *> args;
            for (const auto &arg : argv)
                args.push_back(const_cast<char *>(arg.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        // Only a successful fork is recorded. A -1 is handed back to the caller unchanged.
        if (pid > 0) daemons_.push_back(pid);
        return pid;
    }
    // A WNOHANG waitpid returns 0 while the child still runs. Any other result, such as the reaped
    // pid or -1, counts as not alive.
    bool Alive(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

    // The rule must be written and udev reloaded before the loop device exists, or udev would
    // probe the device without it.
    void Rule(const fs::path &file, const std::string &text) {
        rule_ = file;
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
        Sh("udevadm control --reload");
    }
    void Image(const std::string &path) { images_.push_back(path); }
    void Mount(const std::string &folder) { mounts_.push_back(folder); }
    fs::path folder() const { return folder_; }

  private:
    // mkdtemp rewrites the X's in place and creates the folder. On failure the path stays empty,
    // and the test asserts against that before using it.
    fs::path folder_ = [] {
        char name[] = "/tmp/navikit-udisks-XXXXXX";
        return fs::path(mkdtemp(name) ? name : "");
    }();
    std::vector<pid_t> daemons_;
    fs::path rule_;
    std::vector<std::string> images_;
    std::vector<std::string> mounts_;
};

// The word after `marker` in a udisksctl answer ("... as /dev/loop3.", "... at /media/root/X").
std::string WordAfter(const std::string &text, const std::string &marker) {
    // For example, "Mapped file f as /dev/loop3." with marker " as " gives "/dev/loop3". A missing
    // marker gives "".
    const auto at = text.find(marker);
    if (at == std::string::npos) return "";
    std::string word = text.substr(at + marker.size());
    // With no newline, find_first_of returns npos, and the min keeps the whole rest of the text.
    word.resize(std::min(word.size(), word.find_first_of("\n")));
    if (!word.empty() && word.back() == '.') word.pop_back();
    return word;
}

} // namespace

TEST(RealVolumes, NavigatorOnUserMediaIsFoundInstalledOnAndEjected) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: loop devices, a udev rule and the system daemons";
    const char *udisksd = FirstExecutable({"/usr/libexec/udisks2/udisksd", "/usr/lib/udisks2/udisksd"});
    const char *udevd = FirstExecutable({"/lib/systemd/systemd-udevd", "/usr/lib/systemd/systemd-udevd"});
    if (!udisksd || !udevd || Sh("command -v udisksctl dbus-daemon dbus-send mke2fs losetup") != 0)
        GTEST_SKIP() << "udisks2, udev or the D-Bus daemon is not installed (./dev deps installs them)";
    // Without this variable, MountedVolumes in this process looks at the machine's real mounts.
    unsetenv("NAVIKIT_DRIVES");

    Machine machine;
    const fs::path folder = machine.folder();
    ASSERT_FALSE(folder.empty());
    // Each service is started only when it does not already answer. Only the ones started here are
    // ended by Machine.
    if (!SystemBusAnswers()) {
        fs::create_directories("/run/dbus");
        machine.Start({"/usr/bin/dbus-daemon", "--system", "--nofork", "--nopidfile"});
        ASSERT_TRUE(WaitFor(SystemBusAnswers)) << ReadFile(folder / "dbus-daemon.log");
    }
    if (Sh("udevadm control --ping") != 0) {
        machine.Start({udevd});
        ASSERT_TRUE(WaitFor([] { return Sh("udevadm control --ping") == 0; }))
            << ReadFile(folder / "systemd-udevd.log");
    }
    if (!UdisksAnswers()) {
        const pid_t pid = machine.Start({udisksd});
        // Waiting stops early if udisksd dies, so the next assertion can report its log at once.
        ASSERT_TRUE(WaitFor([&] { return UdisksAnswers() || !machine.Alive(pid); }));
        ASSERT_TRUE(UdisksAnswers()) << "udisksd did not start: " << ReadFile(folder / "udisksd.log");
    }

    // The navigator's image, shown as user media by a rule that matches its own loop device only.
    navidevice::UnitOptions unit;
    unit.serial = "VD4711A0815";
    unit.maps = {{"Western_Europe", "855", "2345", false}};
    unit.currentMap = "Western_Europe";
    // The unit's files are built in folder/unit, and `mke2fs -d` copies them into the root of a
    // new 16 MiB ext4 image.
    ASSERT_TRUE(navidevice::BuildClassicUnit(folder / "unit", unit));
    const std::string image = (folder / "navigator.img").string();
    ASSERT_EQ(
        Sh("mke2fs -F -q -t ext4 -d " + Quoted((folder / "unit").string()) + " " + Quoted(image) + " 16M"),
        0);
    machine.Image(image);
    // The pid in the file name keeps runs apart. The rule matches only the loop device backed by
    // this image, and UDISKS_SYSTEM=0 marks it as user media.
    machine.Rule("/run/udev/rules.d/99-navikit-test-" + std::to_string(getpid()) + ".rules",
                 "SUBSYSTEM==\"block\", KERNEL==\"loop*\", ATTR{loop/backing_file}==\"" + image +
                     "\", ENV{UDISKS_SYSTEM}=\"0\"\n");
    std::string out;
    ASSERT_EQ(Sh("udisksctl loop-setup --no-user-interaction -f " + Quoted(image), out), 0);
    const std::string loop = WordAfter(out, " as ");
    // `rfind` at position 0 is a prefix test. It fails when the udisksctl output did not name a
    // loop device.
    ASSERT_EQ(loop.rfind("/dev/loop", 0), 0u) << out;
    // udisks2 sees the file system a moment after udev has probed it.
    ASSERT_TRUE(WaitFor([&] {
        // `out` keeps the text of the last attempt, which is either the mount point or the error
        // shown on failure.
        return Sh("udisksctl mount --no-user-interaction -b " + loop + " 2>&1", out) == 0;
    })) << out;
    const std::string mountPoint = WordAfter(out, " at ");
    // Recording the mount point lets teardown unmount it even if a later assertion fails.
    machine.Mount(mountPoint);
    ASSERT_TRUE(MountedAt(mountPoint)) << out;

    // A second image mounted by hand is an ordinary disk of the machine: never listed.
    const std::string plainImage = (folder / "plain.img").string();
    const std::string plainFolder = (folder / "plain").string();
    ASSERT_EQ(Sh("mke2fs -F -q -t ext4 -d " + Quoted((folder / "unit").string()) + " " + Quoted(plainImage) +
                 " 16M"),
              0);
    machine.Image(plainImage);
    fs::create_directories(plainFolder);
    // No rule matches this image, so udisks2 treats its loop device as a system disk.
    ASSERT_EQ(Sh("mount -o loop " + Quoted(plainImage) + " " + Quoted(plainFolder)), 0);
    machine.Mount(plainFolder);
    std::string plainLoop;
    Sh("losetup -j " + Quoted(plainImage) + " | cut -d: -f1", plainLoop);
    ASSERT_EQ(plainLoop.rfind("/dev/loop", 0), 0u);
    // This drops the newline that ends the `cut` output.
    plainLoop.pop_back();
    // Waiting until udisks2 knows the device makes the check that it is not listed about its
    // classification, not about timing.
    ASSERT_TRUE(WaitFor([&] { return Sh("udisksctl info -b " + plainLoop) == 0; })) << "udisks2 knows it";

    std::vector<std::string> roots;
    for (const auto &volume : os::MountedVolumes())
        roots.push_back(volume.root);
    // Roots end with a slash. The user medium must appear exactly once and the hand-mounted disk
    // not at all.
    EXPECT_EQ(std::count(roots.begin(), roots.end(), mountPoint + "/"), 1) << "the program's own list";
    EXPECT_EQ(std::count(roots.begin(), roots.end(), plainFolder + "/"), 0);

    SiteServer site;
    ASSERT_TRUE(site.running());
    fs::create_directories(folder / "home" / "Documents");
    const std::string errors = (folder / "stderr.txt").string();
    auto cli = [&](const std::string &args, std::string &output) {
        return Sh("env -u NAVIKIT_DRIVES HOME=" + Quoted((folder / "home").string()) + " XDG_CONFIG_HOME=" +
                      Quoted((folder / "config").string()) + " NAVIKIT_SERVICES=" + site.address() +
                      " '" NAVIKIT_BUILD_DIR "/navikit-cli' " + args + " 2>" + Quoted(errors),
                  output);
    };

    ASSERT_EQ(cli("devices", out), 0) << ReadFile(errors);
    // Exactly one newline means exactly one navigator line.
    ASSERT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << "one navigator only:\n" << out;
    const std::string tail = "\tVD4711A0815\t";
    ASSERT_NE(out.find(tail), std::string::npos) << out;
    // The drive letter is the character right after the serial and its tab.
    const char letter = out[out.find(tail) + tail.size()];
    EXPECT_GE(letter, 'D');
    EXPECT_TRUE(out.ends_with(std::string(1, letter) + ": (" + mountPoint + "/)\n")) << out;

    ASSERT_EQ(cli("report 1", out), 0) << ReadFile(errors);
    EXPECT_NE(out.find("Numéro de serie\t\t: VD4711A0815\n"), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("\n\n1. Western_Europe (855.2345) (Defaut)\n")) << out;

    ASSERT_EQ(cli("install --zones 1", out), 0) << out << ReadFile(errors);
    EXPECT_TRUE(fs::exists(fs::path(mountPoint) / "Western_Europe" / "Geomundo_Radars_Fixes.ov2"));

    // A busy volume stays mounted: the program's message, and udisks2's own words for support.
    {
        // An open file keeps the file system busy, so udisks2 refuses to unmount and eject must
        // exit with 1. The descriptor is closed before the next eject.
        const int busy = open((mountPoint + "/ttgo.bif").c_str(), O_RDONLY);
        ASSERT_GE(busy, 0);
        EXPECT_EQ(cli("eject 1", out), 1);
        close(busy);
        const std::string said = ReadFile(errors);
        EXPECT_NE(said.find(": Une erreur est survenue lors de l'éjection du périphérique\n"),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find("udisks2 : org.freedesktop.UDisks2.Error.DeviceBusy: "), std::string::npos)
            << said;
        EXPECT_TRUE(MountedAt(mountPoint));
    }

    ASSERT_EQ(cli("eject 1", out), 0) << ReadFile(errors);
    EXPECT_FALSE(MountedAt(mountPoint));
    // `substr(5)` drops "/dev/", so "/dev/loop3" becomes "loop3". The backing_file entry
    // disappears once the loop device is deleted.
    EXPECT_TRUE(WaitFor([&] { return !fs::exists("/sys/block/" + loop.substr(5) + "/loop/backing_file"); }))
        << "the loop device is deleted";
    ASSERT_EQ(cli("devices", out), 0);
    EXPECT_EQ(out, "");

    // Read back on its own, read-only: the pack and its record are on the medium.
    const std::string check = (folder / "check").string();
    fs::create_directories(check);
    // The image file is mounted again directly, without udisks2 or the program, to check what
    // eject left on it.
    ASSERT_EQ(Sh("mount -o loop,ro " + Quoted(image) + " " + Quoted(check)), 0);
    machine.Mount(check);
    const fs::path map = fs::path(check) / "Western_Europe";
    EXPECT_FALSE(ReadFile(map / "Geomundo_Radars_Fixes.ov2").empty());
    const std::string record = ReadFile(map / "geomundo_zdg.db");
    // The record's lines end in CRLF.
    EXPECT_NE(record.find("\r\n[PACK] Premium\r\n"), std::string::npos) << record;
    EXPECT_NE(record.find("[FILE] Geomundo_Radars_Fixes.ov2\r\n"), std::string::npos) << record;
}
