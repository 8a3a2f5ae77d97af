#pragma once
// TDbfTable: one dBase III table without memo fields, kept open between calls.
//
// Texts. The program speaks UTF-8 to this class; the file holds single-byte text.
// - Reading a C field gives UTF-8: the bytes are taken as windows-1251, or as code
//   page 866 when the table's language byte marks a DOS table (0x26, 0x65). A table
//   without a code page mark (language byte 0 and the like) has each value tested by
//   TestDosCode. 866 bytes are decoded with the real 866 map, so no character is
//   turned into another one on the way.
// - CreateTable marks the new table as windows-1251 (language byte 0xC9), so its own
//   texts are never guessed at when read back, here or by another program.
// - Writing a C field takes UTF-8 and stores windows-1251 (866 in a DOS-marked
//   table). A character that code page lacks raises EDbfWriteError instead of being
//   stored as '?'. Field lengths count bytes in the file, i.e. characters of the
//   single-byte code page.
//
// Numbers. N and F values are written with the table's decimal character (none for a
// field without decimals). On reading, the table's decimal character is replaced by
// RegistryDecimalChar() and the text is read with that separator; it defaults to the
// program's FormatSettings().DecimalSeparator, which is what the user's system would
// supply. A value whose digits do not fit the field raises instead of being rounded
// or cut: a fraction finer than the field's decimals ("Incorrect field decimals"), a
// number wider than the field ("Incorrect field length").
//
// Files that lie about themselves (sizes that do not match the file, no fields, more
// fields than the header holds) are refused with "%s is not a dbf-file"; no read goes
// past the file. Pack, Zap and Sort build the new file beside the table and rename it
// over the table, so a failure never leaves a half-written table.
//
// Record numbers and field numbers count from 1.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Clock.h"
#include "core/DateTime.h"
#include "core/DbfErrors.h"

namespace dh {

enum TDbfFieldType : std::uint8_t { dftCharacter, dftNumeric, dftDate, dftLogical, dftFloat, dftEmpty };
enum TDecimalCharProperty : std::uint8_t { dcpPoint, dcpComma };
enum TLogicalType : std::uint8_t { ltTrueFalse, ltYesNo };
enum TDateFormat : std::uint8_t { dfDDMMYYYY, dfMMDDYYYY, dfYYYYMMDD };
enum TSearchDirection : std::uint8_t { sdForward, sdBackward };

// One field description. The table keeps its fields in field order.
struct TDbfField {
    std::string dfFieldName;
    TDbfFieldType dfFieldType = dftEmpty;
    std::uint8_t dfFieldLength = 0;
    std::uint8_t dfFieldDecimals = 0;
};

// One value. IsNull is set for an empty D, L, N or F value; a C value is never null
// (an empty text is its value). Only the member of VarType's kind is meaningful.
struct TDbfVariant {
    bool IsNull = false;
    TDbfFieldType VarType = dftEmpty;
    double ValueNumeric = 0;
    std::string ValueCharacter;
    TDateTime ValueDate = 0;
    double ValueFloat = 0;
    bool ValueLogical = false;
};

// The 32 bytes at the start of the file, as read.
struct TDBFHeader {
    std::uint8_t VerDBF = 0;
    std::uint8_t Year = 0, Month = 0, Day = 0;
    std::uint32_t RecordCount = 0;
    std::uint16_t HeaderSize = 0;
    std::uint16_t RecordSize = 0;
    std::uint16_t Dummy1 = 0;
    std::uint8_t Transaction = 0;
    std::uint8_t Encrypt = 0;
    std::uint32_t MultiUse = 0;
    std::uint32_t LastUserID = 0;
    std::uint32_t Dummy2 = 0;
    std::uint8_t MDXFlag = 0;
    std::uint8_t Language = 0;
    std::uint16_t Dummy3 = 0;
};

class TDbfTable {
public:
    // Opens the table at `path` when the file exists (its fields are then fixed), else
    // describes a new table to which fields may be added before CreateTable.
    // Raises EDbfInitError ("\"%s\" is not a valid path") when the path lacks a folder
    // or a file name, and the open errors below. `clock` (not owned) gives the date
    // stored in the header; the system clock when null.
    explicit TDbfTable(std::string path, TDecimalCharProperty decimalCharacter = dcpPoint,
                       TLogicalType logicalSymbol = ltTrueFalse, TDateFormat dateFormat = dfYYYYMMDD,
                       const Clock *clock = nullptr);
    ~TDbfTable();
    TDbfTable(const TDbfTable &) = delete;
    TDbfTable &operator=(const TDbfTable &) = delete;

