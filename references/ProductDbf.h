#pragma once
// A supplier's product reference handed over as a dBase table: telling it from a register
// DBF, reading its products, comparing them with the reference table Production, and the
// two grids of the import screen with the marks of missing or invalid values.
#include <array>
#include <string>
#include <vector>

#include "core/GlobalConst.h"
#include "core/GridColors.h"
#include "core/TextGrid.h"
#include "platform/db/Database.h"

namespace dh {

class Progress;

// The fields that make a product DBF.
extern const std::array<const char*, 3> ArrDbfProd;
// The register layouts' required fields: receipts (the first three names of the receipts
// layout) and sales.
extern const std::array<const char*, 3> ArrDbfPrihNames;
extern const std::array<const char*, 3> ArrDbfRashNames;

inline constexpr const char* kDbfNotProductFile =
    "Неверная структура файла.\n\rВозможно Вы выбрали файл прихода.\n\rВыберите другой DBF файл.";
inline constexpr const char* kDbfNotRegisterFile =
    "Неверная структура файла.\n\rВозможно Вы выбрали файл справочника.\n\rВыберите другой DBF файл.";

// Whether the table has the three fields of ArrDbfProd (names compared without case).
// A file the DBF class cannot open raises its EDbfError.
bool IsProductDbf(const std::string& fileName);
// True when the table lacks one of the three required fields of the receipts layout
// (`receiptLayout`) or of the sales layout. Raises as IsProductDbf.
bool IsErrDbfStruct(const std::string& fileName, bool receiptLayout);

// Faults of a product read from the file.
struct TDbfProductFlags {
    bool Ean = false;   // CheckEan13 fails
    bool Name = false;  // empty or "Продукция не найдена"
};
TDbfProductFlags CheckDbfProduct(const TProduction& product);
struct TDbfProducerFlags {
    bool Name = false;     // empty or "Производитель не найден"
    bool Inn = false;      // valid for neither CheckInn10 nor CheckInn12
    bool Kpp = false;      // not nine digits, or "000000000"
    bool Address = false;  // empty
    bool Any() const { return Name || Inn || Kpp || Address; }
};
TDbfProducerFlags CheckDbfProducer(const TProducer& producer);

// "40-42%" reads 40, "0,5 л" reads 0.5, an empty text 0; text that is no number raises
// std::invalid_argument.
long double DbfStrengthValue(std::string text);
long double DbfCapacityValue(std::string text);

// Every record as a product; only the first record of each EAN13 is kept, in file order.
// `bar` (may be null) steps over the records. Raises on a damaged file or a strength or
// volume that is no number, naming the record and the field.
std::vector<TProduction> ReadProductDbf(const std::string& fileName, Progress* bar = nullptr);

// A product that the reference database holds with another volume or kind.
struct TDbfProductPair {
    TProduction Db;
    TProduction File;
};
struct TDbfProductCompare {
    std::vector<TProduction> New;
    std::vector<TDbfProductPair> Differ;
};
// Compares the products with Production joined to the Producer row of its prodkod and
// prodcod: no row makes a product new, one row with another volume or kind makes a pair,
// several rows leave the product out.
TDbfProductCompare CompareProductDbf(db::Database& ref, const std::vector<TProduction>& products);

// Columns of SG_New.
enum TDbfNewCol {
    dnNo, dnEan, dnName, dnCapacity, dnKind, dnAlcVol, dnProducer, dnInn, dnKpp, dnAddress, dnColCount
};
// Marks of SG_New's cells: a missing or invalid value, and a value corrected and valid.
inline constexpr TColor clDbfMissing = clYellow;
inline constexpr TColor clDbfCorrected = 0x00D6E9D6;

// Clears both grids and writes their headers (SG_Cur under two header rows).
void SetupDbfImportGrids(TextGrid& cur, TextGrid& nw);
// One SG_New row per new product and one SG_Cur row per pair, SG_New's faults marked.
void FillDbfImportGrids(const TDbfProductCompare& compare, TextGrid& nw, TextGrid& cur);
// The whole load: read, compare, fill, with the progress window's texts.
void LoadProductDbf(db::Database& ref, const std::string& fileName, TextGrid& nw, TextGrid& cur,
                    Progress* bar = nullptr);

// Whether SG_New's cell carries a mark (either colour).
bool DbfCellMarked(const TextGrid& nw, int col, int row);
// Whether the text is a valid value of an SG_New column.
bool DbfNewCellValid(int col, const std::string& text);
// A corrected cell turns pale green when valid, yellow otherwise.
void RemarkDbfNewCell(TextGrid& nw, int col, int row);
// Whether the column may be edited in place while marked: EAN13, volume, strength.
bool DbfNewCellEditable(const TextGrid& nw, int col, int row);

// The product of an SG_New row when the row passes the checks of "Добавить новые данные"
// (a volume above 0 among them; an empty address becomes "Россия"); false otherwise.
struct TDbfNewRow {
    std::string Ean, Name, Kind, AlcVol, Capacity, Producer, Inn, Kpp, Address;
};
bool TakeDbfNewRow(const TextGrid& nw, int row, TDbfNewRow& out);

} // namespace dh
