/*
 * Drives ValueIP devices by posting JSON documents to their form commands and reading the JSON
 * objects they answer with. Every exchange goes through json_command, which splits the address,
 * serialises the document with write_document, posts it and admits only replies that parse_reply
 * accepts. The file-local helpers then turn each outcome into a pass or a reason text. Login runs
 * login and then get_system_info and reports the built DeviceInfo record. SetIP runs change_name
 * and then change_network, each of which reads the device's current document, changes only the
 * members that differ and posts that document back with type 1.
 */
#include "drivers/ValueIPHttpCtrl.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>

#include "access/HttpHelper.h"
#include "core/DebugLog.h"
#include "core/DeviceInfo.h"
#include "core/xml/XmlElement.h"
#include "discovery/DiscoverText.h"
#include "drivers/DriverHttp.h"
#include "drivers/DriverResults.h"

namespace {

// The command names that json_command appends to kCommandPath; each read and its write-back share
// one name.
const char kLoginCommand[] = "frmUserLogin";
const char kDeviceParaCommand[] = "frmDevicePara";
const char kNetSettingCommand[] = "frmNetSetting_multi";

// The failure texts of the log.
const char kLoginError[] = "Login Error";
const char kUnexpectedError[] = "Unexpected error";
const char kGetInfoError[] = "Get system information error";
const char kNoAddress[] = "no device address, nothing sent";

// The device address with the calling thread, as log lines name them.
std::string Who(const std::string& address)
{
    return address + "(#" + std::to_string(static_cast<long long>(::gettid())) + ")";
}

// True only for a non-empty run of '0'..'9', so "" and "-" are both rejected.
bool IsDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// `text` as an integer: an optional '-' and digits, nothing else, within
// int64 (or within uint64 when not negative).
bool ParseInteger(const std::string& text, ValueIPHttpCtrl::Json& number)
{
    // A leading '-' is split off before the digit check, so "-12" passes but "+12", " 12" and
    // "--1" do not.
    const bool negative = !text.empty() && text[0] == '-';
    if (!IsDigits(negative ? text.substr(1) : text))
        return false;
    // strtoll and strtoull only signal overflow through errno (ERANGE), so errno has to be cleared
    // before the call to be meaningful after it.
    errno = 0;
    char* end = nullptr;
    if (negative) {
        const long long value = std::strtoll(text.c_str(), &end, 10);
        if (errno != 0 || *end != '\0')
            return false;
        number = static_cast<std::int64_t>(value);
        return true;
    }
    // Non-negative text may exceed int64: "9223372036854775808" parses here and is then stored as
    // uint64, while anything beyond uint64 fails with ERANGE.
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0')
        return false;
    // Values that fit are stored as int64, so that the JSON value keeps a signed type wherever one
    // is possible.
    if (value <= static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max()))
        number = static_cast<std::int64_t>(value);
    else
        number = static_cast<std::uint64_t>(value);
    return true;
}

// Returns "" unless GetText fills `value`, so a callers' comparison treats a missing path as an
// empty text.
std::string RecordText(const XmlElement& record, const char* path)
{
    std::string value;
    record.GetText(path, value);
    return value;
}

// The reply's "data" object, or null.
const ValueIPHttpCtrl::Json* DataOf(const ValueIPHttpCtrl::Json& reply)
{
    // Replies whose "data" is missing or is not an object (an array or a string, for example) both
    // give null.
    const auto it = reply.find("data");
    if (it == reply.end() || !it->is_object())
        return nullptr;
    return &*it;
}

