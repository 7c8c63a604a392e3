// Fuzz entry point of the TKR61VV camera's reply readers: the input is taken
// as a device's reply. Whatever it holds, nothing reads outside it (the
// sanitizers watch) and: a number read from a member holds only digits and
// points and stands in the reply (double quotes aside); a name is only found
// in a reply that names "DeviceName" (double quotes aside); a login counts as refused only when the
// reply holds "error".
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/DebugLog.h"
#include "drivers/TKR61VVHttpCtrl.h"
#include "fuzz/quiet_log.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

void CheckNumber(const std::string& reply, const std::string& unquoted, const char* key)
{
    const std::string number = TKR61VVHttpCtrl::extract_number(reply, key);
    if (number.find_first_not_of("0123456789.") != std::string::npos)
        Fail("a number with other characters", number);
    if (!number.empty() && unquoted.find(number) == std::string::npos)
        Fail("a number that is not in the reply", number);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    nkfuzz::QuietLog();
    const std::string reply(reinterpret_cast<const char*>(data), size);
    std::string unquoted = reply;
    unquoted.erase(std::remove(unquoted.begin(), unquoted.end(), '"'), unquoted.end());

    for (const char* key : {"IPv4DNS", "IPv4Gateway", "HttpPort", ""})
        CheckNumber(reply, unquoted, key);
    const std::string name = TKR61VVHttpCtrl::parse_device_name(reply);
    if (!name.empty() && unquoted.find("DeviceName") == std::string::npos)
        Fail("a name from a reply without DeviceName", name);
    if (TKR61VVHttpCtrl::login_refused(reply) && reply.find("error") == std::string::npos)
        Fail("a refusal without \"error\"", reply);
    return 0;
}
