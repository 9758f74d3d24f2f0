// Operating-system layer (Linux): everything the program asks of the system outside the windows.
// No toolkit types here; the modules reach these services through this one header.
//
// Linux meanings of the Windows services the program was designed around:
// - Registry: an INI file, $XDG_CONFIG_HOME/navikit/registry.ini (UTF-8), one section per key named with
//   its root ("[HKEY_LOCAL_MACHINE\SOFTWARE\TomTom\TomTom HOME]"), "name=value" lines ("@" names the
//   default value). Keys and value names compare without regard to case, as on Windows. A missing
//   file, key or value reads as empty text.
// - Version gate: every Linux is accepted.
// - Administrator: the effective user is root, or the user belongs to group sudo, wheel or admin.
// - Drive letters: mounted removable volumes get stable letters from D on for as long as they stay
//   mounted; NAVIKIT_DRIVES="E=/path/one;F=/path/two" replaces the list (an entry may carry the USB
//   serial of its device after a "|": "E=/media/a|SER1").
// - Launching: an existing executable file is started directly with its arguments; anything else is
//   handed to the desktop's opener, xdg-open, or to the command named by NAVIKIT_OPENER.
// - Instance channel: a 2500-byte file mapped in memory, the single-instance lock (an flock on a file)
//   and the show request (a flag in a second small mapped file that the first instance polls) live
//   in a folder only the user can write in (see InstanceFolder); links and files planted by others
//   are never followed. NAVIKIT_INSTANCE, when set, is appended to the three names so that
//   independent runs (tests, a second demo) do not meet.
// - Taskbar progress: Linux desktops offer no common interface for it; the calls do nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace os {

// ---------------------------------------------------------------- Windows-1252 ("ANSI") text
// Every byte maps to one character; the five bytes cp1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) map to U+0081... so that any byte string survives the round trip. Characters without a cp1252
// byte, and malformed UTF-8, become '?'.
std::string AnsiToUtf8(const std::string &ansi);
std::string Utf8ToAnsi(const std::string &utf8);
// Upper case of a UTF-8 text over the Windows-1252 letters (ASCII and Latin-1, Š Œ Ž Ÿ ...).
std::string UpperCase(const std::string &utf8);
// "A".."Z" to "a".."z"; every other byte (UTF-8 sequences included) unchanged.
std::string AsciiLower(std::string text);

// ---------------------------------------------------------------- registry stand-in
enum class RegistryRoot { ClassesRoot, CurrentUser, LocalMachine, Users, CurrentConfig };

const char *RegistryRootName(RegistryRoot root); // "HKEY_LOCAL_MACHINE"...
std::string RegistryFilePath();                  // $XDG_CONFIG_HOME/navikit/registry.ini
// The value as stored, "" when the file, the key or the value is missing. `key` is taken as written.
std::string ReadRegistryValue(RegistryRoot root, const std::string &key, const std::string &value);
// Adds or replaces one value (creating file, folder and section as needed); the file is replaced
// atomically. False when it cannot be written.
bool WriteRegistryValue(RegistryRoot root, const std::string &key, const std::string &value,
                        const std::string &data);

// ---------------------------------------------------------------- folders and platform checks
inline constexpr int kFolderDesktop = 0;       // XDG_DESKTOP_DIR
inline constexpr int kFolderPersonal = 5;      // the documents folder (WorkFolder)
inline constexpr int kFolderAppData = 26;      // $XDG_CONFIG_HOME
inline constexpr int kFolderLocalAppData = 28; // $XDG_DATA_HOME

std::string HomeFolder();        // $HOME, else the password database; no trailing "/"
std::string ConfigHomeFolder();  // $XDG_CONFIG_HOME, else ~/.config; no trailing "/"
std::string ExecutablePath();    // /proc/self/exe
std::string ProgramFolderPath(); // folder of the executable, with a trailing "/"
// Path of a special folder with a trailing "/", "" when unknown. The documents folder is
// XDG_DOCUMENTS_DIR of $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Documents when it exists, else ~.
std::string SpecialFolderPath(int id);

bool IsSupportedWindows(); // every Linux is accepted
bool IsAdministrator();    // root, or member of sudo, wheel or admin

// ---------------------------------------------------------------- processes and launching
// Process whose executable file name equals `exeName`, both upper-cased; a name given with ".exe"
// also matches the same name without it (Linux programs carry no extension). The executable is read
// from /proc/<pid>/exe, else argv[0] (a path with "/" or "\"), else comm. The last match is returned;
// 0 when none.
int FindProcess(const std::string &exeName);
// Ends the process at once (SIGKILL); false for pid <= 0 or when the system refuses.
bool KillProcess(int processId);

// The opener command: NAVIKIT_OPENER when set (a program, optionally followed by arguments separated
// by spaces), else "xdg-open". The target is appended as the last argument.
std::string OpenerCommand();
// Starts `target` detached: an executable regular file is run with `arguments` (split like a shell
// command line, with double quotes), anything else is handed to the opener. `folder` (when not empty)
// is the working folder. True when the program could be started; no message is shown here.
bool ShellOpen(const std::string &target, const std::string &arguments, const std::string &folder);

// ---------------------------------------------------------------- network
std::vector<std::string> LocalIPv4Addresses(); // dotted form, every interface
bool HasLocalAddress(const std::string &address);

// ---------------------------------------------------------------- volumes and drive letters
struct MountedVolume {
    char letter = 0;       // 'D'..'Z'
    std::string root;      // mount point with a trailing "/"
    std::string usbSerial; // serial of the USB device holding it, "" when unknown
};

