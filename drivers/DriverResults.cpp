#include "drivers/DriverResults.h"

#include "core/xml/XmlElement.h"
#include "drivers/FwInfo.h"

namespace nk {

std::string RecordMacAddr(const std::string& record)
{
    XmlElement root;
    std::string mac;
    if (root.Parse(record) != 0 || root.GetText("MacAddr", mac) != 0)
        return "";
    return mac;
}

std::string LoggableKey(const std::string& key)
{
    if (key.find("<Password") != std::string::npos)
        return FwInfoForLog(key);
    return key;
}

}  // namespace nk
