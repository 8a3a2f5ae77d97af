#pragma once
// Shell services of the program: where its data lives, a private temporary folder for the
// run, the program's version, and starting other programs without a shell.
#include <string>
#include <string_view>
#include <vector>

namespace dh::shell {

// The data root: $DRAVENHOLT_HOME when set, else $XDG_DATA_HOME, else ~/.local/share;
// without a trailing "/".
std::string PathProgramFiles();
// PathProgramFiles() + "/Dravenholt/".
std::string PathProg();

// The folder holding the running executable, without a trailing "/"; empty when unknown.
std::string ProgramFolder();

// The program's version ("3.2.10.0"), compiled in.
std::string ProgramVersion();
// Every program of this system carries its version in its bytes as this text followed by
// the dotted version and a NUL byte, so that a program received as an update tells which
// version it is.
inline constexpr std::string_view kVersionMarkPrefix = "dravenholt-version:";
// The version marked in a program's bytes (the first well-formed mark: digits and dots,
// beginning with a digit, ended by NUL); empty when there is none.
std::string MarkedVersion(std::string_view bytes);

// The folder temporary folders are made in: $TMPDIR when it is a folder, else /tmp.
std::string SystemTempFolder();

// A fresh folder only this user can enter (mkdtemp under SystemTempFolder()), removed with
// everything in it when the object goes. A forked child that did not exec leaves it alone.
// Its name is the prefix, the owner's process id and start mark (RunStartMark), and six
// characters of mkdtemp: "dravenholt-4711.98765-a1B2c3", so that a later run can tell the
// folder of a run that was killed (RemoveStaleRunFolders).
class TempFolder {
public:
    explicit TempFolder(std::string_view prefix = "dravenholt-");
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    // Without a trailing "/"; empty when the folder could not be made.
    const std::string &Path() const { return path_; }

private:
    std::string path_;
    int owner_ = 0;
};

// The run's private temporary folder (made on first use, removed at exit).
const std::string &RunTempFolder();

// When process `pid` started, as the system counts it (clock ticks since boot), as text;
// empty when it cannot be read (no such process, no /proc). With the process id it names
// one run: a pid taken again later has another start.
std::string RunStartMark(int pid);

// Removes from `folder` (SystemTempFolder() when empty), not below, the temporary folders
// of this program's scheme above whose run no longer lives: folders of this user, not
// links, whose process id is not running or now belongs to a process of another start.
// Folders of a living run, of other programs or users, and files stay. The number removed.
int RemoveStaleRunFolders(const std::string &folder = std::string());

// Starts `program` with `args` (argv[1..]) directly, without a shell, so no argument is
// ever interpreted. A program without "/" is looked up on PATH. On success `pid` (when
// given) receives the child's id; the caller waits for it with WaitProgram. False when the
// program could not be started (also when the system cannot run it: the child's exec
// failed), with the system's reason in `error` when given.
bool SpawnProgram(const std::string &program, const std::vector<std::string> &args, int *pid = nullptr,
                  std::string *error = nullptr);

// True when `bytes` begin as an executable of this system: an ELF file of the running
// program's class, byte order and machine, a program or position-independent executable
// rather than a library fragment or an object file. Otherwise false with the reason in
// `why` (when given).
bool IsNativeExecutable(std::string_view bytes, std::string *why = nullptr);
// Waits for a child started by SpawnProgram: its exit status, or -1 when it did not exit
// normally.
int WaitProgram(int pid);
// SpawnProgram and WaitProgram; -1 when the program could not be started.
int RunProgram(const std::string &program, const std::vector<std::string> &args);

// Splits an argument text as a command line does: blanks separate, double or single quotes
// group, a backslash outside single quotes takes the next character literally.
std::vector<std::string> SplitArguments(std::string_view arguments);

} // namespace dh::shell
