#include "declarations/XsdCheck.h"

#include "declarations/XsdValidator.h"
#include "resources/Schemas.h"

namespace dh {

namespace {

std::string_view SchemaOf(bool f11, TDeclFormat format) {
    switch (format) {
    case TDeclFormat::v431: return f11 ? resources::XsdForm11_431() : resources::XsdForm12_431();
    case TDeclFormat::v420: return f11 ? resources::XsdForm11_420() : resources::XsdForm12_420();
    case TDeclFormat::v44: break;
    }
    return f11 ? resources::XsdForm11_44() : resources::XsdForm12_44();
}

}  // namespace

bool FindErrXSD(const std::string& fXML, bool f11, std::string& sErr) {
    return FindErrXSD(fXML, f11, TDeclFormat::v44, sErr);
}

bool FindErrXSD(const std::string& fXML, bool f11, TDeclFormat format, std::string& sErr) {
    try {
        TXSDValidator v;
        std::string result;
        int line = -1;
        std::string src;
        if (!v.ParseXmlFile(fXML))
            result = v.ERROR_STR;
        else if (!v.AddXsd(SchemaOf(f11, format)))
            result = v.ERROR_STR;
        else if (v.Valid(line, src))
            result = kXsdPassed;
        else
            result = v.ERROR_STR;
        sErr = result;
        return sErr == kXsdPassed;
    } catch (...) {
        return false;
    }
}

}  // namespace dh
