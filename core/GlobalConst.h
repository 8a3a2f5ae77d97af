#pragma once
// Shared records of the program: organisation, divisions, reference rows, register rows,
// movements and certificates. Data only; their routines live with their subsystems.
#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "core/DateTime.h"
#include "core/FixedText.h"
#include "core/KeyText.h"
#include "core/SharedText.h"

namespace dh {

// --- Organisation -----------------------------------------------------------------

struct TRuk {
    std::string RukF, RukI, RukO;  // surname, given name, patronymic of the head
};

struct TBuh {
    std::string BuhF, BuhI, BuhO;  // chief accountant
};

struct TLic {
    std::string SerLic;
    std::string NumLic;
    TDateTime BegLic = 0;
    TDateTime EndLic = 0;
    std::string OrgLic = "ФСРАР";  // issuing body
};

// A division address as the declaration writer needs it.
struct TOrgAdres {
    FixedText<9> kpp;
    std::string name;
    FixedText<3> kod_str;    // country code
    FixedText<6> postindex;
    FixedText<2> kod_reg;    // region code
    std::string raion;
    std::string gorod;
    std::string naspunkt;
    std::string ulica;
    FixedText<6> dom;
    FixedText<3> korpus;
    FixedText<3> litera;
    FixedText<6> kvart;
};

struct TOrganization {
    TRuk Ruk;
    TBuh Buh;
    std::string Inn;         // names the organisation's data folder
    FixedText<9> Kpp0;       // KPP of the main division
    std::string NPhone;
    std::string SelfName;
    std::string Address;     // postal address (setting "AddressOrg")
    int Kvart = 0;
    int Year = 0;
    TLic Lic;
    std::string Email;       // setting "Address"
    TOrgAdres adres;
};

// An own division with its address (one row of table self_adres).
struct TKpp {
    std::string KPP, namename, Countrycode, IndexP, Codereg, Raipo, City, NasPunkt, Street, House, Struct, ABC,
        Quart, Path;
};

// A second text carried beside a list item.
struct TStrObj {
    std::string Data;
};

using StringMas = std::vector<std::string>;

// --- Reference rows ---------------------------------------------------------------

struct TProducer {
    FixedText<10> pId;
    FixedText<12> pInn;
    FixedText<9> pKpp;
    FixedText<180> pName;
    FixedText<180> pAddress;
};

struct TProduction {
    FixedText<13> EAN13;
    FixedText<3> FNSCode;
    FixedText<180> Productname;
    FixedText<200> ProductNameF;
    long double AlcVol = 0;
    long double Capacity = 0;
    TProducer prod;
};

struct TSalLicense {
    FixedText<10> lId;
    FixedText<10> ser;
    FixedText<20> num;
    TDateTime dBeg = 0;
    TDateTime dEnd = 0;
    FixedText<200> RegOrg;
};

struct TSaler {
    FixedText<10> sId;
    FixedText<12> sInn;
    FixedText<9> sKpp;
    FixedText<180> sName;
    FixedText<180> sAddress;
    TSalLicense lic;
};

struct TProduction_Obj {
    TProduction Data;
};
struct TProducer_Obj {
    TProducer Data;
};
struct TSaler_Obj {
    TSaler Data;
};

// --- Register rows ----------------------------------------------------------------

// Shared<T>: a copy-on-write handle to an immutable record, one pointer wide.
// A working year holds up to a million register rows, but only a few thousand distinct
// products and suppliers; each row therefore points at one shared record instead of
// carrying its own copy (a TProduction alone is about 700 bytes).
//   row.product->EAN13            reads (an empty handle reads as a default record)
//   row.product = someProduction;  stores a new record of its own
//   row.product.Edit().EAN13 = x;  clones the record first when anyone else shares it
//   other.product = row.product;   shares the record (no copy)
// The count is not atomic: a handle is only ever copied by one thread at a time. The
// load that reads on two threads gives each its own records, and the editor's sales fill
// only reads records through handles it does not copy.
template <class T>
class Shared {
public:
    Shared() = default;
    Shared(const T& value) : node_(new Node{value, 1}) {}
    Shared(T&& value) : node_(new Node{std::move(value), 1}) {}
    Shared(const Shared& o) noexcept : node_(o.node_) { Retain(); }
    Shared(Shared&& o) noexcept : node_(o.node_) { o.node_ = nullptr; }
    ~Shared() { Release(); }

    Shared& operator=(const Shared& o) noexcept {
        if (node_ != o.node_) {
            o.Retain();
            Release();
            node_ = o.node_;
        }
        return *this;
    }
    Shared& operator=(Shared&& o) noexcept {
        if (this != &o) {
            Release();
            node_ = o.node_;
            o.node_ = nullptr;
        }
        return *this;
    }
    Shared& operator=(const T& value) { return *this = Shared(value); }
    Shared& operator=(T&& value) { return *this = Shared(std::move(value)); }

