#pragma once
// The declaration file of forms 11 and 12, format 4.4, built from data already grouped
// by the declaration builder: per division, product kind, producer, supplier, invoice.
#include <optional>
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "core/GlobalConst.h"
#include "platform/xml/Xml.h"

namespace dh {

struct TDeclXmlInvoice {
    TDateTime Date = 0;        // invoice date
    std::string Number;        // invoice number
    long double Dal = 0;       // invoice volume, decalitres, not rounded
};

struct TDeclXmlSupplier {
    std::string SupplierId;    // supplier key
    std::vector<TDeclXmlInvoice> Invoices;  // in the order they are written
};

struct TDeclXmlProducer {
    std::string ProducerId;    // producer key
    std::vector<TDeclXmlSupplier> Suppliers;
    // The group's movement in decalitres (rounded values; the closing balance is
    // recomputed from them). A group without a record is written with zeros.
    std::optional<TDvizenie> MoveDal;
};

struct TDeclXmlKind {
    std::string Code;          // product-kind code, three characters
    std::vector<TDeclXmlProducer> Producers;
};

struct TDeclXmlDivision {
    TOrgAdres Adres;           // the division's row of the address table (kpp, name, address)
    std::vector<TDeclXmlKind> Kinds;
};

// Everything one declaration file holds.
struct TDeclXmlInput {
    bool f11 = true;           // form 11, else form 12
    int CiKvart = 1;           // declared quarter 1..4
    int CiYear = 0;            // its year
    bool rbKor = false;        // correcting declaration
    int seKor = 1;             // correction number
    bool chk_1C = false;       // divisions without KPP for an organisation whose INN is not 10 long
    std::string exe_version_;  // program version for the header
    TDateTime Today = 0;       // date of the document
    TOrganization forg;        // the organisation, its `adres` already read for the main KPP
    std::vector<TLic> SelfLicenses;  // rows of the organisation's licence table
    std::vector<TProducer> Producers;  // reference section, in order
    std::vector<TSaler> Suppliers;     // reference section, in order
    std::vector<TDeclXmlDivision> Divisions;
};

// The organisation as the file shows it: a placeholder INN "0000000000.." becomes
// "1234567890..", a blank region code the INN's first two characters, KPP
// "000000000" becomes "123456789".
TOrganization AdjustOrgForXml(const TOrganization& org);

// A licence series and number the file can carry: a series neither empty nor holding
// "*", a number of more than three characters, all digits.
bool ValidLicenceSeries(const std::string& s);
bool ValidLicenceNumber(const std::string& s);

// The licence written for form 11: the organisation's own when complete, else the last
// valid row of the licence table, else series "А", number "000000" over the quarter.
TLic ChooseDeclLicense(const TOrganization& org, const std::vector<TLic>& rows, TDateTime dB, TDateTime dE);

// A volume as the file writes it: rounded half away from zero to five decimals, point,
// never "-0.00000".
std::string FormatDeclVolume(long double v);

// The whole document tree. Raises xml::XmlError when a name cannot be written.
xml::Document BuildDeclXml(const TDeclXmlInput& in);

// The date in the file name: today when the database's working year is the current
// calendar year, otherwise the last day of quarter `kvart` of that working year.
TDateTime DeclFileDate(TDateTime today, int nowYear, int kvart);

// <folder>/0[78]_<INN>_0<period code><last digit of year>_<DDMMYYYY>_<GUID>.xml; `guid` may
// come with or without braces and is written upper-case without them.
std::string DeclXmlFileName(const std::string& folder, bool f11, const std::string& inn, int kvart, int year,
                            TDateTime date, const std::string& guid);

}  // namespace dh
