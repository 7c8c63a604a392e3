// Placeholder for the firmware upload of ZentarionP3HttpCtrl until the raw
// upload lands: every upload fails before anything is sent.
#include "drivers/ZentarionP3HttpCtrl.h"

void ZentarionP3HttpCtrl::UpdateFirmware(std::string key, std::string, std::string, std::string,
                                         HttpCtrlCallback callback)
{
    notify_progress(key, -1, callback);
}

bool ZentarionP3HttpCtrl::probe_md5(const std::string&, std::int32_t, const std::string&, const std::string&,
                                    std::string&, std::string&)
{
    return false;
}

std::string ZentarionP3HttpCtrl::build_upload_request(const std::string&, const std::string&, const std::string&,
                                                      const std::string&, const std::string&, const std::string&,
                                                      const std::string&)
{
    return "";
}

bool ZentarionP3HttpCtrl::read_whole_file(const std::string&, std::string&) { return false; }

bool ZentarionP3HttpCtrl::dvr_post(const std::string&, const std::string&, const std::string&) { return false; }