// The "data" object of a network settings reply, with `dhcp` its byUseDhcp;
// otherwise null with `message` the reason.
const ValueIPHttpCtrl::Json* NetworkData(const ValueIPHttpCtrl::Json& reply, std::int32_t& dhcp, std::string& message)
{
    const ValueIPHttpCtrl::Json* data = DataOf(reply);
    if (data == nullptr) {
        message = "data is not found";
        return nullptr;
    }
    // A missing byUseDhcp and an unreadable one get different reasons: absence is reported as
    // such, while a value like "yes" or 1.5 is an unexpected error.
    if (!data->contains("byUseDhcp")) {
        message = "current iptype is not found";
        return nullptr;
    }
    if (!ValueIPHttpCtrl::read_integer(*data, "byUseDhcp", dhcp)) {
        message = kUnexpectedError;
        return nullptr;
    }
    return data;
}

// True when the exchange brought a JSON reply; otherwise false with `message`
// the reason: `noAnswer` when nothing or an empty body came back.
bool Replied(ValueIPHttpCtrl::Exchange exchange, const char* noAnswer, std::string& message)
{
    using Exchange = ValueIPHttpCtrl::Exchange;
    // Failed and Empty share the caller's wording because, to the caller, both mean that no usable
    // answer came back.
    switch (exchange) {
    case Exchange::Failed:
    case Exchange::Empty: message = noAnswer; return false;
    case Exchange::NotJson: message = kUnexpectedError; return false;
    case Exchange::Reply: break;
    }
    return true;
}

// True when a read's reply does not refuse the command with a negative
// "result"; otherwise false with `message` the reason.
bool ReadAllowed(const ValueIPHttpCtrl::Json& reply, std::string& message)
{
    // Only a readable negative result blocks a read; no "result", a non-integer one or 0 and above
    // all let the reply through.
    std::int32_t result = 0;
    if (!ValueIPHttpCtrl::refused(reply, result))
        return true;
    message = "Result = " + std::to_string(result) + " -- " + kGetInfoError;
    return false;
}

// True when the reply of a write has "result" 0; otherwise false with
// `message` the reason: `refused` when the device answered another number.
bool Accepted(const ValueIPHttpCtrl::Json& reply, const char* refused, std::string& message)
{
    // A write is stricter than a read: a missing "result" fails, an unreadable one fails, and any
    // value other than 0 (1 as well as -1) counts as the device's refusal.
    std::int32_t result = -1;
    if (!reply.contains("result")) {
        message = "Cannot get result";
        return false;
    }
    if (!ValueIPHttpCtrl::read_integer(reply, "result", result)) {
        message = kUnexpectedError;
        return false;
    }
    if (result != 0) {
        message = refused;
        return false;
    }
    return true;
}

// Splits the address into `host` and `port` and parses the DeviceInfo
// `record` into `values`; otherwise false with `message` the reason.
bool Prepare(std::string& message, const std::string& address, const std::string& record, std::string& host,
             std::int32_t& port, XmlElement& values)
{
    // Without a host nothing is parsed; the split also yields the port that change_network
    // compares with the record's HttpPort.
    if (!ValueIPHttpCtrl::split_address(address, host, port)) {
        message = kNoAddress;
        return false;
    }
    // A non-zero return from Parse means the record is not usable XML, and that is reported as an
    // unexpected error.
    if (values.Parse(record) != 0) {
        message = kUnexpectedError;
        return false;
    }
    return true;
}

}  // namespace

// The timeout goes to the base class and is also kept in timeout_ms_ for this driver's own use.
ValueIPHttpCtrl::ValueIPHttpCtrl(std::int32_t timeoutMs, std::shared_ptr<nk::TimeSource> time)
    : IHttpCtrl(timeoutMs, std::move(time)), timeout_ms_(timeoutMs)
{
}

ValueIPHttpCtrl::~ValueIPHttpCtrl() = default;

// ---- request channel --------------------------------------------------------------

ValueIPHttpCtrl::Json ValueIPHttpCtrl::login_document(const std::string& host, const std::string& user,
                                                      const std::string& password)
{
    // The account travels inside the JSON body as well as in the Basic authentication header; "ip"
    // is the host alone, without its port.
    Json param = Json::object();
    param["ip"] = host;
    param["username"] = user;
    param["pwd"] = password;
    Json document = Json::object();
    document["param"] = std::move(param);
    return document;
}

