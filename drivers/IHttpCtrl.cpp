/*
 * Implements the shared base of the drivers. The constructor creates the HTTP helper with the
 * connect time-out and then sets its whole-transfer bound from TransferBoundMs. Every operation
 * the base defines is an empty stub, and the two static helpers only forward to the free
 * functions. stop() shuts down the life block and the helper together, and the destructor calls
 * it.
 */
#include "drivers/IHttpCtrl.h"

#include <algorithm>
#include <cstdint>

#include "access/HttpHelper.h"
#include "access/SplitAddress.h"
#include "core/ExtractBetween.h"

IHttpCtrl::IHttpCtrl(std::int32_t timeoutMs, std::shared_ptr<nk::TimeSource> time)
    : helper_(std::make_shared<CHttpHelper>(timeoutMs)), life_(std::make_shared<nk::DriverLife>(std::move(time)))
{
    // The connect time-out goes to the CHttpHelper constructor, while the overall bound is set
    // here, once, before any request can be sent.
    helper_->set_transfer_timeout(TransferBoundMs(timeoutMs));
}

std::int32_t IHttpCtrl::TransferBoundMs(std::int32_t timeoutMs)
{
    // The product is computed in 64 bits so a large time-out cannot overflow. For example, 500 ms
    // is raised to 1000, giving 2000, and INT32_MAX gives about twice that, which is then clamped
    // back to INT32_MAX.
    const std::int64_t bound = std::int64_t(kTransferBoundFactor) * std::max<std::int64_t>(timeoutMs, 1000);
    return static_cast<std::int32_t>(std::min<std::int64_t>(bound, INT32_MAX));
}

// Threads hold their own shared_ptrs to the helper and the life block, so the destructor stops
// both rather than waiting on those threads.
IHttpCtrl::~IHttpCtrl() { stop(); }

// ---- the stubs of the operations a driver does not support -------------------

void IHttpCtrl::Reboot(std::string, std::string, std::string, std::string, HttpCtrlCallback) {}
void IHttpCtrl::Login(std::string, std::string, std::string, std::string, HttpCtrlCallback) {}
void IHttpCtrl::SetIP(std::string, std::string, std::string, std::string, HttpCtrlCallback) {}
void IHttpCtrl::LoadConfigulation(std::string, std::string, std::string, std::string, HttpCtrlCallback) {}
void IHttpCtrl::SaveConfigulation(std::string, std::string, std::string, std::string, HttpCtrlCallback) {}
void IHttpCtrl::UpdateFirmware(std::string, std::string, std::string, std::string, HttpCtrlCallback) {}
void IHttpCtrl::LoadDefault(std::string, std::string, std::string, std::string, HttpCtrlCallback) {}
void IHttpCtrl::QueryUpdateFirmwareProgress(std::string, HttpCtrlCallback) {}
void IHttpCtrl::QueryRebootProgress(std::string, HttpCtrlCallback) {}
std::string IHttpCtrl::GetMCUVersion(std::string, std::string) { return ""; }
// The stub returns the record it was given, unchanged.
std::string IHttpCtrl::GetSystemInfo(std::string info, std::string) { return info; }

bool IHttpCtrl::split_address(const std::string& address, std::string& host, std::int32_t& port)
{
    return ::split_address(address, host, port);
}

std::string IHttpCtrl::ExtractBetween(const std::string& text, const std::string& begin, const std::string& end)
{
    return ::ExtractBetween(text, begin, end);
}

void IHttpCtrl::stop()
{
    // The life block is stopped first, so that sleeps wake and threads see the stop. The helper is
    // then aborted, which ends a transfer in progress and makes later requests fail at once.
    life_->stop();
    helper_->abort();
}
