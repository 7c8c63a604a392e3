// The firmware command's rules that need no window: the road a device's
// firmware takes, what each report of its driver does to the row and to the
// device's run, the numbers those reports carry, and the one-second
// countdown of the devices whose upload job was accepted.
#pragma once

#include <string>

namespace nk {

// STATUS while a device that counted its reboot down is asked whether it is
// back.
extern const char kStatusWaitingForDevice[];
// STATUS of a device that took a factory reset and has not answered at its
// old address since: it may answer at another one, where Refresh finds it.
extern const char kStatusResetRefresh[];

// The road of a checked row, by its PROTOCOL cell and, for the maker's
// devices, the driver kind remembered for its MAC.
enum class FirmwareRoad {
    Afreey,     // the controller's upload job, then the 300-second countdown
    DynaColor,  // as Afreey
    NoRoad,     // SDM705: nothing is sent, the row reads "Fail"
    ValueIP,    // driver "ValueIP" on the "main" dispatcher
    Dvr,        // driver "DVR" on "main" (driver kind "DVR")
    IpCam,      // driver "ZTIPCam" on "main": every other device
};
FirmwareRoad ChooseFirmwareRoad(const std::string& protocol, const std::string& driverKind);
// The dispatcher's driver name of a driver road; "" for the others.
std::string FirmwareDriverName(FirmwareRoad road);
// STATUS when the command hands the row over: "Uploading" for the job
// roads, "Processing" for a DVR, "Queueing" for the other driver roads
// (waiting for their turn on "main"); "Fail" when there is no road.
std::string FirmwareStartStatus(FirmwareRoad road);
// The maker's cameras and recorders may take the IPv6 address.
bool FirmwareRoadTakesIpv6(FirmwareRoad road);

// The driver report a step handles.
enum class FirmwareStage {
    Upload,      // the upload on "main": "0" as it starts, "100" when taken
    Flashing,    // the flashing poll: percent
    RebootWait,  // the reboot wait: seconds left, the question whether back, "0" when back
};

// What follows a report on the device's own dispatcher.
enum class FirmwareNext {
    None,
    FlashingPoll,   // QueryUpdateFirmwareProgress with the key
    RebootWait,     // QueryRebootProgress with the key (ZTIPCam, DVR)
    ValueIPReboot,  // Reboot with the MAC as key and the key's account
};

struct FirmwareStepOutcome {
    // The row's new STATUS; "" leaves it.
    std::string status;
    FirmwareNext next = FirmwareNext::None;
    // The run is over (Success or Fail): the device's dispatcher goes and
    // the run stops counting as busy work.
    bool endRun = false;
    // The row is unlocked (a ValueIP device back after its reboot).
    bool unlock = false;
    // The table's layout is renewed and repainted.
    bool refresh = false;
};

// One report of a device's run. Upload: "" fails, exactly "100" starts
// flashing at 0 %, anything else reads "Uploading". Flashing: "" or a
// negative number fails, 100 or more (drivers end with 150) starts the
// reboot wait, else "Flushing n %". Reboot wait, read by
// ReadCountdownReport: n seconds left read "Rebooting n sec", the driver's
// question whether the device is back (kResultAskingBack) reads
// kStatusWaitingForDevice, a factory-reset device not back
// (kResultResetAway) ends in kStatusResetRefresh, the count's end ("0", or
// "Success" from a driver that does not count) is "Success"; "" and any
// other text fail. A ValueIP device is unlocked by its success and keeps its
// lock otherwise.
FirmwareStepOutcome DecideFirmwareStep(FirmwareRoad road, FirmwareStage stage, const std::string& result);

// A report's number: leading blanks, an optional sign and the leading
// decimal digits (clamped to the int range); 0 when the text does not start
// with a number.
int ReadReportNumber(const std::string& text);

// One tick of a device's countdown: one second less, never below 0. The
// row's new STATUS: "Uploading n sec" while seconds are left, "Success"
// when they reach 0 (written once the device answers again: see
// FirmwareRuns::Tick), "" (nothing written) once they were 0 already.
std::string TickCountdown(int& seconds);

}  // namespace nk
