#pragma once
// Readers of the older declaration files of forms 11, 12 (retail) and 6 (a wholesaler's
// supplies): the file's organisation and supplier, and the delivery lines as receipt
// rows. Faults go to SLErrXML; placeholder products and their producers are stored in the
// reference database as the rows are made.
#include <map>
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "core/GlobalConst.h"
#include "core/ProgramState.h"
#include "platform/db/Database.h"

namespace dh {

namespace xml {
class Document;
class LeanDocument;
}

// A supplier's file read as it is (any encoding its declaration names) into a lean
// document. A file carrying a document type (and so possibly entities) is refused:
// XmlError, as for a file that cannot be opened or read.
xml::LeanDocument LoadLeanXmlFile(const std::string& fileName);

// While it lives, the readers below asked (on this thread) for `fileName` walk `doc`, which
// the caller has loaded already, instead of reading and parsing the file once more.
class TXmlPreloaded {
public:
    TXmlPreloaded(const std::string& fileName, const xml::Document& doc);
    TXmlPreloaded(const std::string& fileName, const xml::LeanDocument& doc);
    ~TXmlPreloaded();
    TXmlPreloaded(const TXmlPreloaded&) = delete;
    TXmlPreloaded& operator=(const TXmlPreloaded&) = delete;

    const std::string& FileName() const { return fileName_; }
    // The one of the two the caller gave; the other is null.
    const xml::Document* Doc() const { return doc_; }
    const xml::LeanDocument* Lean() const { return lean_; }

private:
    std::string fileName_;
    const xml::Document* doc_ = nullptr;
    const xml::LeanDocument* lean_ = nullptr;
    TXmlPreloaded* outer_;
};

// The placeholder products of an import's delivery lines. Each line's product is what
// CreatePlaceholderProduct makes of its producer and kind code (strength and capacity 1).
// Once that has been done twice for the same producer and kind, the product and its
// producer are in the reference and the result no longer changes: later lines share the
// second line's record instead of asking the reference once more.
class TPlaceholderProducts {
public:
    void Give(TProgramState& st, TStringList& handled, db::Database& ref, TDeclaration& row, const TProducer& prod,
              const std::string& code);

private:
    struct Entry {
        TProducer prod;
        std::string code;
        int calls = 0;
        Shared<TProduction> product;
    };
    std::vector<Entry> entries_;
    std::map<std::string, std::size_t> index_;
    std::size_t last_ = 0;
};

// Placeholder producer codes of an imported file.
inline constexpr const char* kXmlKppInn8 = "888888888";   // INN had 8 characters, restored
inline constexpr const char* kXmlKppInn9 = "999999999";   // INN had 9 characters, restored
inline constexpr const char* kXmlNoLegalInn = "7777777777";  // form 12 producer without a legal entity
inline constexpr const char* kXmlNoLegalKpp = "777777777";

// The organisation the file is made for; false when the file does not tell it or cannot
// be read.
bool ReadXmlOrg(int form, const std::string& fileName, std::string& inn, std::string& kpp);
// The file's supplier, filled from the supplier reference when it is known there. Never
// fails: what cannot be read leaves `saler` as it is.
bool ReadXmlSaler(TProgramState& st, db::Database& ref, int form, const std::string& fileName, TSaler& saler);

// Body readers: append one receipt row per sound delivery line to `rows` under its EAN13.
// 0 when the file was read, 1 on failure (rows appended before stay in the list).
int ReadXmlForm11(TProgramState& st, TRowList& rows, const std::string& fileName, db::Database& ref,
                  const std::string& selfKpp, const TSaler& saler, TDateTime workDate);
int ReadXmlForm12(TProgramState& st, TRowList& rows, const std::string& fileName, db::Database& ref,
                  const std::string& selfKpp, TDateTime workDate);
int ReadXmlForm6(TProgramState& st, TRowList& rows, const std::string& fileName, db::Database& ref,
                 const std::string& selfKpp, const TSaler& saler);

} // namespace dh
