/*
 * Builds address, producer and supplier records from the few fields the tests vary, copying the
 * arguments unchecked so that empty or malformed values reach the writers.
 */
#pragma once
// Records for the inputs of the declaration writers' tests.
#include <string>

#include "core/GlobalConst.h"

namespace dh::test {

// Country, region, city, street and house are fixed; fields not set here, such as raion or korpus,
// are left to the caller.
inline TOrgAdres Address(const std::string& kpp, const std::string& name, const std::string& index) {
    TOrgAdres a;
    a.kpp = kpp;
    a.name = name;
    a.kod_str = "643";
    a.postindex = index;
    a.kod_reg = "77";
    a.gorod = "Москва";
    a.ulica = "Тверская";
    a.dom = "1";
    return a;
}

inline TProducer Producer(const std::string& id, const std::string& inn, const std::string& kpp,
                          const std::string& name) {
    TProducer p;
    p.pId = id;
    p.pInn = inn;
    p.pKpp = kpp;
    p.pName = name;
    return p;
}

inline TSaler Supplier(const std::string& id, const std::string& inn, const std::string& kpp, const std::string& name) {
    TSaler s;
    s.sId = id;
    s.sInn = inn;
    s.sKpp = kpp;
    s.sName = name;
    return s;
}

}  // namespace dh::test
