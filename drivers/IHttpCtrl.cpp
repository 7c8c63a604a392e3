#include "drivers/IHttpCtrl.h"

#include <algorithm>
#include <cstdint>

#include "access/HttpHelper.h"
#include "access/SplitAddress.h"
#include "core/ExtractBetween.h"

IHttpCtrl::IHttpCtrl(std::int32_t timeoutMs, std::shared_ptr<nk::TimeSource> time)
    : helper_(std::make_shared<CHttpHelper>(timeoutMs)), life_(std::make_shared<nk::DriverLife>(std::move(time)))
{
    helper_->set_transfer_timeout(TransferBoundMs(timeoutMs));
}

std::int32_t IHttpCtrl::TransferBoundMs(std::int32_t timeoutMs)
{
    const std::int64_t bound = std::int64_t(kTransferBoundFactor) * std::max<std::int64_t>(timeoutMs, 1000);
    return static_cast<std::int32_t>(std::min<std::int64_t>(bound, INT32_MAX));
}

IHttpCtrl::~IHttpCtrl() { stop(); }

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
    life_->stop();
    helper_->abort();
}
