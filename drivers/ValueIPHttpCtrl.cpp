#include "drivers/ValueIPHttpCtrl.h"

#include <nlohmann/json.hpp>

#include "access/HttpHelper.h"

ValueIPHttpCtrl::ValueIPHttpCtrl(std::int32_t timeoutMs, std::shared_ptr<nk::TimeSource> time)
    : IHttpCtrl(timeoutMs, std::move(time)), timeout_ms_(timeoutMs)
{
}

ValueIPHttpCtrl::~ValueIPHttpCtrl() = default;

void ValueIPHttpCtrl::Login(std::string, std::string, std::string, std::string, HttpCtrlCallback) {}

void ValueIPHttpCtrl::SetIP(std::string, std::string, std::string, std::string, HttpCtrlCallback) {}
