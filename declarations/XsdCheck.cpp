#include "declarations/XsdCheck.h"

#include "declarations/XsdValidator.h"
#include "resources/Schemas.h"

namespace dh {

bool FindErrXSD(const std::string& fXML, bool f11, std::string& sErr) {
    try {
        TXSDValidator v;
        std::string result;
        int line = -1;
        std::string src;
        if (!v.ParseXmlFile(fXML))
            result = v.ERROR_STR;
        else if (!v.AddXsd(f11 ? resources::XsdForm11_44() : resources::XsdForm12_44()))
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
