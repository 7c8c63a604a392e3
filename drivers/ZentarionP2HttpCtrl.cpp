/*
 * Completes a discovery record with values from the recorder's information page. get_system_info
 * fetches the page over plain HTTP without credentials and requires its firmware version. It
 * writes model, version and name into a fresh DeviceInfo template. GetSystemInfo then copies those
 * three values into the caller's record, filling a missing model or name from the other. Any
 * failure along the way leaves the caller's record as given.
 */
#include "drivers/ZentarionP2HttpCtrl.h"

#include "access/HttpHelper.h"
#include "core/DebugLog.h"
#include "core/DeviceInfo.h"
#include "core/xml/XmlElement.h"
#include "discovery/DiscoverText.h"
#include "drivers/DriverHttp.h"

namespace {

const char kRecordVersion[] = "1.4";
const char kVersionPath[] = "System/Version";
const char kModelPath[] = "System/Model";
const char kNamePath[] = "Network/DVR_Name";

// The keys are taken from DeviceInfoKey by position, so the elements written below follow that
// table's order.
const char* const kDeviceNameKey = DeviceInfoKey[7];
const char* const kModelNameKey = DeviceInfoKey[10];
const char* const kFwVerKey = DeviceInfoKey[11];

// "N/A" counts as absent, the same as an empty value.
bool Missing(const std::string& value) { return value.empty() || value == "N/A"; }

// The element's text, "" when the path is not found.
std::string TextOf(XmlElement& root, const char* path)
{
    std::string text;
    // Clearing makes a failed lookup always give "", whatever GetText left in text.
    if (root.GetText(path, text) != 0)
        text.clear();
    return text;
}

}  // namespace

ZentarionP2HttpCtrl::ZentarionP2HttpCtrl(std::int32_t timeoutMs, std::shared_ptr<nk::TimeSource> time)
    : IHttpCtrl(timeoutMs, std::move(time))
{
}

std::string ZentarionP2HttpCtrl::get_system_info(const std::string& address)
{
    const char* const kWhere = "ZentarionP2HttpCtrl::get_system_info";
    std::string host;
    std::int32_t port = 80;
    if (!split_address(address, host, port)) {
        NK_LOG(kWhere, "{3}IP = %s, bad address", address.c_str());
        return "";
    }
    // The URL is rebuilt from the split host and port rather than from the raw address.
    const std::string url = host + ":" + std::to_string(port) + kInfoPath;
    NK_LOG(kWhere, "GetSystemInfo(%s)", url.c_str());
    if (life()->stopped())
        return "";
    // No credentials: no authentication scheme, no Authorization header.
    std::string headers, body;
    // Any status but 200 ends here with "", which GetSystemInfo turns into the record unchanged.
    const int status = helper()->get(url, nk::HttpPort(port), "", "", headers, body, 0);
    if (status != 200) {
        NK_LOG(kWhere, "{3}IP = %s, Authorization Failed. Return = %d", host.c_str(), status);
        return "";
    }
    XmlElement page;
    std::string version;
    // Only the version is required; a missing model or name becomes "" through TextOf.
    if (page.Parse(body) != 0 || page.GetText(kVersionPath, version) != 0) {
        NK_LOG(kWhere, "{3} %s", body.c_str());
        NK_LOG(kWhere, "{3} IP = %s, Failed to Get FWVersion", host.c_str());
        return "";
    }
    const std::string model = nk::DiscoveredText(TextOf(page, kModelPath));
    const std::string name = nk::DiscoveredText(TextOf(page, kNamePath));

    XmlElement record;
    if (record.Parse(MakeDeviceInfoTemplate(kRecordVersion)) != 0)
        return "";
    record.SetText(kModelNameKey, model);
    record.SetText(kFwVerKey, nk::DiscoveredText(version));
    record.SetText(kDeviceNameKey, name);
    return record.ToString();
}

std::string ZentarionP2HttpCtrl::GetSystemInfo(std::string info, std::string address)
{
    const std::string fetched = get_system_info(address);
    if (fetched.empty())
        return info;
    XmlElement values;
    if (values.Parse(fetched) != 0)
        return info;
    std::string model = TextOf(values, kModelNameKey);
    const std::string version = TextOf(values, kFwVerKey);
    std::string name = TextOf(values, kDeviceNameKey);

    XmlElement record;
    // A caller's record that does not parse is returned as given, and the fetched values are
    // dropped.
    if (record.Parse(info) != 0)
        return info;
    // The order matters: a recorder that reports only one of the two gets it
    // as both.
    if (Missing(model))
        model = name;
    // Example: model "" and name "N/A" make the model "N/A", and the name then stays "N/A", so
    // both fields get "N/A".
    if (Missing(name))
        name = model;
    record.SetText(kModelNameKey, model);
    record.SetText(kFwVerKey, version);
    record.SetText(kDeviceNameKey, name);
    return record.ToString();
}
