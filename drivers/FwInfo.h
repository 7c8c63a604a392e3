// The FWInfo record: the small XML job description that the dispatcher
// builds for the maintenance operations and hands to a driver as its key.
// It holds the device account's password: it never leaves the process and is
// logged only in its log form.
#pragma once

#include <string>

// One line, in this order:
//   <FWInfo version="1.0"><Addr>..</Addr><MacAddr>..</MacAddr>
//   <ModelName>..</ModelName><FwFile>..</FwFile><Username>..</Username>
//   <Password>..</Password></FWInfo>
// An empty value gives an empty element ("<FwFile></FwFile>"); "&", "<" and
// ">" in a value are written as "&amp;", "&lt;" and "&gt;". Note the argument
// order: the file comes before the model name.
std::string make_fw_info(const std::string& address, const std::string& mac, const std::string& file,
                         const std::string& model, const std::string& user, const std::string& password);

namespace nk {

// The log form of an FWInfo record: the same record with every Password
// element emptied, as one line that parses. "" when the text does not parse
// (it might hold a password in a form that cannot be found).
std::string FwInfoForLog(const std::string& record);

// The device account an FWInfo record names: its Addr, Username and
// Password, each "" where missing or when the record does not parse.
struct FwInfoAccount {
    std::string addr;
    std::string user;
    std::string password;
};
FwInfoAccount ReadFwInfoAccount(const std::string& record);

}  // namespace nk