    // Structure of a new table (EDbfModifyError on a bad description or after create/open).
    void AddField(std::string_view fieldName, TDbfFieldType fieldType, int fieldLength, int fieldDecimals);
    void AddField(const TDbfField &newField);
    void AddCharacter(std::string_view fieldName, int fieldLength);
    void AddDate(std::string_view fieldName);
    void AddLogical(std::string_view fieldName);
    void AddNumeric(std::string_view fieldName, int fieldLength, int fieldDecimals);
    void AddFloat(std::string_view fieldName, int fieldLength, int fieldDecimals);
    // Writes the header of the new table. An I/O failure is recorded in ErrorCode()
    // and leaves the table closed, without an exception.
    void CreateTable();

    // Adds one record at the end: a blank deletion mark and zero bytes in every field,
    // which read as empty until written.
    void Append();

    TDbfVariant GetField(int recordNumber, int fieldNumber);
    TDbfVariant GetField(int recordNumber, std::string_view fieldName);

    std::string ReadCharacter(int recordNumber, int fieldNumber);
    std::string ReadCharacter(int recordNumber, std::string_view fieldName);
    TDateTime ReadDate(int recordNumber, int fieldNumber);
    TDateTime ReadDate(int recordNumber, std::string_view fieldName);
    double ReadNumeric(int recordNumber, int fieldNumber);
    double ReadNumeric(int recordNumber, std::string_view fieldName);
    bool ReadLogical(int recordNumber, int fieldNumber);
    bool ReadLogical(int recordNumber, std::string_view fieldName);
    double ReadFloat(int recordNumber, int fieldNumber);
    double ReadFloat(int recordNumber, std::string_view fieldName);
    // An N or F field without decimals, truncated toward zero.
    std::int64_t ReadInteger(int recordNumber, int fieldNumber);
    std::int64_t ReadInteger(int recordNumber, std::string_view fieldName);
    // C as stored, N and F as the shortest number text with the program's decimal
    // separator, D as dd.mm.yyyy, L as "true"/"false" or "yes"/"no"; empty gives "".
    std::string ReadAsString(int recordNumber, int fieldNumber);
    std::string ReadAsString(int recordNumber, std::string_view fieldName);
    // The field's text as stored, blanks around it removed, whatever its type (no number
    // or date is read from it); decoded as a C value is.
    std::string ReadFieldText(int recordNumber, int fieldNumber);

    // A null value writes zero bytes. The value's type must be the field's (N and F
    // take each other's numbers), else "Incorrect field type".
    void WriteValue(int recordNumber, int fieldNumber, const TDbfVariant &newValue);
    void WriteValue(int recordNumber, std::string_view fieldName, const TDbfVariant &newValue);
    void WriteCharacter(int recordNumber, int fieldNumber, std::string_view value);
    void WriteCharacter(int recordNumber, std::string_view fieldName, std::string_view value);
    void WriteNumeric(int recordNumber, int fieldNumber, double value);
    void WriteNumeric(int recordNumber, std::string_view fieldName, double value);
    void WriteDate(int recordNumber, int fieldNumber, TDateTime value);
    void WriteDate(int recordNumber, std::string_view fieldName, TDateTime value);
    void WriteLogical(int recordNumber, int fieldNumber, bool value);
    void WriteLogical(int recordNumber, std::string_view fieldName, bool value);
    void WriteFloat(int recordNumber, int fieldNumber, double value);
    void WriteFloat(int recordNumber, std::string_view fieldName, double value);
    void WriteNULL(int recordNumber, int fieldNumber);
    void WriteNULL(int recordNumber, std::string_view fieldName);

    // Case-insensitive; 0 when absent.
    int GetFieldNumber(std::string_view fieldName) const;
    // Exact comparison.
    bool IsFieldExists(std::string_view fieldName) const;
    std::string GetFieldName(int fieldNumber) const;     // "" out of range
    TDbfFieldType GetFieldType(int fieldNumber) const;   // dftEmpty out of range
    int GetFieldLength(int fieldNumber) const;           // 0 out of range
    int GetFieldDecimals(int fieldNumber) const;         // 0 out of range
    TDbfField GetFieldParameters(int fieldNumber) const; // raises out of range

    bool IsRecordDeleted(int recordNumber);
    void DeleteRecord(int recordNumber);
    void UndeleteRecord(int recordNumber);
    void ExchangeRecords(int recordA, int recordB);

    // Drops the records marked deleted; the table as it was is kept as <name>.bak.
    void Pack();
    // Empties the table: every record is marked deleted and the table packed, so the
    // <name>.bak left behind holds the records, all marked deleted.
    void Zap();
    // Orders the records ascending by one field: C by code point order of the text,
    // N, F and D by value, L false before true; empty values first; records with equal
    // values keep their order.
    void Sort(int byField);
    // Makes this (field-less, not yet existing) table an empty copy of another table.
    void ImportStructure(const std::string &importFrom);

