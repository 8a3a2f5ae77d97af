#pragma once
// The year close ("Свернуть базу данных декларации"): every register row up to 31
// December of last year is replaced by one receipt row per division and product carrying
// its balance, after a plain copy of the database file was kept in the backup folder.
#include <string>

#include "core/Clock.h"
#include "core/Messenger.h"
#include "core/ProgramState.h"
#include "platform/db/Database.h"

namespace dh {

enum class TYearCloseResult {
    Done,        // committed: the rows in memory are stale, reload or restart
    WrongYear,   // the working year is not the current calendar year; nothing done
    CopyFailed,  // the safety copy could not be made; nothing done
    Failed,      // the database is unchanged (one transaction, rolled back)
};

// "Dravenholt_3112<Y-1>_<hh><nn><dd><mm><Y>.dat": the fields zero-padded, so names sort and
// never collide for different moments.
std::string YearCloseCopyName(TDateTime now);

// `main` is the open declaration database, `backupFolder` receives the copy, `workingYear`
// is the run's working year (NowYear). The deletes and inserts run in one transaction.
TYearCloseResult CloseYear(db::Database& main, const std::string& backupFolder, int workingYear, const Clock& clock);

// The button: runs CloseYear on the declaration connection and shows "Свертка базы
// выполнена успешно" or "Ошибка свертки базы". True when done: the caller must then
// restart (or reload the register) before any further work.
bool CloseYearReported(TProgramState& st, const Clock& clock, Messenger& msg);

} // namespace dh