// One mount of a block device's whole file system, from /proc/self/mountinfo (escapes decoded, the
// mount point with a trailing "/"). Bind mounts of sub-folders and non-device sources are left out.
struct MountEntry {
    std::string mountPoint;
    std::string source; // "/dev/sdb1"
    std::string type;   // "vfat"
    std::string id;     // the kernel's mount id ("60")
};
std::vector<MountEntry> ParseMountInfo(const std::string &text);

// Current list, sorted by letter: mounted volumes that sysfs marks removable, that sit on USB or a
// memory card, or that udisks2 shows as the user's media. NAVIKIT_DRIVES, when set (even empty),
// replaces the scan.
std::vector<MountedVolume> MountedVolumes();
// Parses a NAVIKIT_DRIVES value; malformed entries are skipped. Roots get a trailing "/".
std::vector<MountedVolume> ParseDriveList(const std::string &text);
std::string DriveRoot(char letter);              // "" when no volume has that letter
char DriveLetterOfPath(const std::string &path); // letter of the volume holding `path`, 0 none
// Maps "E:", "E:\", "E:\dir\file" to the volume's folder ("\" become "/"); other paths unchanged.
std::string LocalPath(const std::string &path);
// An ejected volume leaves the list: for a simulated one for the rest of the run, for a real one
// until it has been unmounted.
void DropVolume(char letter);
void ResetVolumes(); // forgets letters and dropped volumes (tests)

// Space of the volume that holds `path` (free = available to this user). False when it cannot be
// queried.
bool VolumeSpace(const std::string &path, uint64_t &total, uint64_t &free);
// Tests: a function that replaces the free figure VolumeSpace reports; it gets the local path asked
// (drive paths mapped) and the figure the system gave. nullptr restores the system's own.
using FreeSpaceOverride = uint64_t (*)(const std::string &localPath, uint64_t free);
void SetFreeSpaceOverride(FreeSpaceOverride override);
// USB serial of the device that holds the volume mounted at `root` (from sysfs, else from the
// /dev/disk/by-id/usb-* names); "" when not a USB device. Two volumes of one navigator share it.
std::string VolumeUsbSerial(const std::string &root);

// ---------------------------------------------------------------- instance channel and lock
inline constexpr int kInstanceChannelSize = 2500;

// First that qualifies of $XDG_RUNTIME_DIR/navikit, $TMPDIR (else /tmp)/navikit-<uid> and
// ~/.cache/navikit-run (XDG_CACHE_HOME): a real folder, not a link, owned by the user, closed to the
// group and others (created 0700 when missing). "" when none qualifies: no channel, no lock.
std::string InstanceFolder();
std::string InstanceChannelPath(); // InstanceFolder() + "/ShareNaviKitV3[.<NAVIKIT_INSTANCE>]"
bool InstanceChannelOpen();        // creates or opens the block; false on failure
bool InstanceChannelIsOpen();
// Clears all 2500 bytes, then writes `text` in Windows-1252 with a terminating zero (cut to fit).
// Does nothing when the channel is not open.
void InstanceChannelWrite(const std::string &text);
// The zero-terminated text at the start of the block (at most 2500 bytes) in UTF-8; "" when closed.
std::string InstanceChannelRead();
void InstanceChannelClose(); // unmaps

// Single instance: true when this process now holds the lock named after `title` (the first
// instance); false when another process holds it. Without a private folder for the lock the process
// counts as first instance. The first instance starts with an empty channel, apart from a link this
// process wrote itself.
bool AcquireSingleInstance(const std::string &title);
// Releases the lock; the owner also removes the three files so that nothing outlives the run.
void ReleaseSingleInstance();
// Second instance: asks the first one to show its window.
bool RequestShowFirstInstance();
// First instance, from a short timer: true once per request since the last call. Never blocks.
bool TakeShowRequest();

// ---------------------------------------------------------------- taskbar progress
// No common Linux interface: both do nothing.
void SetTaskbarProgressState(int window, int state);
void SetTaskbarProgressValue(int window, uint64_t completed, uint64_t total);

// ---------------------------------------------------------------- crash signals
// Raw facts captured by the fault handler and written to a small text file by async-signal-safe code.
struct CrashRecord {
    int signal = 0;
    int signalCode = 0;           // si_code
    uint32_t code = 0;            // the matching platform exception code (0xC0000005...)
    uint64_t codeAddress = 0;     // RIP
    uint64_t targetAddress = 0;   // si_addr
    int64_t registers[8] = {};    // RAX RBX RCX RDX RBP RSI RDI RSP (reported as EAX...ESP)
    std::vector<uint64_t> frames; // return addresses from the frame-pointer walk
    uint64_t imageStart = 0;      // executable's mapped range and load bias
    uint64_t imageEnd = 0;
    uint64_t imageBias = 0;
    std::string executable;
};

// Exception code for a signal: SIGSEGV -> C0000005 (C00000FD when the fault lies at the stack
// pointer), SIGFPE by si_code (C0000094 integer division...), SIGILL, SIGTRAP, SIGBUS; SIGABRT ->
// C0000409 (abort's fail-fast code, an "Unknown error code").
uint32_t CrashCodeForSignal(int signal, int signalCode, uint64_t faultAddress, uint64_t stackPointer);

// Installs handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP and SIGABRT on an alternate stack.
// On a fault the handler writes the facts file, runs `/proc/self/exe <reportSwitch> <file>`, waits
// for it and ends the process with the signal.
void InstallCrashSignals(const char *reportSwitch);
bool ReadCrashRecord(const std::string &path, CrashRecord &record);
// File name and line of the first address in our own code (RIP, then the return addresses), via
// addr2line on the executable's debug information; false when none is found.
bool SymbolizeCrashPosition(const CrashRecord &record, std::string &file, int &line);

} // namespace os