    // Linear searches from `findFrom` to the last (forward) or first (backward) record;
    // the record number found, 0 when none.
    int FindCharacter(int findFrom, int findIn, std::string_view findWhat,
                      TSearchDirection direction = sdForward);
    int FindNumericOrFloat(int findFrom, int findIn, double findWhat, TSearchDirection direction = sdForward);
    int FindDate(int findFrom, int findIn, TDateTime findWhat, TSearchDirection direction = sdForward);
    int FindLogical(int findFrom, int findIn, bool findWhat, TSearchDirection direction = sdForward);
    // Searches of a table sorted ascending on the field (as Sort leaves it); the first
    // record holding the value, 0 when none.
    int FindCharacterBinary(int findIn, std::string_view findWhat);
    int FindNumericOrFloatBinary(int findIn, double findWhat);
    int FindDateBinary(int findIn, TDateTime findWhat);

    // Code page 866 bytes as windows-1251 bytes by the real 866 map; a character 1251
    // lacks (box drawing, "√", "■") becomes '?'.
    static std::string DosToWin(std::string_view fromFile);
    // Whether single-byte text looks like DOS (866) text rather than 1251 text.
    static bool TestDosCode(std::string_view s);

    void Close();

    std::uint8_t ErrorCode() const { return errorCode_; }
    std::uint8_t DbfID() const { return dbfId_; }
    TDateTime LastUpdated() const { return lastUpdated_; }
    std::uint32_t RecordsCount() const { return recordsCount_; }
    std::uint16_t DataOffset() const { return dataOffset_; }
    std::uint16_t RecordSize() const { return recordSize_; }
    int FieldsCount() const { return static_cast<int>(fields_.size()); }
    const std::vector<TDbfField> &Fields() const { return fields_; }
    const TDBFHeader &HeaderList() const { return header_; }
    bool IsCanModify() const { return canModify_; }
    const std::string &DbfPath() const { return path_; }
    char DecimalChar() const { return decimalChar_; }
    char RegistryDecimalChar() const { return registryDecimalChar_; }
    void SetRegistryDecimalChar(char c) { registryDecimalChar_ = c; }
    TLogicalType LogicalSymbol() const { return logicalSymbol_; }
    TDateFormat DateFormat() const { return dateFormat_; }
    bool IsFileClosed() const { return fd_ < 0; }
    // The language byte: 0x26 and 0x65 mark code page 866, 0xC9 windows-1251 (which
    // CreateTable writes). Without either mark, each text value is tested by TestDosCode.
    static constexpr std::uint8_t kLanguageWindows1251 = 0xC9;
    bool IsDosTable() const { return header_.Language == 0x26 || header_.Language == 0x65; }
    bool IsWindowsTable() const { return header_.Language == kLanguageWindows1251; }

private:
    void Open();
    void CheckDescription(const TDbfField &f) const;
    void CheckRecord(int recordNumber) const;
    void CheckField(int fieldNumber) const;
    void CheckOpen() const;
    void CheckWritable() const;
    void CheckType(int fieldNumber, bool ok, const char *message) const;
    std::uint64_t FieldOffset(int recordNumber, int fieldNumber) const;
    std::string ReadRaw(std::uint64_t offset, std::size_t size) const;
    void WriteRaw(std::uint64_t offset, std::string_view bytes);
    void StoreToday();
    TDbfVariant Decode(int fieldNumber, std::string_view raw) const;
    std::string ValueText(int fieldNumber, const TDbfVariant &v) const;
    int Compare(const TDbfVariant &a, const TDbfVariant &b) const;
    // Rewrites the whole file as header + the given records + trailer via a temp file.
    bool Rewrite(const std::vector<std::string> &records, std::string_view trailer, bool countInHeader);
    bool CopyToBak();
    void CloseFile();

    std::string path_;
    int fd_ = -1;
    bool readOnly_ = false;
    bool canModify_ = true;
    std::uint8_t errorCode_ = 0;
    std::uint8_t dbfId_ = 0;
    TDateTime lastUpdated_ = 0;
    std::uint32_t recordsCount_ = 0;
    std::uint16_t dataOffset_ = 0;
    std::uint16_t recordSize_ = 0;
    std::vector<TDbfField> fields_;
    std::vector<std::uint32_t> offsets_; // of each field inside a record, after the mark
    TDBFHeader header_;
    char decimalChar_ = '.';
    char registryDecimalChar_ = ',';
    TLogicalType logicalSymbol_ = ltTrueFalse;
    TDateFormat dateFormat_ = dfYYYYMMDD;
    const Clock *clock_ = nullptr;
    std::unique_ptr<Clock> ownClock_;
};

} // namespace dh
