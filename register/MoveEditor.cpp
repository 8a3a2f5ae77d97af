#include "register/MoveEditor.h"
#include "core/Aside.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <exception>
#include <functional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/Checks.h"
#include "core/Conversions.h"
#include "core/DateTime.h"
#include "core/GridHelpers.h"
#include "core/WorkingPeriod.h"
#include "platform/text/Text.h"
#include "references/RefLookups.h"
#include "register/Movements.h"
#include "register/RegisterRows.h"
#include "register/RegisterWrites.h"
#include "register/RowChecks.h"
#include "register/WorkingYear.h"

namespace dh {

namespace {

// Only the character blank counts as a blank.
bool Empty(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }
bool EmptyOrNull(std::string_view s) {
    if (Empty(s)) return true;
    if (s.size() != 4) return false;
    const char* n = "NULL";
    for (std::size_t i = 0; i < 4; ++i)
        if ((s[i] & ~0x20) != n[i]) return false;
    return true;
}
std::string ATrim(std::string_view s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

constexpr const char* kSaving = "Выполняется сохранение данных в базу ... ";
// The shortest time between two repaints of the bar while rows are written.
constexpr std::chrono::milliseconds kProgressRepaintGap{33};
constexpr const char* kDeletingAll = "Выполняется удаление всех строк";
constexpr const char* kUndoingAll = "Выполняется отмена удаления всех строк";
constexpr const char* kFilterMinus = "Минусы";

// Grid columns of the layouts: division, number, date, supplier, product, quantity ...
struct TLayoutCols {
    int Kpp = 3, Num = 4, Date = 5, Time = -1, SalInn = -1, SalKpp = -1, SalName = -1, Ean = -1, Descr = -1,
        Qty = -1, Dal = -1, Tm = -1, ProdName = -1, ProdInn = -1, ProdKpp = -1;
};
TLayoutCols ColsOf(int layout) {
    TLayoutCols c;
    switch (layout) {
    case 1:
        c.Num = -1;
        c.Date = 4;
        c.Time = 5;
        c.Ean = 6;
        c.Descr = 7;
        c.Qty = 8;
        c.Dal = 9;
        c.ProdName = 10;
        c.ProdInn = 11;
        c.ProdKpp = 12;
        break;
    case 3:
        c.Ean = 6;
        c.Descr = 7;
        c.Qty = 8;
        c.Dal = 9;
        c.Tm = 10;
        c.ProdName = 11;
        c.ProdInn = 12;
        c.ProdKpp = 13;
        break;
    default:
        c.SalInn = 6;
        c.SalKpp = 7;
        c.SalName = 8;
        c.Ean = 9;
        c.Descr = 10;
        c.Qty = 11;
        c.Dal = 12;
        c.Tm = 13;
        c.ProdName = 14;
        c.ProdInn = 15;
        c.ProdKpp = 16;
        break;
    }
    return c;
}

bool In(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

const std::vector<int>& EditableCols(int tab) {
    static const std::vector<int> receipts{3, 4, 5, 6, 7, 9, 11, 12, 13};
    static const std::vector<int> sales{3, 4, 6, 8, 9};
    static const std::vector<int> other{3, 4, 5, 6, 8, 9, 10};
    static const std::vector<int> none;
    switch (tab) {
    case fPrihod:
    case fVPost: return receipts;
    case fRashod: return sales;
    case fVPok:
    case fBrak: return other;
    default: return none;
    }
}

std::vector<int> FilterCols(int tab) {
    switch (tab) {
    case fPrihod:
    case fVPost: return {1, 2, 3, 4, 5, 6, 7, 9, 10, 15, 16};
    case fRashod: return {1, 2, 3, 4, 5, 6, 8, 9, 11, 12};
    case fVPok:
    case fBrak: return {1, 2, 3, 5, 6};
    default: return {1, 2, 3};
    }
}

bool AllDigits(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ValidTime(const std::string& s) {
    return !s.empty() && TryStrToDateTime("01.01.2000 " + s).has_value();
}

std::string Fixed5(long double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.5Lf", v);
    std::string s = buf;
    for (char& c : s)
        if (c == '.') c = ',';
    return s;
}

// The capacity in litres written after "объем " in a product description, up to the
// closing "л."; 0 when there is none or the product is unknown.
long double CapacityOfDescription(const std::string& d) {
    if (d.find(kProductNotFound) != std::string::npos) return 0;
    const std::string mark = "объем ";
    const auto at = d.rfind(mark);
    if (at == std::string::npos) return 0;
    std::string v = d.substr(at + mark.size());
    const std::string unit = "л.";
    if (v.size() >= unit.size() && v.compare(v.size() - unit.size(), unit.size(), unit) == 0)
        v.erase(v.size() - unit.size());
    long double c = 0;
    return TryStrToFloatAny(ATrim(v), c) && c > 0 ? c : 0;
}

// Entries of a tab error list are "<row>=<message>": the rows from `from` on move by
// `delta`.
void ShiftErrorRows(TStringList& list, int from, int delta) {
    for (int i = 0; i < list.Count(); ++i) {
        int r = 0;
        const std::string name = list.Names(i);
        if (!TryValInt(name, r) || r < from) continue;
        list.SetString(i, std::to_string(r + delta) + list.Strings(i).substr(name.size()));
    }
}
void RemoveErrorRow(TStringList& list, int row) {
    const std::string name = std::to_string(row);
    for (int i = list.Count() - 1; i >= 0; --i)
        if (list.Names(i) == name) list.Delete(i);
}

void RemoveText(TStringList& list, const std::string& text) {
    for (int i = list.Count() - 1; i >= 0; --i)
        if (list.Strings(i) == text) list.Delete(i);
}

} // namespace

// One grid row as the save sets it aside: texts and states of every cell.
struct TMoveEditor::TKeptRow {
    std::vector<std::string> Text;
    std::vector<std::int64_t> State;
};
struct TMoveEditor::TKept {
    std::vector<TKeptRow> Rows;
};

struct TMoveEditor::Impl {
    TProgramState& st;
    db::Database& main;
    db::Database& ref;
    OrgSettingsStore& settings;
    const Clock& clock;
    Messenger& msg;
    Progress* bar;
    std::array<std::unique_ptr<TextGrid>, kTabCount> grids;
    std::vector<std::string> kpps;
    std::unordered_map<std::string, TDecl_Obj*> index;  // SLAllDecl by key, built on demand
    bool indexValid = false;
    std::function<TextGrid*()> Hooks_CreateQueryGrid;
    // What the last WriteChanges stored, for the view to follow it: the grid rows written
    // with their records in memory, and the keys deleted.
    struct TSavedRow {
        int GridRow = -1;
        bool Insert = false;
        TDeclaration* Item = nullptr;
    };
    struct TSaved {
        bool Valid = false;
        int Tab = -1;
        std::vector<TSavedRow> Rows;
        std::vector<std::string> Deleted;
        std::vector<TRowBefore> Before;  // the stored rows written, with their records before
        bool NewRowPassed = false;       // a new row of the grid was neither written nor kept
    } saved;
    // The computation of the movements whose lists the grids show, and what memory was
    // then, as far as the editor knows: while both are as noted, the rows in memory are
    // those the computation was made from but for what a save of this editor wrote.
    std::uint64_t shownRuns = 0;
    TMovementsStamp shownStamp;
    void NoteShownComputation() {
        shownRuns = st.MovementsBasis.Runs;
        shownStamp = MovementsStamp(st);
    }
    bool ShownComputationCurrent() const {
        return shownRuns != 0 && shownRuns == st.MovementsBasis.Runs && shownStamp == MovementsStamp(st);
    }

    Impl(TProgramState& s, db::Database& m, db::Database& r, OrgSettingsStore& se, const Clock& c, Messenger& ms,
         Progress* b)
        : st(s), main(m), ref(r), settings(se), clock(c), msg(ms), bar(b) {
        for (auto& g : grids) g = std::make_unique<TextGrid>(2, 2, 1, 1);
    }

    TStringList& Errors(int tab) {
        switch (tab) {
        case fRashod: return *st.SLErrRash;
        case fVPost: return *st.SLErrVPost;
        case fVPok: return *st.SLErrVPok;
        case fBrak: return *st.SLErrBrak;
        default: return *st.SLErrPrih;
        }
    }
    TRowList* Rows(int tab) {
        switch (tab) {
        case fPrihod: return st.SLPrih.get();
        case fRashod: return st.SLRash.get();
        case fVPost: return st.SLVPost.get();
        case fVPok: return st.SLVPok.get();
        case fBrak: return st.SLBrak.get();
        default: return nullptr;
        }
    }
    const TDeclaration* Stored(const std::string& key) {
        if (EmptyOrNull(key) || !st.SLAllDecl) return nullptr;
        if (!indexValid) {
            index.clear();
            index.reserve(static_cast<std::size_t>(st.SLAllDecl->Count()));
            for (auto& it : *st.SLAllDecl)
                if (it.Object) index.emplace(it.Object->Data.pk.str(), it.Object);
            indexValid = true;
        }
        auto it = index.find(key);
        return it == index.end() ? nullptr : &it->second->Data;
    }
    // A stored row shown on a tab: a binary search in the tab's list, which the fill
    // sorted by key; SLAllDecl's index when it is not there.
    const TDeclaration* StoredOnTab(int tab, const std::string& key) {
        if (EmptyOrNull(key)) return nullptr;
        if (TRowList* rows = Rows(tab)) {
            int lo = 0, hi = rows->Count();
            while (lo < hi) {
                const int mid = lo + (hi - lo) / 2;
                if (rows->Strings(mid) < key)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            if (lo < rows->Count() && rows->Objects(lo) && rows->Objects(lo)->Data.pk == key)
                return &rows->Objects(lo)->Data;
        }
        return Stored(key);
    }
    void Nav(TMoveEditorHooks& h, bool value) {
        if (h.EnableNavigation) h.EnableNavigation(value);
    }
};

TMoveEditor::TMoveEditor(TProgramState& st, db::Database& main, db::Database& ref, OrgSettingsStore& settings,
                         const Clock& clock, Messenger& msg, Progress* bar)
    : impl_(std::make_unique<Impl>(st, main, ref, settings, clock, msg, bar)),
      kept_(std::make_unique<TKept>()),
      dvizh_(9, 2, 1, 1),
      sums_(4, 2, 0, 1) {
    if (!st.SLAllDecl) CreateGlobalLists(st);
    for (int tab = 0; tab < 5; ++tab) SetCellErrorHints(Grid(tab));
    Grid(fMove).SetHeaders({kRowNumberCaption, ArrColCaption[44], ArrColCaption[40], ArrColCaption[41],
                            ArrColCaption[10], ArrColCaption[11], ArrColCaption[12], ArrColCaption[29]});
    Grid(fMove).SetFooter(true);
    dvizh_.SetHeaders({kRowNumberCaption, ArrColCaption[3], ArrColCaption[24], ArrColCaption[16], ArrColCaption[32],
                       ArrColCaption[33], ArrColCaption[34], ArrColCaption[42], ArrColCaption[43]});
    sums_.SetHeaders({ArrColCaption[25], ArrColCaption[24], ArrColCaption[16], ArrColCaption[17]});
}

TMoveEditor::~TMoveEditor() {
    if (impl_->st.CurSG && impl_) {
        for (auto& g : impl_->grids)
            if (impl_->st.CurSG == g.get()) impl_->st.CurSG = nullptr;
    }
}

TextGrid& TMoveEditor::Grid(int tab) { return *impl_->grids[static_cast<std::size_t>(std::clamp(tab, 0, 5))]; }
const TextGrid& TMoveEditor::GridC(int tab) const {
    return *impl_->grids[static_cast<std::size_t>(std::clamp(tab, 0, 5))];
}
int TMoveEditor::Tab() const { return impl_->st.CurTypeForm; }

// --- set-up and refills --------------------------------------------------------------

void TMoveEditor::FormCreate() {
    TProgramState& st = impl_->st;
    if (!st.SLKvart || st.SLKvart->Empty()) BuildQuarterList(st, impl_->clock);
    if (st.IndexKvart < 0) st.IndexKvart = IndexOfWorkingQuarter(st);
    workDate_ = GetCurDate(st, impl_->clock, st.CurKvart);
    if (Empty(st.SelKpp.str())) st.SelKpp = st.CurOrg.Kpp0;
    if (Empty(st.SelKpp.str()) || !st.SLKpp || st.SLKpp->IndexOf(st.SelKpp.str()) < 0) {
        if (st.SLKpp && !st.SLKpp->Empty()) {
            if (Empty(st.SelKpp.str())) {
                st.SelKpp = st.SLKpp->Strings(0);
                st.CurOrg.Kpp0 = st.SelKpp;
            }
        }
    }
    st.CurTypeForm = fPrihod;
    st.CurSG = &Grid(fPrihod);
    // Made after the start-up or the dashboard computed the working quarter, the editor
    // fills from those movements when nothing changed since.
    takeComputed_ = TakeHandedOverMovements(st, st.CurDBeg, st.CurDEnd);
    ShowDataAll();
    // The movements shown are those held now: the declaration screen, opened next, may
    // take them while nothing changes.
    HandOverMovements(st);
    countNew_ = 0;
    countEdit_ = 0;
}

void TMoveEditor::FillTab(int tab, TDeferredQueries* deferred) {
    TProgramState& st = impl_->st;
    TRowList* rows = impl_->Rows(tab);
    if (!rows) return;
    TGridFillContext ctx(st, nullptr, nullptr);
    if (impl_->Hooks_CreateQueryGrid) ctx.CreateQueryGrid = impl_->Hooks_CreateQueryGrid;
    ctx.Deferred = deferred;
    // Move rows are shown with receipts and sales but belong to the moves: the key cell's
    // object remembers their type, which keeps them read-only here.
    ctx.MarkMoveRows = true;
    TextGrid& g = Grid(tab);
    errCount_[static_cast<std::size_t>(tab)] =
        FillRegisterGrid(ctx, impl_->Errors(tab), g, *rows, *st.SLOborotKpp, tab);
    g.SetFilterColumns(FilterCols(tab));
    if (tab == fRashod) {
        g.SetFilterList(8, {TextGrid::kClearFilter, kFilterMinus});
        g.SetFilterList(9, {TextGrid::kClearFilter, kFilterMinus});
    }
    std::unordered_set<std::string> deleted;
    if (st.SLDeclDel)
        for (int i = 0; i < st.SLDeclDel->Count(); ++i) deleted.insert(st.SLDeclDel->Strings(i));
    // Rows whose deletion waits for the save stay greyed after a refill.
    if (!deleted.empty()) {
        const int last = g.ColCount() - 1;
        for (int r = g.FirstDataRow(); r <= g.LastDataRow(); ++r)
            if (deleted.count(g.Cell(last, r))) g.SetRowEnabled(r, false);
    }
}

void TMoveEditor::FillTabs(const std::function<void()>& alongside) {
    // The sales are most of a quarter's rows: their grid fills on a thread of its own while
    // this one fills the other tabs. The two fills share only what neither changes (the
    // movements, the divisions, the rows' product records); each tab's rows, error list and
    // grid are its own. The requests for the server are what ties the tabs together: those
    // of the receipts go to the request grid at once, those of the other tabs are noted and
    // queued afterwards, in the order of the tabs, as one fill after another queues them.
    std::array<TDeferredQueries, 5> deferred;
    TextGrid& sales = Grid(fRashod);
    // The sales grid's view hears of the fill here, once it is over.
    sales.BeginUpdate();
    struct Updated {
        TextGrid& g;
        ~Updated() { g.EndUpdate(); }
    } updated{sales};
    Aside<> salesFill("sales fill", [this, &deferred] { FillTab(fRashod, &deferred[fRashod]); }, NoThread::Skip);
    // Without a thread the tabs fill one after another.
    const bool apart = salesFill.Apart();
    FillTab(fPrihod);
    if (!apart) FillTab(fRashod);
    for (int tab = fVPost; tab <= fBrak; ++tab)
        FillTab(tab, apart ? &deferred[static_cast<std::size_t>(tab)] : nullptr);
    if (alongside) alongside();
    if (!apart) return;
    salesFill.Get();
    TGridFillContext ctx(impl_->st, nullptr, nullptr);
    if (impl_->Hooks_CreateQueryGrid) ctx.CreateQueryGrid = impl_->Hooks_CreateQueryGrid;
    for (int tab = fRashod; tab <= fBrak; ++tab)
        QueueDeferredQueries(ctx, deferred[static_cast<std::size_t>(tab)]);
}

void TMoveEditor::FillMovesTab(const std::vector<const TDecl_Obj*>* moveRows) {
    TProgramState& st = impl_->st;
    TextGrid& g = Grid(fMove);
    g.BeginUpdate();
    g.ClearRows();
    std::vector<const TDecl_Obj*> found;
    if (!moveRows) {
        if (st.SLAllDecl)
            for (int i = 0; i < st.SLAllDecl->Count(); ++i) {
                // Every loaded row is looked at: its memory is asked for a few rows ahead.
                PrefetchRowAhead(*st.SLAllDecl, i, 16);
                const TDecl_Obj* o = st.SLAllDecl->Objects(i);
                if (o && o->Data.TypeDecl == 6 && DayInPeriod(o->Data.RepDate, st.CurDBeg, st.CurDEnd))
                    found.push_back(o);
            }
        moveRows = &found;
    }
    // Room for every row at once, before the footer, as one AddRow after another makes it.
    const int first = g.LastDataRow() + 1;
    g.SetRowCount(g.RowCount() + static_cast<int>(moveRows->size()));
    int r = first;
    // A row's texts go in at once; the date of a move is mostly that of others, its text
    // made once for them.
    std::unordered_map<TDateTime, std::string> dates;
    std::array<std::string_view, 5> texts;
    for (const TDecl_Obj* o : *moveRows) {
        const TDeclaration& d = o->Data;
        auto date = dates.find(d.DeclDate);
        if (date == dates.end()) date = dates.emplace(d.DeclDate, DateToStr(d.DeclDate)).first;
        texts = {date->second, d.SelfKpp.str(), d.sal->sKpp.str(), d.product->EAN13.str(),
                 d.product->ProductNameF.str()};
        g.SetCellViews(r, 1, texts);
        g.SetFloat(6, r, d.Amount);
        g.SetCell(7, r, d.pk.str());
        ++r;
    }
    g.SetFilterColumns(FilterCols(fMove));
    SetupGridColumns(gsmDataRows, g, {6}, {5}, {});
    g.SetFilterActive(true);
    g.EndUpdate();
}

void TMoveEditor::ShowDataAll() {
    TProgramState& st = impl_->st;
    const bool taken = std::exchange(takeComputed_, false);
    if (!taken) RecomputeMovements(st, st.CurDBeg, st.CurDEnd);
    impl_->indexValid = false;
    if (Hooks.CreateQueryGrid)
        if (TextGrid* q = Hooks.CreateQueryGrid()) q->ClearRows();
    impl_->Hooks_CreateQueryGrid = Hooks.CreateQueryGrid;
    SetCurDecl();
    // The computation listed the quarter's moves out in SLAllDecl's order: while the
    // movements held are those of that computation, just made or taken over, the moves tab
    // is filled from that list rather than by a walk over every loaded row.
    const TMovementsBasis& basis = st.MovementsBasis;
    const bool computed = st.SLAllDecl && basis.Rows == st.SLAllDecl.get() && basis.RowCount == st.SLAllDecl->Count() &&
                          basis.MovesOutRuns == basis.Runs && basis.Beg == st.CurDBeg && basis.End == st.CurDEnd;
    const std::vector<const TDecl_Obj*>& moveRows = basis.MovesOut;
    // The moves tab and the snapshot of the tab shown are made while the sales fill, unless
    // the sales are the tab shown.
    const bool salesShown = Tab() == fRashod;
    FillTabs([&] {
        FillMovesTab(computed ? &moveRows : nullptr);
        if (!salesShown) GridToStringMatrix(st, Current());
    });
    if (salesShown) GridToStringMatrix(st, Current());
    // The grids hold the stored rows only now: what was new or changed went with the
    // refill, and so do its counts; rows marked for deletion stay marked and greyed.
    countNew_ = 0;
    countEdit_ = 0;
    impl_->NoteShownComputation();
    FollowLock();
}

void TMoveEditor::SetCurDecl() {
    TProgramState& st = impl_->st;
    if (!st.SLCurDecl) return;
    // Filled in the tab list's order, which the next mark of a row sorts by key.
    st.SLCurDecl->SetSorted(false);
    st.SLCurDecl->Clear();
    if (TRowList* rows = impl_->Rows(Tab())) {
        st.SLCurDecl->Reserve(rows->Count());
        for (const auto& it : *rows) st.SLCurDecl->Add(it.Text, it.Object);
    }
}

void TMoveEditor::ShowDataGrid() {
    // The refill drops the tab's new and changed rows: they leave the counters with it.
    // Rows marked for deletion stay marked and greyed.
    if (Tab() != fMove) {
        const TextGrid& g = Current();
        const int last = g.ColCount() - 1;
        for (int r = g.FirstDataRow(); r <= g.LastDataRow(); ++r) {
            if (!g.RowEnabled(r)) continue;
            if (EmptyOrNull(g.Cell(last, r)))
                countNew_ = std::max(0, countNew_ - 1);
            else if (g.RowChanged(r))
                countEdit_ = std::max(0, countEdit_ - 1);
        }
    }
    impl_->indexValid = false;
    impl_->Hooks_CreateQueryGrid = Hooks.CreateQueryGrid;
    SetCurDecl();
    if (Tab() == fMove)
        FillMovesTab();
    else
        FillTab(Tab());
    GridToStringMatrix(impl_->st, Current());
}

void TMoveEditor::ChangeTab(int tab) {
    TProgramState& st = impl_->st;
    st.CurTypeForm = static_cast<TTypeForm>(std::clamp(tab, 0, 5));
    st.CurSG = &Current();
    SetCurDecl();
    if (Tab() != fMove)
        errCount_[static_cast<std::size_t>(Tab())] = CountDistinctNames(impl_->Errors(Tab()));
    GridToStringMatrix(st, Current());
}

void TMoveEditor::ChangeQuarter(int index) {
    TProgramState& st = impl_->st;
    if (st.SLDeclDel) st.SLDeclDel->Clear();
    std::string caption;
    if (index >= 0 && st.SLKvart && index < st.SLKvart->Count()) {
        caption = st.SLKvart->Strings(index);
        st.IndexKvart = index;
    }
    Current().SetFilterActive(false);
    // ShowDataAll recomputes the movements of the quarter right after.
    SetWorkingQuarter(st, impl_->clock, impl_->settings, caption, [](TDateTime, TDateTime) {});
    if (!caption.empty()) workDate_ = GetCurDate(st, impl_->clock, st.CurKvart);
    ShowDataAll();
    Current().SetFilterActive(true);
    countEdit_ = 0;
    countNew_ = 0;
    impl_->Nav(Hooks, true);
    if (!caption.empty()) st.Notice.Send(TChange::WorkingQuarter, this);
}

void TMoveEditor::FollowWorkingQuarter() {
    TProgramState& st = impl_->st;
    if (st.CurKvart >= 1 && st.CurKvart <= 4) workDate_ = GetCurDate(st, impl_->clock, st.CurKvart);
    ChangeQuarter(-1);
}

void TMoveEditor::ChangeKpp(const std::string& kpp) {
    impl_->st.SelKpp = kpp;
    impl_->settings.WriteOrgSetting("KPP", kpp);
}

const std::vector<std::string>& TMoveEditor::KppList() const {
    impl_->kpps.clear();
    if (impl_->st.SLKpp)
        for (int i = 0; i < impl_->st.SLKpp->Count(); ++i) impl_->kpps.push_back(impl_->st.SLKpp->Strings(i));
    return impl_->kpps;
}

std::vector<std::string> TMoveEditor::QuarterList() const {
    std::vector<std::string> out;
    if (impl_->st.SLKvart)
        for (int i = 0; i < impl_->st.SLKvart->Count(); ++i) out.push_back(impl_->st.SLKvart->Strings(i));
    return out;
}

int TMoveEditor::QuarterIndex() const {
    const int i = IndexOfWorkingQuarter(impl_->st);
    return i >= 0 ? i : impl_->st.IndexKvart;
}

bool TMoveEditor::ReadOnlyQuarter() const { return IndexOfWorkingQuarter(impl_->st) == 0; }

// --- editing -------------------------------------------------------------------------

bool TMoveEditor::IsMoveRow(int row) const {
    const TextGrid& g = GridC(Tab());
    const std::int64_t t = g.Object(g.ColCount() - 1, row);
    return t == 6 || t == 7;
}

bool TMoveEditor::CanEditCell(int col, int row) const {
    const TextGrid& g = GridC(Tab());
    if (ReadOnlyQuarter() || !g.IsDataRow(row) || !g.RowEnabled(row) || IsMoveRow(row)) return false;
    return In(EditableCols(Tab()), col);
}

TCellEditor TMoveEditor::EditorType(int col) const {
    switch (Tab()) {
    case fPrihod:
    case fVPost:
        if (col == 3) return ceKppList;
        if (col == 5) return ceDate;
        if (col == 6 || col == 7 || col == 9 || col == 14 || col == 15) return ceDigits;
        if (col == 11 || col == 12) return ceDecimal;
        return In(EditableCols(Tab()), col) ? cePlain : ceNone;
    case fRashod:
        if (col == 3) return ceKppList;
        if (col == 4) return ceDate;
        if (col == 5) return ceTime;
        if (col == 8 || col == 9) return ceDecimal;
        return In(EditableCols(Tab()), col) ? cePlain : ceNone;
    case fVPok:
    case fBrak:
        if (col == 1 || col == 2 || col == 12 || col == 13) return ceDigits;
        if (col == 3) return ceKppList;
        if (col == 5) return ceDate;
        if (col == 8 || col == 9) return ceDecimal;
        return In(EditableCols(Tab()), col) ? cePlain : ceNone;
    default:
        return ceNone;
    }
}

bool TMoveEditor::AcceptsText(int col, const std::string& text) const {
    switch (EditorType(col)) {
    case ceNone: return false;
    case ceDigits: return AllDigits(text);
    case ceDecimal: {
        long double v = 0;
        return TryStrToFloatAny(text, v);
    }
    case ceDate: return TryStrToDate(text).has_value();
    case ceTime: return ValidTime(text);
    case ceKppList: return impl_->st.SLKpp && impl_->st.SLKpp->IndexOf(text) >= 0;
    case cePlain: return true;
    }
    return false;
}

bool TMoveEditor::SetCellText(int col, int row, const std::string& text) {
    if (!CanEditCell(col, row) || !AcceptsText(col, text)) return false;
    TextGrid& g = Current();
    g.SetCell(col, row, text);
    CheckErrSG(Tab(), g, text, row, col);
    FollowLock();
    return true;
}

void TMoveEditor::CheckErrSG(int tab, TextGrid& g, const std::string& text, int row, int col) {
    TProgramState& st = impl_->st;
    const int layout = LayoutOfTab(tab);
    const TLayoutCols c = ColsOf(layout);
    const bool wasChanged = g.RowChanged(row);
    const bool isNew = IsNewGridRow(g, row);

    auto fillProduct = [&](const std::string& ean) {
        TProduction p;
        p.EAN13 = ean;
        GetRowProduction(st, impl_->ref, p);
        const bool found = p.Productname.str() != kProductNotFound;
        g.SetCell(c.Descr, row, p.ProductNameF.str());
        g.SetCell(c.ProdName, row, p.prod.pName.str());
        g.SetCell(c.ProdInn, row, p.prod.pInn.str());
        g.SetCell(c.ProdKpp, row, p.prod.pKpp.str());
        g.SetCell(1, row, std::to_string(FormOfProductCode(p.FNSCode.str())));
        g.SetCell(2, row, found ? p.FNSCode.str() : std::string("0"));
        // A mistyped code is an input error, not a product the reference books lack.
        const int state = !found && !CheckTypedEan13(ean) ? csInput : CheckProduct(p);
        MarkCells(g, {c.Ean, c.Descr}, state, row);
        MarkCells(g, {c.ProdName, c.ProdInn, c.ProdKpp}, CheckProducer(p.prod), row);
    };
    auto number = [&](int cc) {
        long double v = 0;
        return TryStrToFloatAny(g.Cell(cc, row), v) ? v : 0.0L;
    };

    if (col == 3) {
        MarkCells(g, {3}, CheckSelfKpp(st, text), row);
    } else if (layout == 0 && col == c.Num) {
        MarkCells(g, {4}, tab == fPrihod ? CheckDeclNumber(text) : csNone, row);
    } else if (col == c.Date) {
        const auto d = TryStrToDate(text);
        MarkCells(g, {c.Date}, d ? CheckDateInPeriod(st, *d) : csInput, row);
        if (layout == 1) g.SetCell(c.Time, row, FormatDateTime("hh:nn:ss", impl_->clock.Now()));
    } else if (layout == 0 && (col == c.SalInn || col == c.SalKpp)) {
        TSaler s;
        NullSaler(st, s);
        s.sInn = g.Cell(c.SalInn, row);
        s.sKpp = g.Cell(c.SalKpp, row);
        bool licence = false;
        FindSalerByInnKpp(st, impl_->ref, s, licence, true, false);
        g.SetCell(c.SalName, row, s.sName.str());
        MarkCells(g, {c.SalInn, c.SalKpp, c.SalName}, CheckSupplier(st, s), row);
    } else if (col == c.Ean) {
        fillProduct(text);
    } else if (col == c.Qty) {
        const long double qty = number(c.Qty);
        const long double cap =
            Empty(g.Cell(c.Ean, row)) ? 0 : CapacityOfDescription(g.Cell(c.Descr, row));
        g.SetCell(c.Qty, row, Fixed5(qty));
        g.SetCell(c.Dal, row, Fixed5(OkruglDataDecl(cap * 0.1L * qty)));
        MarkCells(g, {c.Qty, c.Dal}, CheckAmount(true, qty), row);
    } else if (col == c.Dal) {
        const long double dal = number(c.Dal);
        if (Empty(g.Cell(c.Ean, row))) {
            g.SetCell(c.Qty, row, Fixed5(0));
            g.SetCell(c.Dal, row, Fixed5(dal));
            MarkCells(g, {c.Qty, c.Dal}, CheckAmount(true, 0), row);
        } else {
            const long double cap = CapacityOfDescription(g.Cell(c.Descr, row));
            g.SetCell(c.Dal, row, Fixed5(dal));
            if (cap <= 0) {
                // No capacity to divide by: the quantity stays, the decalitres are an error.
                MarkCells(g, {c.Dal}, csInput, row);
            } else {
                const long double qty = OkruglDataDecl(dal * 10 / cap);
                g.SetCell(c.Qty, row, Fixed5(qty));
                MarkCells(g, {c.Qty, c.Dal}, CheckAmount(true, dal), row);
            }
        }
    }

    MarkChangedRow(st, row, g);
    CollectRowErrors(layout, impl_->Errors(tab), g, row, *st.SLOborotKpp);
    errCount_[static_cast<std::size_t>(std::clamp(tab, 0, 4))] = CountDistinctNames(impl_->Errors(tab));
    const bool nowChanged = g.RowChanged(row);
    if (!wasChanged && nowChanged) ++countEdit_;
    if (wasChanged && !nowChanged && !isNew) countEdit_ = std::max(0, countEdit_ - 1);
}

int TMoveEditor::AddRow() {
    TProgramState& st = impl_->st;
    const int tab = Tab();
    if (tab == fMove || ReadOnlyQuarter()) return -1;
    impl_->Nav(Hooks, false);
    TextGrid& g = Current();
    const int layout = LayoutOfTab(tab);
    const TLayoutCols c = ColsOf(layout);
    const bool first = g.DataRowCount() == 0;
    const int r = g.AddRow();
    g.SetCell(3, r, st.SelKpp.str());
    const TDateTime day = RowDateInQuarter(st, workDate_);
    g.SetCell(c.Date, r, DateToStr(day));
    g.SetRowColor(r, clChangedRow, g.RowFontColor(r));
    CheckErrSG(tab, g, g.Cell(c.Date, r), r, c.Date);
    MarkCells(g, {3}, CheckSelfKpp(st, g.Cell(3, r)), r);
    if (layout == 1) {
        g.SetCell(c.Time, r, FormatDateTime("hh:nn:ss", impl_->clock.Now()));
        MarkCells(g, {5, 6, 7, 8, 9, 10, 11, 12}, csInput, r);
    } else if (layout == 0) {
        MarkCells(g, {4, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16}, csInput, r);
    } else {
        MarkCells(g, {6, 7, 8, 9, 11, 12, 13}, csInput, r);
    }
    const TGridColumns cols = GridColumnsOfLayout(layout);
    SetupGridColumns(first ? gsmHeaderRow : gsmDataRows, g, cols.Sums, cols.Widths, cols.Hidden);
    ++countNew_;
    CollectRowErrors(layout, impl_->Errors(tab), g, r, *st.SLOborotKpp);
    errCount_[static_cast<std::size_t>(tab)] = CountDistinctNames(impl_->Errors(tab));
    return r;
}

int TMoveEditor::DuplicateRow(int row) {
    const int tab = Tab();
    TextGrid& g = Current();
    if (tab == fMove || ReadOnlyQuarter() || !g.IsDataRow(row)) return -1;
    impl_->Nav(Hooks, false);
    const int r = row + 1;
    g.InsertRows(r, 1);
    ShiftErrorRows(impl_->Errors(tab), r, 1);
    const int last = g.ColCount() - 1;
    for (int col = g.FixedCols(); col < last; ++col) {
        if (g.IsHiddenColumn(col)) continue;
        g.SetCell(col, r, g.Cell(col, row));
        g.SetObject(col, r, g.Object(col, row));
        g.SetCellColor(col, r, g.CellColor(col, row), g.CellFontColor(col, row));
    }
    g.SetCell(last, r, "");
    g.SetRowChanged(r, true);
    g.SetRowColor(r, clChangedRow, g.RowFontColor(row));
    ++countNew_;
    MarkChangedRow(impl_->st, r, g);
    CollectRowErrors(LayoutOfTab(tab), impl_->Errors(tab), g, r, *impl_->st.SLOborotKpp);
    errCount_[static_cast<std::size_t>(tab)] = CountDistinctNames(impl_->Errors(tab));
    return r;
}

bool TMoveEditor::MarkDeleted(int row) {
    TProgramState& st = impl_->st;
    TextGrid& g = Current();
    const int last = g.ColCount() - 1;
    const std::string key = g.Cell(last, row);
    if (const TDeclaration* d = impl_->Stored(key))
        if (!Empty(d->Ost->PK.str())) st.SLDeclDel->Add(d->Ost->PK.str() + "o");
    if (g.RowChanged(row)) countEdit_ = std::max(0, countEdit_ - 1);
    if (EmptyOrNull(key)) {
        countNew_ = std::max(0, countNew_ - 1);
        return false;
    }
    st.SLDeclDel->Add(key);
    return true;
}

int TMoveEditor::DeleteRow(int row) {
    const int tab = Tab();
    TextGrid& g = Current();
    if (tab == fMove || ReadOnlyQuarter() || !g.IsDataRow(row) || !g.RowEnabled(row) || IsMoveRow(row)) return row;
    impl_->Nav(Hooks, false);
    TStringList& errors = impl_->Errors(tab);
    const bool stored = MarkDeleted(row);
    RemoveErrorRow(errors, row);
    int next = row;
    if (stored) {
        g.SetRowEnabled(row, false);
        next = row + 1;
    } else {
        g.RemoveRows(row, 1);
        ShiftErrorRows(errors, row + 1, -1);
    }
    if (next > g.LastDataRow()) next = g.LastDataRow();
    if (tab != fMove) errCount_[static_cast<std::size_t>(tab)] = CountDistinctNames(errors);
    // Deleting the only unsaved row leaves nothing to save.
    FollowLock();
    return next;
}

void TMoveEditor::DeleteAllRows() {
    const int tab = Tab();
    TextGrid& g = Current();
    if (tab == fMove || ReadOnlyQuarter()) return;
    impl_->Nav(Hooks, false);
    ProgressScope scope(impl_->bar, kDeletingAll);
    g.BeginUpdate();
    for (int r = g.FirstDataRow(); r <= g.LastDataRow(); ++r) {
        if (!g.RowEnabled(r) || IsMoveRow(r)) continue;
        MarkDeleted(r);
        g.SetRowEnabled(r, false);
    }
    g.EndUpdate();
    impl_->Errors(tab).Clear();
    errCount_[static_cast<std::size_t>(tab)] = 0;
    FollowLock();
}

void TMoveEditor::UndoOne(int row) {
    TProgramState& st = impl_->st;
    TextGrid& g = Current();
    if (!g.IsDataRow(row) || g.RowEnabled(row)) return;
    const std::string key = g.Cell(g.ColCount() - 1, row);
    if (EmptyOrNull(key)) {
        ++countNew_;
    } else {
        RemoveText(*st.SLDeclDel, key);
        if (const TDeclaration* d = impl_->Stored(key))
            if (!Empty(d->Ost->PK.str())) RemoveText(*st.SLDeclDel, d->Ost->PK.str() + "o");
    }
    if (g.RowChanged(row)) ++countEdit_;
    g.SetRowEnabled(row, true);
    if (Tab() != fMove) CollectRowErrors(LayoutOfTab(Tab()), impl_->Errors(Tab()), g, row, *st.SLOborotKpp);
}

void TMoveEditor::UndoDelete(int row) {
    UndoOne(row);
    if (Tab() != fMove) errCount_[static_cast<std::size_t>(Tab())] = CountDistinctNames(impl_->Errors(Tab()));
    FollowLock();
}

void TMoveEditor::UndoDeleteAll() {
    TextGrid& g = Current();
    ProgressScope scope(impl_->bar, kUndoingAll);
    g.BeginUpdate();
    for (int r = g.FirstDataRow(); r <= g.LastDataRow(); ++r) UndoOne(r);
    g.EndUpdate();
    if (Tab() != fMove) errCount_[static_cast<std::size_t>(Tab())] = CountDistinctNames(impl_->Errors(Tab()));
    impl_->Nav(Hooks, true);
}

bool TMoveEditor::Paste(int col, int row, const std::string& text) {
    if (Empty(text) || col < 1) return false;
    return SetCellText(col, row, text);
}

std::string TMoveEditor::CopyCell(int col, int row) const { return GetCurrentCell(GridC(Tab()), col, row); }

bool TMoveEditor::FindError(bool forward, int fromRow, int& col, int& row) const {
    const TextGrid& g = GridC(Tab());
    const int from = g.DisplRowIndex(fromRow);
    const int firstD = g.FixedRows(), lastD = g.DisplayRowCount() - g.FooterRows() - 1;
    if (lastD < firstD) return false;
    int d = from < 0 ? (forward ? firstD : lastD) : from;
    if (forward)
        d = d >= lastD ? lastD : d + 1;
    else
        d = d <= firstD ? firstD : d - 1;
    const std::vector<int> visible = g.VisibleColumns();
    auto marked = [&](int r) {
        for (int c : visible) {
            if (c < g.FixedCols()) continue;
            const std::int64_t s = g.Object(c, r);
            if (s == csInput || s == csMissing || s == csLicense || s == csNegative) {
                col = c;
                row = r;
                return true;
            }
        }
        return false;
    };
    for (; forward ? d <= lastD : d >= firstD; d += forward ? 1 : -1)
        if (marked(g.RealRowIndex(d))) return true;
    return false;
}

void TMoveEditor::SelectFilter(int col, const std::string& entry) {
    TextGrid& g = Current();
    if (entry == TextGrid::kClearFilter)
        g.ClearFilter(col);
    else if (entry == kFilterMinus)
        g.SetFilter(col, "<0");
    else
        g.SetFilter(col, entry);
    g.ApplyFilter();
}

bool TMoveEditor::CanMoveRowToDivision(int row) const {
    const int tab = Tab();
    const TextGrid& g = GridC(tab);
    if (tab == fMove || ReadOnlyQuarter() || !g.IsDataRow(row) || !g.RowEnabled(row) || IsMoveRow(row)) return false;
    if (IsNewGridRow(g, row) || EmptyOrNull(g.Cell(g.ColCount() - 1, row))) return false;
    return impl_->st.SLKpp && impl_->st.SLKpp->Count() >= 2;
}

void TMoveEditor::FollowLock() { impl_->Nav(Hooks, !HasUnsavedWork()); }

bool TMoveEditor::HasUnsavedWork() const {
    if (countNew_ > 0 || countEdit_ > 0 || CountDeleted() > 0) return true;
    for (int tab = fPrihod; tab <= fBrak; ++tab)
        if (RegisterGridModified(GridC(tab))) return true;
    return false;
}

bool TMoveEditor::MoveRowToDivision(int row, const std::string& kpp) {
    TProgramState& st = impl_->st;
    TextGrid& g = Current();
    if (!CanMoveRowToDivision(row)) return false;
    // The move reloads every tab from memory: what is not stored yet is stored first. The
    // save stores the tab shown; edits left on another tab would be lost.
    for (int tab = fPrihod; tab <= fBrak; ++tab)
        if (tab != Tab() && RegisterGridModified(GridC(tab))) {
            impl_->msg.ShowMsg("Перед заменой КПП сохраните изменения на других вкладках", mkError);
            return false;
        }
    const bool saved = HasUnsavedWork();
    if (saved) {
        if (impl_->msg.ShowMsg("Перед заменой КПП изменения будут сохранены.\n\rПродолжить?", mkConfirm) != 1)
            return false;
        if (!WriteChanges().Ok) return false;
    }
    TDeclaration rec;
    NullDecl(st, rec);
    GridRowToRecord(st, &impl_->ref, Tab(), rec, g, row, impl_->Stored(g.Cell(g.ColCount() - 1, row)));
    std::string error;
    const bool moved = MoveRowToKpp(st, rec, kpp, impl_->main, &error);
    if (moved || saved) {
        g.SetFilterActive(false);
        ReloadAfterSave();
        Current().SetFilterActive(true);
    }
    if (!moved) {
        impl_->msg.ShowMsg("Не удалось заменить КПП строки.\n\r" + error, mkError);
        return false;
    }
    impl_->msg.ShowMsg("КПП заменено успешно", mkInfo);
    return true;
}

bool TMoveEditor::AddMoves(const TextGrid& dialogGrid, const std::string& source, const std::string& recipient,
                           std::string* error) {
    std::string e;
    if (!AddMoveRows(impl_->st, impl_->main, dialogGrid, recipient, source, workDate_, &e)) {
        if (error) *error = e;
        return false;
    }
    ShowDataAll();
    impl_->st.Notice.Send(TChange::RegisterRows, this);
    return true;
}

int TMoveEditor::AddFromBalance(int row, const TMove& balance) {
    TextGrid& g = Current();
    if (Tab() != fRashod || ReadOnlyQuarter()) return -1;
    int r = row;
    if (!g.IsDataRow(r) || !Empty(g.Cell(6, r)) || !CanEditCell(6, r)) r = AddRow();
    if (r < 0) return -1;
    g.SetCell(3, r, balance.SelfKpp.str());
    CheckErrSG(fRashod, g, g.Cell(3, r), r, 3);
    g.SetCell(6, r, balance.product->EAN13.str());
    CheckErrSG(fRashod, g, g.Cell(6, r), r, 6);
    g.SetCell(8, r, Fixed5(balance.dv.ost1));
    CheckErrSG(fRashod, g, g.Cell(8, r), r, 8);
    impl_->Nav(Hooks, false);
    return r;
}

std::vector<TMove> TMoveEditor::CurrentMovements() {
    TProgramState& st = impl_->st;
    TextGrid& g = Grid(fRashod);
    const int last = g.ColCount() - 1;
    std::unordered_set<std::string> deleted, shown;
    if (st.SLDeclDel)
        for (int i = 0; i < st.SLDeclDel->Count(); ++i) deleted.insert(st.SLDeclDel->Strings(i));
    for (int r = g.FirstDataRow(); r <= g.LastDataRow(); ++r)
        if (!IsNewGridRow(g, r)) shown.insert(g.Cell(last, r));
    // The loaded rows are viewed, not copied: the computation only reorders the list.
    TRowList rows;
    std::vector<std::unique_ptr<TDecl_Obj>> typed;
    if (st.SLAllDecl)
        for (const auto& it : *st.SLAllDecl) {
            if (!it.Object) continue;
            const std::string key = it.Object->Data.pk.str();
            if (deleted.count(key) || shown.count(key)) continue;
            rows.Add(key, it.Object);
        }
    for (int r = g.FirstDataRow(); r <= g.LastDataRow(); ++r) {
        const std::string& key = g.Cell(last, r);
        if (!g.RowEnabled(r) || (!IsNewGridRow(g, r) && deleted.count(key))) continue;
        TDeclaration rec;
        NullDecl(st, rec);
        rec.TypeDecl = 2;
        GridRowToRecord(st, &impl_->ref, fRashod, rec, g, r, impl_->Stored(key));
        rec.TypeDecl = 2;
        if (Empty(rec.product->EAN13.str())) continue;
        typed.push_back(std::make_unique<TDecl_Obj>(TDecl_Obj{rec}));
        rows.Add(key, typed.back().get());
    }
    TMoveList moves(true);
    BuildMovesPerKpp(moves, rows, st.CurDBeg, st.CurDEnd);
    std::vector<TMove> out;
    out.reserve(static_cast<std::size_t>(moves.Count()));
    for (const auto& it : moves)
        if (it.Object) out.push_back(*it.Object);
    return out;
}

int TMoveEditor::AddExpenseRows(const std::vector<TExpenseLine>& lines) {
    if (Tab() != fRashod || ReadOnlyQuarter()) return 0;
    int n = 0;
    for (const TExpenseLine& line : lines) {
        TMove m = line.Balance;
        m.dv.ost1 = line.Sold;
        if (AddFromBalance(-1, m) >= 0) ++n;
    }
    return n;
}

int TMoveEditor::AppendImportedRows(const TRowList& rows) {
    TProgramState& st = impl_->st;
    const int tab = Tab();
    if ((tab != fPrihod && tab != fVPost) || ReadOnlyQuarter() || rows.Empty()) return 0;
    impl_->Nav(Hooks, false);
    TextGrid& g = Current();
    TStringList& errors = impl_->Errors(tab);
    TGridFillContext ctx(st, nullptr, nullptr);
    if (impl_->Hooks_CreateQueryGrid) ctx.CreateQueryGrid = impl_->Hooks_CreateQueryGrid;
    // The rows go after every row the error list names: none of them has entries yet.
    ctx.FreshRows = true;
    const int n = rows.Count();
    const int first = g.LastDataRow() + 1;
    g.BeginUpdate();
    g.InsertRows(first, n);
    // One set of cells for every row. Neither the divisions nor the rows' records (shared
    // by the rows of one product, producer or supplier) change while the rows go in: each
    // division is checked once, and each record's texts are stored once.
    TRowCells cells;
    cells.KeepKppChecks = true;
    // The rows' texts are measured for the column widths as they are written: only the
    // rows before them are read again for that.
    std::vector<int> widest;
    struct SharedTexts {
        TextGrid& grid;
        explicit SharedTexts(TextGrid& gr) : grid(gr) { grid.BeginSharedTexts(); }
        ~SharedTexts() { grid.EndSharedTexts(); }
    };
    {
        const SharedTexts sharing(g);
        // The bar (and the events it lets through) only when its percentage moves: a step
        // per row would hand the event loop fifty thousand turns for a hundred visible changes.
        int shown = -1;
        for (int i = 0; i < n; ++i) {
            const TDecl_Obj* o = rows.Objects(i);
            TDeclaration row;
            if (o)
                row = o->Data;
            else
                NullDecl(st, row);
            const int r = first + i;
            FillRegisterRow(ctx, errors, row, g, r, cells, &widest);
            g.SetRowChanged(r, true);
            MarkChangedRow(st, r, g);
            ++countNew_;
            if (impl_->bar) {
                const int percent = static_cast<int>(100LL * (i + 1) / n);
                if (percent != shown) {
                    shown = percent;
                    StepProgress(*impl_->bar, i + 1, n);
                }
            }
        }
    }
    const TGridColumns cols = GridColumnsOfLayout(LayoutOfTab(tab));
    SetupGridColumns(g, first, std::move(widest), cols.Sums, cols.Widths, cols.Hidden);
    g.EndUpdate();
    errCount_[static_cast<std::size_t>(tab)] = CountDistinctNames(errors);
    if (impl_->bar) impl_->bar->SetPosition(0);
    return n;
}

void TMoveEditor::RowsImported(int tab, int added) {
    if (tab < 0 || tab >= fMove) return;
    if (added > 0) {
        countNew_ += added;
        impl_->Nav(Hooks, false);
    }
    for (int t = 0; t < fMove; ++t)
        errCount_[static_cast<std::size_t>(t)] = CountDistinctNames(impl_->Errors(t));
}

// --- save ----------------------------------------------------------------------------

bool TMoveEditor::Modified() const { return RegisterGridModified(GridC(Tab())); }

TSaveResult TMoveEditor::Save() {
    TSaveResult result = WriteChanges();
    if (!result.Ok) return result;
    if (ViewAfterSave()) {
        // The notice tells of what the computation of the view already holds.
        const bool current = impl_->ShownComputationCurrent();
        impl_->st.Notice.Send(TChange::RegisterRows, this);
        if (current) impl_->NoteShownComputation();
    } else {
        ReloadAfterSave();
    }
    return result;
}

void TMoveEditor::ReloadAfterSave() {
    TProgramState& st = impl_->st;
    const int tab = Tab();
    ChangeQuarter(-1);

    // Rows that could not be stored yet come back at the end of the grid, marked new.
    TextGrid& ng = Current();
    const int last = ng.ColCount() - 1;
    for (const TKeptRow& k : kept_->Rows) {
        const int r = ng.AddRow();
        for (int c = 1; c < ng.ColCount() && c < static_cast<int>(k.Text.size()); ++c) {
            ng.SetCell(c, r, k.Text[static_cast<std::size_t>(c)]);
            const std::int64_t s = k.State[static_cast<std::size_t>(c)];
            if (IsMarked(static_cast<int>(s)))
                MarkCells(ng, {c}, static_cast<int>(s), r);
            else
                ng.SetObject(c, r, s);
        }
        ng.SetCell(last, r, "");
        ng.SetRowColor(r, clChangedRow, ng.RowFontColor(r));
        for (int c = 1; c < last; ++c)
            if (!IsMarked(static_cast<int>(ng.Object(c, r)))) ng.SetCellColor(c, r, clChangedRow, clNone);
        CollectRowErrors(LayoutOfTab(tab), impl_->Errors(tab), ng, r, *st.SLOborotKpp);
    }
    if (!kept_->Rows.empty()) {
        errCount_[static_cast<std::size_t>(tab)] = CountDistinctNames(impl_->Errors(tab));
        countNew_ = static_cast<int>(kept_->Rows.size());
        impl_->Nav(Hooks, false);
    }
    kept_->Rows.clear();
    // Whatever reaches this point was written: the other screens follow.
    st.Notice.Send(TChange::RegisterRows, this);
}

namespace {

// The error list without the entries of `rows`, in one pass.
void RemoveErrorRows(TStringList& list, const std::unordered_set<int>& rows) {
    if (rows.empty() || list.Empty()) return;
    std::vector<std::uint32_t> keep;
    keep.reserve(static_cast<std::size_t>(list.Count()));
    for (int i = 0; i < list.Count(); ++i) {
        const std::string& t = list.Strings(i);
        int r = 0;
        const auto eq = t.find('=');
        const auto [end, ec] = std::from_chars(t.data(), t.data() + (eq == std::string::npos ? t.size() : eq), r);
        const bool named = ec == std::errc() && eq != std::string::npos && end == t.data() + eq;
        if (!named || !rows.count(r)) keep.push_back(static_cast<std::uint32_t>(i));
    }
    if (keep.size() == static_cast<std::size_t>(list.Count())) return;
    list.Permute(keep);
}

} // namespace

bool TMoveEditor::ViewAfterSave() {
    // The view after a save of a few structural changes follows the memory in place: the
    // rows written are filled again from their records, the rows deleted leave, the rows
    // inserted go to the place of their new key, and the sales whose balance went below
    // zero or back are marked again; the grids are as the reload of the quarter makes them.
    // Anything else reloads.
    constexpr std::size_t kFewRows = 32;
    TProgramState& st = impl_->st;
    Impl::TSaved saved = std::move(impl_->saved);
    impl_->saved = {};
    const int tab = Tab();
    if (!saved.Valid || saved.Tab != tab || tab == fMove || !kept_->Rows.empty() || !st.SLOborotKpp || !st.SLAllDecl)
        return false;
    TextGrid& g = Current();
    const int last = g.ColCount() - 1;
    std::vector<int> updated, inserted, removed;
    std::vector<TDeclaration*> insertedItems;
    for (const Impl::TSavedRow& r : saved.Rows) {
        if (!r.Item || !g.IsDataRow(r.GridRow)) return false;
        (r.Insert ? inserted : updated).push_back(r.GridRow);
        if (r.Insert) insertedItems.push_back(r.Item);
    }
    std::unordered_set<std::string> deletedKeys;
    for (const std::string& k : saved.Deleted)
        if (k.empty() || k.back() != 'o') deletedKeys.insert(k);
    if (inserted.size() > kFewRows || deletedKeys.size() > kFewRows) return false;
    // Every row whose key was deleted is a row of this grid, every other row is stored: the
    // save wrote or kept each new row it did not pass by.
    if (saved.NewRowPassed) return false;
    if (!deletedKeys.empty())
        for (int r = g.FirstDataRow(); r <= g.LastDataRow(); ++r)
            if (deletedKeys.count(g.Cell(last, r))) removed.push_back(r);
    if (removed.size() != deletedKeys.size()) return false;

    // The views hear of the grids once, when all is done: each reset has a view measure its
    // columns again.
    TextGrid& sales = Grid(fRashod);
    struct Updating {
        std::vector<TextGrid*> grids;
        ~Updating() {
            for (TextGrid* u : grids) u->EndUpdate();
        }
    } updating{{&g}};
    if (&sales != &g) updating.grids.push_back(&sales);
    for (TextGrid* u : updating.grids) u->BeginUpdate();
    g.SetFilterActive(false);
    // Stored rows rewritten alone, over the rows the view was computed from: only the
    // movements of their divisions and products can change.
    const bool rowsAlone = inserted.empty() && saved.Deleted.empty() && impl_->ShownComputationCurrent();
    // The closing balances below zero before, by the movements' keys: of the movements
    // the computation of the rows alone noted, or of every movement.
    std::unordered_map<std::string, bool> negativeBefore;
    std::vector<TNotedMove> noted;
    const bool rowsOnly = rowsAlone && RecomputeMovementsOfRows(st, st.CurDBeg, st.CurDEnd, saved.Before, &noted);
    if (rowsOnly) {
        negativeBefore.reserve(noted.size());
        for (const TNotedMove& n : noted) negativeBefore.emplace(st.SLOborotKpp->Strings(n.At), n.Negative);
    } else {
        negativeBefore.reserve(static_cast<std::size_t>(st.SLOborotKpp->Count()));
        for (const auto& it : *st.SLOborotKpp)
            if (it.Object) negativeBefore.emplace(it.Text, it.Object->dv.ost1 < 0);
        RecomputeMovements(st, st.CurDBeg, st.CurDEnd);
    }
    impl_->indexValid = false;
    // The tab lists in key order, as the fills of the reload leave them.
    for (int t = fPrihod; t <= fBrak; ++t)
        if (TRowList* rows = impl_->Rows(t)) SortSLCol(skPk, *rows);

    TGridFillContext ctx(st, nullptr, nullptr);
    if (impl_->Hooks_CreateQueryGrid) ctx.CreateQueryGrid = impl_->Hooks_CreateQueryGrid;
    ctx.FreshRows = true;  // each row's entries are taken out of the list before it is filled
    auto fillRow = [&](int t, TextGrid& grid, TDeclaration& d, int r) {
        TStringList& errors = impl_->Errors(t);
        switch (LayoutOfTab(t)) {
        case 1: FillRegisterRowSale(ctx, errors, *st.SLOborotKpp, d, r, grid); break;
        case 3: FillRegisterRowOther(ctx, errors, d, grid, r); break;
        default: FillRegisterRow(ctx, errors, d, grid, r); break;
        }
        if (d.TypeDecl == 6 || d.TypeDecl == 7) grid.SetObject(grid.ColCount() - 1, r, d.TypeDecl);
    };
    TStringList& errors = impl_->Errors(tab);
    g.BeginUpdate();
    {
        std::unordered_set<int> rows(updated.begin(), updated.end());
        rows.insert(inserted.begin(), inserted.end());
        rows.insert(removed.begin(), removed.end());
        RemoveErrorRows(errors, rows);
    }
    // Deleted and inserted rows leave their places, from the last up.
    std::vector<int> leaving = removed;
    leaving.insert(leaving.end(), inserted.begin(), inserted.end());
    std::sort(leaving.begin(), leaving.end(), std::greater<int>());
    for (int r : leaving) {
        g.RemoveRows(r, 1);
        ShiftErrorRows(errors, r + 1, -1);
        for (int& u : updated)
            if (u > r) --u;
    }
    // The written rows from their records, in place.
    std::vector<TDeclaration*> updatedItems;
    for (const Impl::TSavedRow& r : saved.Rows)
        if (!r.Insert) updatedItems.push_back(r.Item);
    for (std::size_t i = 0; i < updated.size(); ++i) fillRow(tab, g, *updatedItems[i], updated[i]);
    // The inserted rows at the place of their keys among the stored rows.
    for (TDeclaration* d : insertedItems) {
        const std::string key = d->pk.str();
        int lo = g.FirstDataRow(), hi = g.LastDataRow() + 1;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (text::CompareText(g.Cell(last, mid), key) <= 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        g.InsertRows(lo, 1);
        ShiftErrorRows(errors, lo, 1);
        fillRow(tab, g, *d, lo);
    }
    g.EndUpdate();

    // The sales of a division and product whose closing balance crossed zero.
    std::unordered_set<std::string> crossed;
    auto crossing = [&](const TMoveList::Item& it) {
        const auto b = negativeBefore.find(it.Text);
        const bool now = it.Object->dv.ost1 < 0;
        if (b == negativeBefore.end() ? now : b->second != now) crossed.insert(it.Text);
        if (b != negativeBefore.end()) negativeBefore.erase(b);
    };
    if (rowsOnly) {
        for (const TNotedMove& n : noted) crossing((*st.SLOborotKpp)[n.At]);
    } else {
        for (const auto& it : *st.SLOborotKpp)
            if (it.Object) crossing(it);
    }
    for (const auto& [key, negative] : negativeBefore)
        if (negative) crossed.insert(key);
    bool salesTouched = tab == fRashod;
    // The rows of the shown grid filled again; the others hold what they held.
    std::vector<int> refilled = updated;
    if (!crossed.empty()) {
        std::vector<int> rows;
        std::string key;
        for (int r = sales.FirstDataRow(); r <= sales.LastDataRow(); ++r) {
            key.assign(sales.TextView(3, r));
            key.append(sales.TextView(6, r));
            if (crossed.count(key)) rows.push_back(r);
        }
        if (!rows.empty()) {
            salesTouched = true;
            RemoveErrorRows(impl_->Errors(fRashod), std::unordered_set<int>(rows.begin(), rows.end()));
            if (&sales == &g) refilled.insert(refilled.end(), rows.begin(), rows.end());
            sales.BeginUpdate();
            for (int r : rows) {
                TDeclaration* d = const_cast<TDeclaration*>(impl_->StoredOnTab(fRashod, sales.Cell(sales.ColCount() - 1, r)));
                if (d) fillRow(fRashod, sales, *d, r);
            }
            sales.EndUpdate();
        }
    }
    auto setUp = [&](int t) {
        TextGrid& grid = Grid(t);
        const TGridColumns cols = GridColumnsOfLayout(LayoutOfTab(t));
        SetupGridColumns(gsmDataRows, grid, cols.Sums, cols.Widths, cols.Hidden);
        errCount_[static_cast<std::size_t>(t)] = CountDistinctNames(impl_->Errors(t));
    };
    setUp(tab);
    if (salesTouched && tab != fRashod) setUp(fRashod);
    // A deletion put the loaded rows in key order, which the moves tab follows.
    if (!removed.empty()) FillMovesTab();
    SetCurDecl();
    // Stored rows rewritten alone, over the view's own computation, change no other row's
    // texts: the snapshot the edits are compared with changes in those rows only.
    if (!rowsOnly || !g.SnapshotRows(st.MasGridOld, std::move(refilled))) GridToStringMatrix(st, g);
    g.SetFilterActive(true);
    countEdit_ = 0;
    countNew_ = 0;
    impl_->NoteShownComputation();
    impl_->Nav(Hooks, true);
    return true;
}

TSaveResult TMoveEditor::WriteChanges() {
    TProgramState& st = impl_->st;
    TSaveResult result;
    kept_->Rows.clear();
    impl_->saved = {};
    if (ReadOnlyQuarter()) return result;
    const int tab = Tab();
    TextGrid& g = Current();
    const int last = g.ColCount() - 1;
    const int type = tab + 1;
    const int total = st.SLDeclDel->Count() + countNew_ + countEdit_;

    struct TWrite {
        int GridRow;
        bool Insert;
        TDeclaration Row;
        TOstWrite Ost;
        const TDeclaration* Stored = nullptr;
    };
    std::vector<TWrite> writes;
    std::vector<TKeptRow> kept;
    std::vector<std::string> deleted;
    bool newRowPassed = false;  // a new row that is not written: disabled, or a move

    if (Hooks.EnableMainWindow) Hooks.EnableMainWindow(false);
    {
        ProgressScope scope(impl_->bar, kSaving);
        if (impl_->bar) impl_->bar->SetRange(0, std::max(total, 0));
        // The bar moves with the rows written, and is shown anew only when what it shows,
        // its percentage, changes, and then at most some thirty times a second: each new
        // position repaints it, and a save of many rows would otherwise repaint it a hundred
        // times in a fraction of a second.
        const int start = impl_->bar ? impl_->bar->Position() : 0;
        int done = 0, percent = -1;
        bool painted = false;
        std::chrono::steady_clock::time_point paintedAt;
        auto advance = [&] {
            ++done;
            if (!impl_->bar) return;
            const int now = total > 0 ? static_cast<int>(100LL * done / total) : 100;
            if (now == percent) return;
            percent = now;
            const auto at = std::chrono::steady_clock::now();
            if (painted && at - paintedAt < kProgressRepaintGap) return;
            painted = true;
            paintedAt = at;
            impl_->bar->SetPosition(start + done);
        };
        // Without a filter that hides a row every row is shown already: the grid's view is
        // not reset for nothing.
        const bool filter = g.FilterActive() && (g.HasFilters() || g.DisplayRowCount() != g.RowCount());
        if (filter) g.SetFilterActive(false);
        int current = -1;
        try {
            db::Transaction tx(impl_->main);
            TRegisterWriter w(impl_->main);
            DeleteMarkedRowsTable(w, *st.SLDeclDel);
            for (int i = 0; i < st.SLDeclDel->Count(); ++i) deleted.push_back(st.SLDeclDel->Strings(i));
            if (tab != fMove)
                for (int r = g.FirstDataRow(); r <= g.LastDataRow(); ++r) {
                    if (!g.RowEnabled(r) || IsMoveRow(r)) {
                        newRowPassed = newRowPassed || IsNewGridRow(g, r);
                        continue;
                    }
                    const bool isNew = IsNewGridRow(g, r);
                    if (!isNew && !g.RowChanged(r)) continue;
                    current = r;
                    TWrite wr{r, isNew, {}, {}, nullptr};
                    NullDecl(st, wr.Row);
                    wr.Row.TypeDecl = type;
                    const TDeclaration* stored = isNew ? nullptr : impl_->StoredOnTab(tab, g.Cell(last, r));
                    GridRowToRecord(st, &impl_->ref, tab, wr.Row, g, r, stored);
                    if (isNew) {
                        if (Empty(wr.Row.product->EAN13.str()) || Empty(wr.Row.SelfKpp.str())) {
                            // Not savable yet: kept in the grid for the user to finish.
                            TKeptRow k;
                            for (int c = 0; c < g.ColCount(); ++c) {
                                k.Text.push_back(g.Cell(c, r));
                                k.State.push_back(g.Object(c, r));
                            }
                            kept.push_back(std::move(k));
                            continue;
                        }
                        w.Insert(wr.Row, true);
                    } else if (!(stored ? w.Update(wr.Row, true, *stored) : w.Update(wr.Row, true))) {
                        throw db::DbError("строка с ключом " + wr.Row.pk.str() + " не найдена в базе");
                    }
                    wr.Ost = SaveOstOldAczTable(st, w, wr.Row);
                    wr.Stored = stored;
                    writes.push_back(std::move(wr));
                    advance();
                }
            if (impl_->bar && done > 0 && impl_->bar->Position() != start + done) impl_->bar->SetPosition(start + done);
            current = -1;
            tx.Commit();
        } catch (const std::exception& e) {
            result.Ok = false;
            result.FailedRow = current;
            result.Error = e.what();
        }
        if (filter) g.SetFilterActive(true);
    }
    if (Hooks.EnableMainWindow) Hooks.EnableMainWindow(true);

    if (!result.Ok) {
        // Nothing was stored: the grid, its marks and memory stay as they were.
        std::string where;
        if (result.FailedRow >= 0) {
            const int shown = g.DisplRowIndex(result.FailedRow);
            where = "Строка " + std::to_string(shown >= 0 ? shown : result.FailedRow) + ": ";
        }
        impl_->msg.ShowMsg("Ошибка сохранения данных. Изменения не сохранены.\n\r" + where + result.Error, mkError);
        return result;
    }

    // Memory follows the committed table.
    RemoveDeletedRowsFromMemory(st, deleted);
    st.SLDeclDel->Clear();
    impl_->indexValid = false;
    TOstPkIndex ostIndex;
    Impl::TSaved& saved = impl_->saved;
    saved.Valid = true;
    saved.Tab = tab;
    saved.Deleted = deleted;
    saved.NewRowPassed = newRowPassed;
    saved.Rows.reserve(writes.size());
    saved.Before.reserve(writes.size());
    for (TWrite& wr : writes) {
        TDeclaration* item = nullptr;
        if (wr.Insert) {
            AddRowToMemory(st, wr.Row);
            const int at = st.SLAllDecl->Sorted() ? st.SLAllDecl->IndexOf(wr.Row.pk.str()) : st.SLAllDecl->Count() - 1;
            if (at >= 0) item = &st.SLAllDecl->Objects(at)->Data;
        } else if (wr.Stored) {
            // The tab lists share SLAllDecl's records: one copy updates them all. A
            // deleted row is never written, so its record is still there.
            item = const_cast<TDeclaration*>(wr.Stored);
            saved.Before.push_back(TRowBefore{item, *item});
            *item = wr.Row;
        }
        ApplyOstOldAcz(st, wr.Ost, wr.Row, item, ostIndex);
        saved.Rows.push_back({wr.GridRow, wr.Insert, item});
    }
    impl_->indexValid = false;

    kept_->Rows = std::move(kept);
    return result;
}

// --- what the screen shows -------------------------------------------------------------

TToolbarState TMoveEditor::ToolbarState() const {
    TToolbarState s;
    s.Enabled.fill(true);
    const int tab = Tab();
    const bool errs = tab <= fBrak && errCount_[static_cast<std::size_t>(tab)] > 0;
    auto off = [&](std::initializer_list<TToolButton> bs) {
        for (TToolButton b : bs) s.Enabled[b] = false;
    };
    switch (tab) {
    case fPrihod:
        s.Enabled[tbFirstErr] = s.Enabled[tbLastErr] = errs;
        break;
    case fRashod:
        off({tbDupR, tbPast});
        s.Enabled[tbFirstErr] = s.Enabled[tbLastErr] = errs;
        break;
    case fVPok:
    case fBrak:
        off({tbImport, tbDupR});
        break;
    case fMove:
        off({tbImport, tbReplace, tbDupR, tbPast, tbFirstErr, tbLastErr});
        break;
    default:
        break;
    }
    s.MiscVisible = tab == fRashod;
    if (ReadOnlyQuarter()) {
        off({tbSave, tbImport, tbReplace, tbPast, tbAddR, tbDelR, tbDelAll, tbDupR, tbFirstErr, tbLastErr, tbAutoRash,
             tbOst});
        const bool rows = GridC(tab).DataRowCount() > 0;
        s.Enabled[tbCopy] = s.Enabled[tbFind] = s.Enabled[tbExport] = rows;
    }
    // The find/replace, automatic expense, percent of balance and import hooks are
    // filled by their own screens; until then the screen keeps them disabled.
    return s;
}

TMenuState TMoveEditor::MenuState(int col) const {
    TMenuState m;
    const int tab = Tab();
    m.FromBalances = tab == fRashod;
    m.FromReference = tab != fRashod && tab != fMove;
    if (tab == fPrihod || tab == fVPost) {
        if (col >= 6 && col <= 8)
            m.ReferencePage = 0;
        else if (col == 9 || col == 10)
            m.ReferencePage = 1;
    } else if (tab == fVPok || tab == fBrak) {
        if (col == 6 || col == 7) m.ReferencePage = 1;
    }
    if (m.ReferencePage < 0) m.FromReference = false;
    m.Filters = GridC(tab).OffersFilter(col);
    return m;
}

TErrLabel TMoveEditor::ErrLabel(int tab) const {
    return ErrGrid(tab, errCount_[static_cast<std::size_t>(std::clamp(tab, 0, 4))]);
}

void TMoveEditor::SelectCell(int col, int row) {
    TextGrid& g = Current();
    selRow_ = row;
    if (!g.IsDataRow(row)) return;
    CellErrorHint(g, col, row, hint_);
    if (Tab() == fRashod) boxCaption_ = ShowSaleMovement(impl_->st, g, row, dvizh_, sums_);
}

std::string TMoveEditor::StatusPanel(int panel) const {
    const TextGrid& g = GridC(Tab());
    switch (panel) {
    case 1: {
        const int d = g.IsDataRow(selRow_) ? g.DisplRowIndex(selRow_) : 0;
        return StatusRowText(std::max(d, 0), g.DisplayRowCount() - g.FixedRows() - g.FooterRows());
    }
    case 2: return g.IsDataRow(selRow_) ? StatusKeyText(g.Cell(g.ColCount() - 1, selRow_)) : std::string();
    case 3: return StatusDeletedText(CountDeleted());
    case 4: return StatusAddedText(countNew_);
    case 5: return StatusChangedText(countEdit_);
    default: return {};
    }
}

int TMoveEditor::CountDeleted() const { return impl_->st.SLDeclDel ? impl_->st.SLDeclDel->Count() : 0; }

} // namespace dh
