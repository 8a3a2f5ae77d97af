#pragma once
// Writers of the older declaration formats 4.31 and 4.20: the file header and the
// reference section (producers and suppliers, for form 11 with the suppliers' licences).
// The producer and supplier elements are also those of format 4.4, which writes
// suppliers without licences.
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "core/GlobalConst.h"
#include "platform/xml/Xml.h"

namespace dh {

// Attributes of the root `Файл` and its child `ФормаОтч`: version "4.31" when `f43`, else
// "4.20"; form number "11" or "12" (4.20: "11-о", "12-о", and `ПризФОтч` "4"); the
// period code of `kvart`, the year as given; `Корректирующая` with number `nKor` when
// `kor`, else `Первичная`.
void SHapkaXML(xml::Node root, int kvart, const std::string& year, bool f43, bool kor, bool f11, int nKor,
               const std::string& exeVersion, TDateTime today);

// The form number the header writer puts into a file of the format.
std::string OldFormNumber(bool f11, bool f43);

// One `ПроизводителиИмпортеры` element: form 11 with INN and KPP as attributes (placeholder
// KPPs 999999999 / 888888888 / 777777777 shorten or blank them), form 12 with a `ЮЛ` or,
// for a 12-character INN, an `ФЛ` child.
void XMLPoizvImp(xml::Node refs, const TProducer& p, bool f11);
void ProizXML(xml::Node refs, const std::vector<TProducer>& producers, bool f11);

// One `Поставщики` element: empty for a blank name; else key and name, with `licences` a
// `Лицензии` child (holding a `Лицензия` unless the licence was not found), then `ЮЛ` for
// a 10-character INN or `ФЛ` with the INN alone.
void XMLPost(xml::Node refs, const TSaler& s, bool licences);
// The suppliers of a file of the form: licences on form 11.
void PostXML(xml::Node refs, const std::vector<TSaler>& suppliers, bool f11);

}  // namespace dh