// Builds {"type","ch","param","data"} in this order, since ordered_json keeps insertion order in
// the posted text.
ValueIPHttpCtrl::Json ValueIPHttpCtrl::request_document(int type, const std::string& host, const std::string& user,
                                                        const std::string& password, const Json& data)
{
    Json document = Json::object();
    document["type"] = type;
    document["ch"] = 1;
    // The "param" object is taken from login_document, so the login and every other command carry
    // identical account fields.
    document["param"] = login_document(host, user, password)["param"];
    // Any `data` that is not an object is replaced by {}, so "data" is always an object in the
    // posted document.
    document["data"] = data.is_object() ? data : Json::object();
    return document;
}

// Serialisation can throw (for example on invalid UTF-8 under other handlers), and the empty
// result here is what json_command takes as "cannot be written".
std::string ValueIPHttpCtrl::write_document(const Json& document)
{
    try {
        // Four-blank indentation, and error_handler_t::replace substitutes invalid UTF-8 instead
        // of throwing.
        return document.dump(4, ' ', false, Json::error_handler_t::replace);
    } catch (...) {
        return "";
    }
}

bool ValueIPHttpCtrl::nesting_within(const std::string& text, std::size_t limit)
{
    // A single counter replaces recursion, so deeply nested input cannot exhaust the stack. For
    // example, "[{}]" reaches depth 2, and "\"[[[\"" stays at 0.
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Inside a string a backslash skips the next character, so an escaped quote (\") does
            // not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > limit)
                return false;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return true;
}

bool ValueIPHttpCtrl::parse_reply(const std::string& body, Json& reply)
{
    // The parser is iterative, but writing a document recurses: nothing
    // deeper than the limit gets in.
    if (!nesting_within(body, kMaxJsonDepth))
        return false;
    // The parser takes a NUL byte for the end of the text and would accept
    // whatever follows it.
    if (body.find('\0') != std::string::npos)
        return false;
    try {
        // Parsing with exceptions off yields a discarded value instead of throwing; arrays and
        // scalars such as "[1]" or "5" are refused because every caller needs an object.
        Json parsed = Json::parse(body, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object())
            return false;
        reply = std::move(parsed);
        return true;
    } catch (...) {
        return false;
    }
}

// Accepts 7, "7" and "-7", and rejects true, 1.5, "1a" and 3000000000 (which is above int32).
bool ValueIPHttpCtrl::read_integer(const Json& object, const char* name, std::int32_t& value)
{
    if (!object.is_object())
        return false;
    const auto it = object.find(name);
    if (it == object.end())
        return false;
    // Both JSON number kinds and integer text are first brought into one JSON number, so the
    // single int32 range check below covers all of them.
    Json number;
    if (it->is_number_unsigned())
        number = it->get<std::uint64_t>();
    else if (it->is_number_integer())
        number = it->get<std::int64_t>();
    else if (!it->is_string() || !ParseInteger(it->get<std::string>(), number))
        return false;
    // An unsigned value is only bounded from above; for example 2147483648 fails while 2147483647
    // passes.
    if (number.is_number_unsigned()) {
        if (number.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            return false;
        value = static_cast<std::int32_t>(number.get<std::uint64_t>());
        return true;
    }
    // A signed int64 must lie between INT32_MIN and INT32_MAX. ParseInteger stores non-negative
    // text as int64 where it fits, so it also reaches this path.
    const std::int64_t signedValue = number.get<std::int64_t>();
    if (signedValue < std::numeric_limits<std::int32_t>::min() ||
        signedValue > std::numeric_limits<std::int32_t>::max())
        return false;
    value = static_cast<std::int32_t>(signedValue);
    return true;
}

bool ValueIPHttpCtrl::refused(const Json& reply, std::int32_t& result)
{
    // `result` is only written when the value read is negative; callers see it unchanged for 0,
    // for positive values or for no "result".
    std::int32_t value = 0;
    if (!read_integer(reply, "result", value) || value >= 0)
        return false;
    result = value;
    return true;
}

// Reads a string member as it stands or an integer member as decimal text (5 becomes "5"); floats,
// booleans and objects fail.
bool ValueIPHttpCtrl::read_text(const Json& object, const char* name, std::string& value)
{
    if (!object.is_object())
        return false;
    const auto it = object.find(name);
    if (it == object.end())
        return false;
    if (it->is_string()) {
        value = it->get<std::string>();
        return true;
    }
    // A numeric name such as 1234 is read as "1234", so a record's name can be compared with it as
    // text.
    if (it->is_number_integer()) {
        value = it->dump();
        return true;
    }
    return false;
}

// The member's JSON type comes from the document the device sent, so the device gets back the same
// kind of value it gave.
bool ValueIPHttpCtrl::write_back(Json& document, const char* name, const std::string& text)
{
    if (!document.is_object())
        return false;
    const auto it = document.find(name);
    Json value;
    // Only a member that is absent decides its type from the text.
    if (it == document.end()) {
        // IsDigits is checked first, so "-1" or "1.5" is added as a string, and "12" is added as
        // the number 12.
        if (!IsDigits(text) || !ParseInteger(text, value))
            value = text;
        document[name] = std::move(value);
        return true;
    }
    // A string member takes the text verbatim, even when the text holds digits only.
    if (it->is_string()) {
        *it = text;
        return true;
    }
    // A number member (integer or float) accepts only integer text, so "8080" works while "80a"
    // leaves it unchanged.
    if (it->is_number() && ParseInteger(text, value)) {
        *it = std::move(value);
        return true;
    }
    // Booleans, nulls, objects and arrays are never overwritten.
    return false;
}

ValueIPHttpCtrl::Exchange ValueIPHttpCtrl::json_command(const Helper& helper, const char* where,
                                                        const std::string& address, const char* command,
                                                        const Json& document, const std::string& user,
                                                        const std::string& password, Answer& answer, Json& reply,
                                                        nk::HttpRequestKind kind)
{
    // Answer is reset first, so a failed exchange never leaves the status or body of an earlier
    // command behind.
    answer = Answer{};
    try {
        std::string host;
        std::int32_t port = 80;
        // A null helper is treated like a missing address: nothing is sent and Failed is returned.
        if (!helper || !split_address(address, host, port)) {
            NK_LOG(where, "[2]%s %s", Who(address).c_str(), kNoAddress);
            return Exchange::Failed;
        }
        // An empty body is taken to mean that write_document failed, and the request is not sent.
        std::string body = write_document(document);
        if (body.empty()) {
            NK_LOG(where, "[2]%s the %s document cannot be written", Who(address).c_str(), command);
            return Exchange::Failed;
        }
        const std::string url = host + ":" + std::to_string(port) + kCommandPath + command;
        NK_LOG(where, "%s %s", Who(address).c_str(), url.c_str());
        std::string headers;
        // The credentials are posted with CURLAUTH_BASIC; `kind` is Read by default, and the
        // writes pass Command.
        answer.status = helper->post(url, nk::HttpPort(port), user, password, std::move(body), headers, answer.body,
                                     CURLAUTH_BASIC, {}, kind);
        // A negative status means no HTTP answer, and the body is cleared so that no partial text
        // remains.
        if (answer.status < 0) {
            answer.body.clear();
            NK_LOG(where, "[2]%s %s: no answer", Who(address).c_str(), command);
            return Exchange::Failed;
        }
        // The account check comes before the body checks, so a 401 or 403 fails even if it carries
        // a JSON body.
        if (answer.status == 401 || answer.status == 403) {
            NK_LOG(where, "[2]%s %s: the account was refused (%d)", Who(address).c_str(), command, answer.status);
            return Exchange::Failed;
        }
        // An empty body is Empty whatever the status was; the status stays in `answer` for callers
        // that need it.
        if (answer.body.empty())
            return Exchange::Empty;
        // Non-2xx statuses with a JSON object body still count as Reply here; the callers judge
        // the reply by its "result".
        if (!parse_reply(answer.body, reply)) {
            NK_LOG(where, "[2]%s %s: the reply is no JSON object (%d)", Who(address).c_str(), command, answer.status);
            return Exchange::NotJson;
        }
        return Exchange::Reply;
    } catch (...) {
        NK_LOG(where, "[2]%s %s failed", Who(address).c_str(), command);
        return Exchange::Failed;
    }
}

// ---- login and system information ------------------------------------------------

bool ValueIPHttpCtrl::login(std::string& message, const std::string& address, const std::string& user,
                            const std::string& password)
{
    // The address is split here too, because the host itself is part of the login document.
    const char* const kWhere = "ValueIPHttpCtrl::login";
    std::string host;
    std::int32_t port = 80;
    if (!split_address(address, host, port)) {
        message = kNoAddress;
        return false;
    }
    Answer answer;
    Json reply;
    if (!Replied(json_command(helper(), kWhere, address, kLoginCommand, login_document(host, user, password), user,
                              password, answer, reply),
                 kLoginError, message))
        return false;
    // `result` starts at -1, so a login reply with no "result" member also ends as "Result = -1 --
    // Login error".
    std::int32_t result = -1;
    // A "result" that is present but unreadable is reported as an unexpected error rather than as
    // a refusal.
    if (reply.contains("result") && !read_integer(reply, "result", result)) {
        message = kUnexpectedError;
        return false;
    }
    if (result < 0) {
        message = "Result = " + std::to_string(result) + " -- Login error";
        return false;
    }
    return true;
}

// On failure `record` carries the reason text instead of a record, and the caller logs it.
bool ValueIPHttpCtrl::get_system_info(std::string& record, const std::string& address, const std::string& user,
                                      const std::string& password)
{
    const char* const kWhere = "ValueIPHttpCtrl::get_system_info";
    std::string host;
    std::int32_t port = 80;
    if (!split_address(address, host, port)) {
        record = kNoAddress;
        return false;
    }
    // One type-0 read document serves both queries, because neither of them takes any data.
    const Json read = request_document(0, host, user, password, Json::object());
    Answer answer;
    Json reply;
    if (!Replied(json_command(helper(), kWhere, address, kDeviceParaCommand, read, user, password, answer, reply),
                 kGetInfoError, record) ||
        !ReadAllowed(reply, record))
        return false;
    const Json* data = DataOf(reply);
    std::string name, version;
    if (data == nullptr) {
        record = "data does not found";
        return false;
    }
    if (!read_text(*data, "sDVRName", name)) {
        record = "sDVRName does not found";
        return false;
    }
    if (!read_text(*data, "SwVersion", version)) {
        record = "SwVersion does not found";
        return false;
    }

    // `answer` and `reply` are reused; on Reply the second exchange overwrites `reply`, and on
    // every other outcome the method returns.
    if (!Replied(json_command(helper(), kWhere, address, kNetSettingCommand, read, user, password, answer, reply),
                 kGetInfoError, record) ||
        !ReadAllowed(reply, record))
        return false;
    // Only byUseDhcp is taken from the network reply; NetworkData fails when it is missing or does
    // not read as an integer.
    std::int32_t dhcp = 0;
    if (NetworkData(reply, dhcp, record) == nullptr)
        return false;

    // The record starts from the 1.0 template and gets only the name, the firmware version and the
    // IP type.
    XmlElement info;
    info.Parse(MakeDeviceInfoTemplate("1.0"));
    info.SetText("DeviceName", nk::DiscoveredText(name));
    info.SetText("FwVer", nk::DiscoveredText(version));
    // Any non-zero byUseDhcp selects IpTypeName[0], the same entry change_network takes for a
    // request for DHCP.
    info.SetText("IpType", IpTypeName[dhcp != 0 ? 0 : 1]);
    record = info.ToString();
    return true;
}

// The report is sent exactly once, after the try block, so an exception still produces (key, "").
void ValueIPHttpCtrl::Login(std::string key, std::string address, std::string user, std::string password,
                            HttpCtrlCallback callback)
{
    const char* const kWhere = "ValueIPHttpCtrl::Login";
    std::string result;
    try {
        NK_LOG(kWhere, "{5}%s Login, key %s, user %s", Who(address).c_str(), nk::LoggableKey(key).c_str(),
               user.c_str());
        std::string message;
        std::string record;
        // The system information is queried only after the login has succeeded.
        if (!login(message, address, user, password)) {
            NK_LOG(kWhere, "[2]%s %s", Who(address).c_str(), message.c_str());
        } else if (!get_system_info(record, address, user, password)) {
            NK_LOG(kWhere, "[2]%s %s", Who(address).c_str(), record.c_str());
        } else {
            result = std::move(record);
        }
    } catch (...) {
        result.clear();
    }
    nk::Report(key, result, callback);
}

// ---- name and network -------------------------------------------------------------

bool ValueIPHttpCtrl::change_name(std::string& message, const std::string& address, const std::string& user,
                                  const std::string& password, const std::string& record)
{
    // The name step runs as a read, then a comparison, and a write only when the name differs.
    const char* const kWhere = "ValueIPHttpCtrl::change_name";
    NK_LOG(kWhere, "{5}%s Change device name", Who(address).c_str());
    std::string host;
    std::int32_t port = 80;
    XmlElement values;
    if (!Prepare(message, address, record, host, port, values))
        return false;
    // This is the name asked for, taken from the DeviceInfo record that SetIP passes as its key.
    const std::string name = RecordText(values, "DeviceName");

    Answer answer;
    Json reply;
    if (!Replied(json_command(helper(), kWhere, address, kDeviceParaCommand,
                              request_document(0, host, user, password, Json::object()), user, password, answer, reply),
                 kGetInfoError, message) ||
        !ReadAllowed(reply, message))
        return false;
    const Json* data = DataOf(reply);
    if (data == nullptr) {
        message = "data is not found";
        return false;
    }
    std::string current;
    if (!read_text(*data, "sDVRName", current)) {
        message = "current name is not found";
        return false;
    }
    // An unchanged name counts as success without any write.
    if (current == name)
        return true;

    // The write-back starts from the device's own data object, so every other member goes back
    // exactly as it came.
    Json document = *data;
    if (!write_back(document, "sDVRName", name)) {
        message = "sDVRName cannot take the new name";
        return false;
    }
    // Type 1 with kind Command marks a write; Accepted then requires "result" 0.
    if (!Replied(json_command(helper(), kWhere, address, kDeviceParaCommand,
                              request_document(1, host, user, password, document), user, password, answer, reply,
                              nk::HttpRequestKind::Command),
                 kGetInfoError, message))
        return false;
    // Here Accepted supplies the reason texts for a missing, unreadable or non-zero result.
    return Accepted(reply, "Set device name failed", message);
}

// Reads the network document and changes DHCP, the HTTP port and the address only where they
// differ from the record, then writes it back once.
bool ValueIPHttpCtrl::change_network(std::string& message, const std::string& address, const std::string& user,
                                     const std::string& password, const std::string& record)
{
    const char* const kWhere = "ValueIPHttpCtrl::change_network";
    NK_LOG(kWhere, "{5}%s Change Network", Who(address).c_str());
    std::string host;
    std::int32_t port = 80;
    XmlElement values;
    if (!Prepare(message, address, record, host, port, values))
        return false;
    // These are the targets from the record; the current port and address are those of `address`,
    // not the ones the device reports.
    const std::string newAddress = RecordText(values, "Ipv4/Addr");
    const std::string newPort = RecordText(values, "HttpPort");
    // True only when the record's IpType is IpTypeName[0]; any other text, "" included, asks for
    // no DHCP.
    const bool wantDhcp = RecordText(values, "IpType") == IpTypeName[0];

    Answer answer;
    Json reply;
    if (!Replied(json_command(helper(), kWhere, address, kNetSettingCommand,
                              request_document(0, host, user, password, Json::object()), user, password, answer, reply),
                 kGetInfoError, message) ||
        !ReadAllowed(reply, message))
        return false;
    // byUseDhcp is the only current value taken from the device; the other comparisons use the
    // address being used.
    std::int32_t dhcp = 0;
    const Json* data = NetworkData(reply, dhcp, message);
    if (data == nullptr)
        return false;

    // Only the members that differ change, each keeping its JSON type; the
    // rest of the document goes back as the device gave it.
    Json document = *data;
    // `changed` is set only when write_back succeeds, so it shows whether any member actually took
    // a new value.
    bool changed = false;
    const auto change = [&](const char* member, const std::string& text) {
        if (!write_back(document, member, text)) {
            message = std::string(member) + " cannot take the new value";
            return false;
        }
        changed = true;
        return true;
    };
    // Any non-zero byUseDhcp counts as DHCP on, so a device value of 2 with wantDhcp true needs no
    // change.
    if (wantDhcp != (dhcp != 0) && !change("byUseDhcp", wantDhcp ? "1" : "0"))
        return false;
    // The comparison is textual: with port 80, an HttpPort of "80" changes nothing, while "080" or
    // "" is written.
    if (newPort != std::to_string(port) && !change("wHttpPortNo", newPort))
        return false;
    // When the record's address equals the host used, struDVRIP is left as it is.
    if (newAddress != host && !change("struDVRIP", newAddress))
        return false;
    // When nothing differs, the method returns true without sending a write.
    if (!changed) {
        NK_LOG(kWhere, "%s No change network setting", Who(address).c_str());
        return true;
    }

    // All the changes go out in one write, sent to the address and port in use before the change.
    if (!Replied(json_command(helper(), kWhere, address, kNetSettingCommand,
                              request_document(1, host, user, password, document), user, password, answer, reply,
                              nk::HttpRequestKind::Command),
                 "Set Network error", message))
        return false;
    return Accepted(reply, "Set network failed", message);
}

// `key` holds the DeviceInfo record: both steps read their targets from it, and the report is
// addressed by its MacAddr.
void ValueIPHttpCtrl::SetIP(std::string key, std::string address, std::string user, std::string password,
                            HttpCtrlCallback callback)
{
    const char* const kWhere = "ValueIPHttpCtrl::SetIP";
    // The MAC is taken before the try block, so even the report after an exception names the
    // device.
    const std::string mac = nk::RecordMacAddr(key);
    bool ok = false;
    try {
        NK_LOG(kWhere, "{5}%s SetIP, key %s, user %s", Who(address).c_str(), mac.c_str(), user.c_str());
        std::string message;
        const bool named = change_name(message, address, user, password, key);
        if (!named)
            NK_LOG(kWhere, "[2]%s %s", Who(address).c_str(), message.c_str());
        // The network step runs also when the name step failed.
        message.clear();
        // The network step runs whatever the name step gave; the message is cleared first so the
        // two reasons never mix.
        const bool networked = change_network(message, address, user, password, key);
        if (!networked)
            NK_LOG(kWhere, "[2]%s %s", Who(address).c_str(), message.c_str());
        // The report is "OK" only when both steps succeeded.
        ok = named && networked;
    } catch (...) {
        ok = false;
    }
    // The report is sent after the try block, so it happens exactly once, with kResultEmpty on any
    // failure or exception.
    nk::Report(mac, ok ? nk::kResultOk : nk::kResultEmpty, callback);
}