    const T& get() const { return node_ ? node_->value : Empty(); }
    const T& operator*() const { return get(); }
    const T* operator->() const { return &get(); }
    operator const T&() const { return get(); }

    // A record this handle alone holds, cloned first when it is shared or empty.
    T& Edit() {
        if (!node_) {
            node_ = new Node{T{}, 1};
        } else if (node_->refs > 1) {
            Node* copy = new Node{node_->value, 1};
            Release();
            node_ = copy;
        }
        return node_->value;
    }
    // Back to the default record without allocating.
    void Reset() {
        Release();
        node_ = nullptr;
    }

    // Handles on the same stored record (two empty handles count as the same).
    bool SameRecord(const Shared& o) const { return node_ == o.node_; }
    long UseCount() const { return node_ ? node_->refs : 0; }
    // Asks for the count ahead of a copy of the handle, which writes it.
    void PrefetchCount() const {
        if (node_) __builtin_prefetch(&node_->refs, 1);
    }

private:
    struct Node {
        T value;
        long refs;
    };
    static const T& Empty() {
        static const T empty{};
        return empty;
    }
    void Retain() const {
        if (node_) ++node_->refs;
    }
    void Release() {
        if (node_ && --node_->refs == 0) delete node_;
        node_ = nullptr;
    }
    Node* node_ = nullptr;
};

// A balance held under old excise stamps.
struct TOstOldAcz {
    FixedText<10> PK;      // key of the type-8 table row
    FixedText<12> PK_EAN;  // on a sale row: the key of the sale row it is attached to
    long double Value = 0; // pieces
    TDateTime DateOst = 0;
};

// One register row. `product`, `sal` and `Ost` are shared records (see Shared<T>): rows of
// the same product or supplier point at one copy, rows without an old-stamp balance share
// one empty balance, and a write to one row's record clones it first. The division, the
// document number and the customs number repeat over many rows or stay empty: they are
// shared texts (see SharedText<N>). The key, a number of a few digits, is held as the number
// (see KeyText<N>). This keeps a loaded row at 112 bytes (a working year holds a million
// rows), with no padding between the fields: the texts, dates, types and handles first, of
// them the ones every pass reads within the first cache line, the long doubles last.
struct TDeclaration {
    KeyText<10> pk;          // table key as text; empty before the first save; "-1" opening row
    SharedText<9> SelfKpp;
    TDateTime DeclDate = 0;  // document date (and time of a sale)
    TDateTime RepDate = 0;   // decides the quarter of the row
    int TypeDecl = -1;       // 1..8
    int forma = -1;          // 11, 12 or -1
    Shared<TProduction> product;
    SharedText<50> DeclNum;
    SharedText<30> TM;       // customs declaration number
    Shared<TOstOldAcz> Ost;  // old-stamp balance attached to a sale row
    Shared<TSaler> sal;
    long double Amount = 0;  // pieces
    long double Vol = 0;     // decalitres
};
static_assert(sizeof(TDeclaration) == 112, "a register row is 112 bytes");

struct TDecl_Obj {
    TDeclaration Data;
    // A working year holds a million rows: they come from a pool of blocks of their size
    // (core/RowPool.cpp) instead of one malloc each.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;
};
// Register rows allocated and not yet deleted.
std::size_t RegisterRowsInMemory();
struct TOst_Obj {
    TOstOldAcz Data;
};

// The register kinds; a row type of the first five is the ordinal plus 1.
enum TTypeForm { fPrihod, fRashod, fVPost, fVPok, fBrak, fMove };

enum TDeclErr {
    dErrNull,
    dErrOst,
    dErrNoSal,
    dErrDataLic,
    dErrNoProd,
    dErrNoProducer,
    dErrDate,
    dErrAmount,
    dErrSelfKPP,
    dErrDeclNum
};

// --- Movements --------------------------------------------------------------------

struct TDvizenie {
    long double ost0 = 0, prih = 0, rash = 0, vozv_post = 0, vozv_pokup = 0, brak = 0, ost1 = 0, oder = 0,
                move_in = 0, move_out = 0, ostAM = 0;
};

// The movement of one product at one division; product and supplier are shared with
// the rows they came from.
struct TMove {
    TDvizenie dv;      // pieces
    TDvizenie dv_dal;  // decalitres
    Shared<TProduction> product;
    Shared<TSaler> sal;  // supplier of the latest receipt
    FixedText<9> SelfKpp;
    int forma = -1;
    FixedText<3> FNS;
    long double OldAM = 0;
    // A recomputation makes and frees a movement per product and division: they come
    // from a pool of blocks of their size (core/RowPool.cpp) as the rows do.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;
};

// --- Certificates -----------------------------------------------------------------

struct TSert {
    std::string FIO;
    std::string INN;
    std::string OrgName;
    TDateTime dBeg = 0;
    TDateTime dEnd = 0;
    std::string path;  // key container name
    std::string email;
    FixedText<9> kpp;
    std::string izd;   // issuer
};

} // namespace dh
