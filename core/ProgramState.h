#pragma once
// The state of one run: organisation, working period, paths, certificate, the in-memory
// lists of reference and register rows, and a few flags. The application owns one
// TProgramState; routines take it (or the parts they need) as a parameter.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/ChangeNotice.h"
#include "core/GlobalConst.h"
#include "core/KeyedList.h"
#include "core/ProgramSettings.h"
#include "core/TextGrid.h"

namespace dh {

class TextGrid;
class tForm7_8;
class TXLSFile;
class TDbConnection;

using TRowList = KeyedList<TDecl_Obj>;
using TMoveList = KeyedList<TMove>;
using TCacheList = KeyedList<TStringList>;  // each entry: the row's column texts

// What the last computation of the movements was made from (register/Movements.h), and
// what the start-up's computation was handed over with.
struct TMovementsBasis {
    std::uint64_t Runs = 0;  // computations so far
    TDateTime Beg = 0, End = 0;
    const void* Rows = nullptr;
    int RowCount = 0;
    // The period's moves out (type 6) in the rows' order, as the whole computation of
    // computation `MovesOutRuns` listed them among the receipts.
    std::vector<const TDecl_Obj*> MovesOut;
    std::uint64_t MovesOutRuns = 0;
};
struct TMovementsHandOver {
    bool Valid = false;
    std::uint64_t Runs = 0, Notices = 0;
    std::vector<std::string> Divisions;
    std::array<int, 4> References{};
};

struct TProgramState {
    TProgramState() = default;
    ~TProgramState();
    TProgramState(const TProgramState&) = delete;
    TProgramState& operator=(const TProgramState&) = delete;

    // What changed, for the screens that show the state (see core/ChangeNotice.h).
    TChangeNotice Notice;

    // Organisation
    TOrganization CurOrg;
    std::vector<TKpp> ArrKpp;
    FixedText<9> SelKpp;

    // Working period
    std::uint16_t NowYear = 0;
    std::uint16_t CurKvart = 0;
    std::uint16_t CurYear = 0;
    TDateTime CurDBeg = 0;
    TDateTime CurDEnd = 0;
    TDateTime CurDate = 0;
    int IndexKvart = -1;

    // Files
    std::string ExeVersion;
    std::string PathDataBase, FileDataBase, FileRefBase, PathBackUp, PathRef;
    std::string PathProgramFiles, PathProg;

    // Certificate
    TSert CurSert;
    std::vector<TSert> ArrSert;
    bool findecp = false;
    bool SertSelected = false;

    // Program-wide settings (Dravenholt_inn.ini, section "Settings") and the main window's
    // connections to the declaration (con1ADOCon) and reference (con2ADOCon) databases;
    // see core/OrgDatabase.h (MainConnection, RefConnection).
    TProgramSettings Settings;
    std::shared_ptr<TDbConnection> con1ADOCon, con2ADOCon;

    // Balance-percentage settings
    int TypeOst = 0, ProcOst11 = 0, ProcOst12 = 0;

    // Register counters and checks
    std::array<int, 8> CountErr{};
    std::vector<TDeclErr> DeclErrs;
    TTypeForm CurTypeForm = fPrihod;
    TextGrid* CurSG = nullptr;
    GridSnapshot MasGridOld;  // the shown register grid as filled (GridToStringMatrix)
    std::vector<StringMas> MasQueryProd, MasQuerySal;
    tForm7_8* Form78 = nullptr;
    TXLSFile* DeclXLS = nullptr;

    // Navigation and exit flags
    bool OutOfMove = false;
    int ActiveRollOut = 0;
    bool MainDbRestored = false;
    bool RefDbRestored = false;
    bool NewOrgSelected = false;

    // Program-wide lists (created by CreateGlobalLists, freed by FreeGlobalLists).
    std::unique_ptr<TStringList> SLKvart, SLKpp, SLContainers;
    std::unique_ptr<KeyedList<TSaler_Obj>> SLDeclSaler;
    std::unique_ptr<KeyedList<TProduction_Obj>> SLDeclProduction;
    std::unique_ptr<TCacheList> ListProduction, ListSaler, ListProducer, ListSalLicense;
    std::unique_ptr<TRowList> SLAllDecl;
    std::unique_ptr<TMoveList> SLOborotKpp;
    std::unique_ptr<TRowList> SLPrih, SLRash, SLVPost, SLVPok, SLBrak, SLCurDecl;  // views
    std::unique_ptr<TRowList> SLMove;  // owns copies of the move rows written by the moving dialog
    std::unique_ptr<TMoveList> SLOstatkiKpp;                                             // view
    std::unique_ptr<TStringList> SLErrPrih, SLErrRash, SLErrVPost, SLErrVPok, SLErrBrak;
    std::unique_ptr<TStringList> SLDeclDel, SLErrXML, SLFNSCode, SLProcOst;
    std::unique_ptr<KeyedList<TOst_Obj>> SLOstOldAcz;
    std::unique_ptr<std::vector<int>> ListSelKpp;

    // See register/Movements.h (HandOverMovements).
    TMovementsBasis MovementsBasis;
    TMovementsHandOver MovementsHandOver;
};

// Creates every program-wide list, empty, in the documented order.
void CreateGlobalLists(TProgramState& st);
// Frees the lists: views before the lists that own what they reference.
void FreeGlobalLists(TProgramState& st);

// The program folder below the data root, with its trailing "/": PathProg once set, else
// the data root's own, so that no path ever depends on the working directory.
std::string ProgramFolderOf(const TProgramState& st);

} // namespace dh
