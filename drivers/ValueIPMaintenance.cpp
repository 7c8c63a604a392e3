// Placeholder bodies for the ValueIP maintenance operations (reboot,
// configuration export and import, factory default, flashing progress and
// firmware upload) so the driver links; this file's contents are replaced by
// the operations themselves. Until then they report nothing.
#include "drivers/ValueIPHttpCtrl.h"

void ValueIPHttpCtrl::Reboot(std::string, std::string, std::string, std::string, HttpCtrlCallback) {}

void ValueIPHttpCtrl::LoadConfigulation(std::string, std::string, std::string, std::string, HttpCtrlCallback) {}

void ValueIPHttpCtrl::SaveConfigulation(std::string, std::string, std::string, std::string, HttpCtrlCallback) {}

void ValueIPHttpCtrl::UpdateFirmware(std::string, std::string, std::string, std::string, HttpCtrlCallback) {}

void ValueIPHttpCtrl::LoadDefault(std::string, std::string, std::string, std::string, HttpCtrlCallback) {}

void ValueIPHttpCtrl::QueryUpdateFirmwareProgress(std::string, HttpCtrlCallback) {}

void ValueIPHttpCtrl::reboot_countdown(const Life&, const std::string&, std::int32_t, const HttpCtrlCallback&) {}

void ValueIPHttpCtrl::query_update_firmware_progress(const Helper&, const Life&, const std::string&,
                                                     const HttpCtrlCallback&)
{
}

std::int32_t ValueIPHttpCtrl::query_and_parse_progress(const Helper&, const std::string&) { return -1; }
