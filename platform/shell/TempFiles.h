#pragma once
// The one naming scheme of the program's temporary files. A file on its way to a final
// name is written beside it as "<final name>.dh-tmp-XXXXXX" (six characters chosen by
// mkstemp) and renamed over the final name when complete, so a run that was killed midway
// leaves only names the next start recognises as its own and removes.
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace dh::shell {

inline constexpr std::string_view kTempMark = ".dh-tmp-";

// The mkstemp template of the temporary for `finalPath`.
std::string TempTemplateFor(const std::string &finalPath);

// Creates a new empty temporary for `finalPath` (mode 0600) and returns its descriptor,
// with its name in `tempPath`; -1 (errno set) when it cannot be made.
int CreateTempFor(const std::string &finalPath, std::string &tempPath);
// The same, closed: the temporary's name, empty when it cannot be made.
std::string CreateTempFileFor(const std::string &finalPath);

// True when `fileName` (a name without folder) is a temporary of this scheme: a final
// name, the mark and six characters of mkstemp's alphabet (with the "-journal", "-wal" or
// "-shm" of a database opened under that name).
bool IsTempFileName(std::string_view fileName);

// Removes from `folder` itself (not below) the regular files of this scheme last changed
// before `before`: the temporaries of runs that ended midway. The number removed.
int RemoveStaleTemps(const std::string &folder, std::filesystem::file_time_type before);

// A file written beside its final name and put in place only when it is complete.
// Where the folder's file system allows it the file has no name at all (O_TMPFILE) until
// Commit links it in, so a run killed midway leaves nothing behind. Elsewhere, and for the
// moment a finished unnamed file needs a name to be renamed over an existing file, it is a
// temporary of the scheme above whose final name is first recorded in the program's own
// folder (PendingRecordFolder), so that the next start removes it wherever it lies
// (RemoveRecordedTemps).
class PendingFile {
public:
    // Opens the file; IsOpen() is false (errno in Error()) when it cannot be made.
    explicit PendingFile(std::string finalPath, mode_t mode = 0644);
    ~PendingFile();
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    int Error() const { return error_; }
    // Appends bytes; false (errno in Error()) on a failed write, a full disk included.
    bool Write(std::string_view bytes);
    // Flushes the file to disk and puts it under the final name, replacing what was there.
    // False (errno in Error(), the final name untouched) on failure.
    bool Commit();
    // Gives up the file: nothing of it stays. The destructor does this unless Commit ran.
    void Discard();

private:
    bool Record();
    void DropRecord();

    std::string final_;
    std::string temp_;    // the named temporary, empty while the file is unnamed
    std::string record_;  // the record of the final name, empty when none
    int fd_ = -1;
    int error_ = 0;
    bool unnamed_ = false;
};

// Writes `bytes` through a PendingFile; false with the reason in `error` (when given).
bool WriteFileReplacing(const std::string &path, std::string_view bytes, mode_t mode = 0644,
                        std::string *error = nullptr);

// The folder in which PendingFile records the final names of its named temporaries:
// PathProg() + "pending".
std::string PendingRecordFolder();

// For each record older than `before` in PendingRecordFolder(): the temporaries of the
// scheme beside its final name that were last changed before `before` are removed, then
// the record. The number of temporaries removed.
int RemoveRecordedTemps(std::filesystem::file_time_type before);

} // namespace dh::shell
