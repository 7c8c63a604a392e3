#include "drivers/DriverResults.h"

#include "core/xml/XmlElement.h"
#include "drivers/DriverLife.h"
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

void ReportNumber(const std::string& key, std::int32_t value,
                  const std::function<void(std::string, std::string)>& callback)
{
    if (!callback)
        return;
    callback(key, value < 0 ? std::string() : std::to_string(value));
}

void ReportNumber(const std::shared_ptr<DriverLife>& life, const std::string& key, std::int32_t value,
                  const std::function<void(std::string, std::string)>& callback)
{
    if (!life->stopped())
        ReportNumber(key, value, callback);
}

}  // namespace nk
