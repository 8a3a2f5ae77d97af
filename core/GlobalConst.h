#pragma once
// Shared records of the program: organisation, divisions, reference rows, register rows,
// movements and certificates. Data only; their routines live with their subsystems.
#include <array>
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "core/FixedText.h"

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

// A balance held under old excise stamps.
struct TOstOldAcz {
    FixedText<10> PK;
    FixedText<12> PK_EAN;
    long double Value = 0;
    TDateTime DateOst = 0;
};

// One register row.
struct TDeclaration {
    FixedText<10> pk;
    FixedText<9> SelfKpp;
    TDateTime DeclDate = 0;
    TDateTime RepDate = 0;
    int TypeDecl = -1;
    TProduction product;
    FixedText<50> DeclNum;
    long double Amount = 0;
    TOstOldAcz Ost;
    long double Vol = 0;
    long double Amount_dal = 0;
    long double Vol_dal = 0;
    FixedText<30> TM;
    TSaler sal;
    int forma = -1;
};

struct TDecl_Obj {
    TDeclaration Data;
};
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

struct TMove {
    TDvizenie dv;      // pieces
    TDvizenie dv_dal;  // decalitres
    TProduction product;
    TSaler sal;
    FixedText<9> SelfKpp;
    int forma = -1;
    FixedText<3> FNS;
    long double OldAM = 0;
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
