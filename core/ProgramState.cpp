/*
 * Creates and frees the lists held in TProgramState. Some lists own their objects, while others
 * only refer to objects owned elsewhere, and the flag given at creation sets which.
 * FreeGlobalLists drops the referring lists without deleting anything and leaves the owners'
 * objects to FreeStringList. The destructor runs it too, so teardown follows this order and not
 * that of the member declarations.
 */
#include "core/ProgramState.h"

#include "platform/shell/Shell.h"

namespace dh {

TProgramState::~TProgramState() { FreeGlobalLists(*this); }

void CreateGlobalLists(TProgramState& st) {
    // Lists made here do not own their rows; deleting a row through one would leave its owner with
    // a dangling pointer.
    auto views = [](std::unique_ptr<TRowList>& l) { l = std::make_unique<TRowList>(false); };
    st.SLKvart = std::make_unique<TStringList>();
    st.SLKpp = std::make_unique<TStringList>();
    st.SLDeclSaler = std::make_unique<KeyedList<TSaler_Obj>>(true);
    st.SLDeclProduction = std::make_unique<KeyedList<TProduction_Obj>>(true);
    st.SLContainers = std::make_unique<TStringList>();
    st.ListProduction = std::make_unique<TCacheList>(true);
    st.ListSaler = std::make_unique<TCacheList>(true);
    st.ListProducer = std::make_unique<TCacheList>(true);
    st.ListSalLicense = std::make_unique<TCacheList>(true);
    st.SLAllDecl = std::make_unique<TRowList>(true);
    st.SLOborotKpp = std::make_unique<TMoveList>(true);
    views(st.SLPrih);
    views(st.SLRash);
    views(st.SLVPost);
    views(st.SLVPok);
    views(st.SLBrak);
    st.SLMove = std::make_unique<TRowList>(true);  // owns its copies of the move rows
    // Unlike SLOborotKpp, which has the same type, this list does not own its entries.
    st.SLOstatkiKpp = std::make_unique<TMoveList>(false);
    views(st.SLCurDecl);
    st.SLErrPrih = std::make_unique<TStringList>();
    st.SLErrRash = std::make_unique<TStringList>();
    st.SLErrVPost = std::make_unique<TStringList>();
    st.SLErrVPok = std::make_unique<TStringList>();
    st.SLErrBrak = std::make_unique<TStringList>();
    st.SLDeclDel = std::make_unique<TStringList>();
    st.SLErrXML = std::make_unique<TStringList>();
    st.SLFNSCode = std::make_unique<TStringList>();
    st.SLOstOldAcz = std::make_unique<KeyedList<TOst_Obj>>(true);
    st.SLProcOst = std::make_unique<TStringList>();
    st.ListSelKpp = std::make_unique<std::vector<int>>();
}

// When adding a list, free it with listOnly if it merely refers to objects, and before the list
// that owns them.
void FreeGlobalLists(TProgramState& st) {
    // Lists only: these hold no objects, or references that their owners free below.
    auto listOnly = [](auto& l) {
        // A null list is skipped, so this step can be repeated.
        if (l) {
            // Ownership is switched off before Clear, so that clearing removes the entries and
            // leaves the objects alone.
            l->SetOwnsObjects(false);
            l->Clear();
            l.reset();
        }
    };
    // A plain vector of ints has no ownership flag, so it is reset directly.
    st.ListSelKpp.reset();
    listOnly(st.SLProcOst);
    listOnly(st.SLFNSCode);
    listOnly(st.SLErrXML);
    FreeStringList(st.SLDeclSaler);
    FreeStringList(st.SLDeclProduction);
    listOnly(st.SLKpp);
    listOnly(st.SLKvart);
    listOnly(st.SLContainers);
    listOnly(st.SLPrih);
    listOnly(st.SLRash);
    listOnly(st.SLVPost);
    listOnly(st.SLVPok);
    listOnly(st.SLBrak);
    FreeStringList(st.SLMove);
    listOnly(st.SLCurDecl);
    listOnly(st.SLErrPrih);
    listOnly(st.SLErrRash);
    listOnly(st.SLErrVPost);
    listOnly(st.SLErrVPok);
    listOnly(st.SLErrBrak);
    listOnly(st.SLDeclDel);
    listOnly(st.SLOstatkiKpp);
    FreeStringList(st.ListProduction);
    FreeStringList(st.ListSaler);
    FreeStringList(st.ListProducer);
    FreeStringList(st.ListSalLicense);
    FreeStringList(st.SLOstOldAcz);
    FreeStringList(st.SLOborotKpp);
    // SLAllDecl owns its rows and goes last, after the row lists created without ownership are
    // gone.
    FreeStringList(st.SLAllDecl);
}

// An empty PathProg falls back to the folder reported by the shell layer; the state itself is not
// filled in.
std::string ProgramFolderOf(const TProgramState& st) { return st.PathProg.empty() ? shell::PathProg() : st.PathProg; }

} // namespace dh
