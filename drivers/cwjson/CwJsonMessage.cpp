/*
 * Builds and reads the CW_JSON messages of the header. BuildCwJsonHead adds a head object to a
 * caller's document and takes a fresh id from the one shared atomic counter. The login and
 * heartbeat builders go through BuildCwJsonRequest with a record, while readers parse text into a
 * local JsonDocument and copy head and body members into records through BodyReader and ReadBody.
 * Framing prefixes "CWP", the byte length and "@". The configuration upload pieces assemble an
 * HTTP multipart head and copy a boundary line in front of caller data.
 */
#include "drivers/cwjson/CwJsonMessage.h"

#include <atomic>
#include <cstring>
#include <limits>

#include "drivers/cwjson/CwJsonCatalogue.h"

namespace nk {

namespace {

// The process-wide message counter: the first message carries 1.
std::atomic<int32_t> g_messageCounter{1};

// fetch_add returns the value before the increment, so the first id handed out is 1; relaxed order
// is enough because only distinct ids are needed, not ordering against other memory.
int32_t NextMessageId() { return g_messageCounter.fetch_add(1, std::memory_order_relaxed); }

bool HasAny(const std::string& text, const char* bytes, std::size_t count)
{
    // The explicit count lets the set hold a NUL byte, which a plain C-string set would treat as
    // its end.
    return text.find_first_of(bytes, 0, count) != std::string::npos;
}

}  // namespace

JsonNode* BuildCwJsonHead(const std::string& action, const std::string& token, JsonDocument& doc, int32_t* messageId,
                          bool reply)
{
    JsonNode* head = doc.AddMember(kJsonObjectMember, "head", std::string(), 0);
    head->AddMember(kJsonStringMember, "version", "1.0", 0);
    // Values are escaped here because the writer puts a string member's value between quotes
    // exactly as stored.
    head->AddMember(kJsonStringMember, "token", EscapeJsonString(token), 0);
    head->AddMember(kJsonStringMember, "type", reply ? "response" : "request", 0);
    head->AddMember(kJsonStringMember, "action", EscapeJsonString(action), 0);
    const int32_t id = NextMessageId();
    // The id goes in as the number argument; the writer prints a number member from that number,
    // not from its text.
    head->AddMember(kJsonNumberMember, "message_id", std::string(), id);
    if (messageId != nullptr)
        *messageId = id;
    return head;
}

bool ParseCwJsonHead(const JsonDocument& doc, CwJsonHead* head)
{
    const JsonNode* h = doc.Find("head");
    if (h == nullptr || head == nullptr)
        return false;
    cwjson_detail::BodyReader reader(h, cwjson_detail::BodyReader::Repeated::Last);
    CwJsonHead::Fields(*head, reader);
    return true;
}

bool ParseCwJsonReplyHead(std::string_view text, CwJsonHead* head)
{
    JsonDocument doc;
    if (!doc.Parse(text))
        return false;
    // The head result is not checked, so a text that parses but has no head still gives true with
    // the record untouched.
    ParseCwJsonHead(doc, head);
    return true;
}

bool ParseCwJsonReply(std::string_view text, CwJsonHead* head)
{
    if (!ParseCwJsonReplyHead(text, head))
        return false;
    if (head != nullptr) {
        constexpr auto kMax = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());
        // Clamped to the int32_t range: a text longer than 2147483647 bytes stores 2147483647.
        head->length = static_cast<int32_t>(text.size() < kMax ? text.size() : kMax);
    }
    return true;
}

std::string FrameCwpMessage(std::string_view json)
{
    // The length counts bytes, not characters: "{}" becomes "CWP2@{}".
    std::string out = "CWP" + std::to_string(json.size()) + "@";
    out.append(json.data(), json.size());
    return out;
}

// A null pointer frames as an empty text, "CWP0@".
std::string FrameCwpText(const char* text) { return FrameCwpMessage(text != nullptr ? text : ""); }

std::string BuildCwJsonAuth(const std::string& user, const std::string& password, int32_t* messageId)
{
    CwJsonAuthRequest request;
    request.UserName = user;
    request.UserPassword = password;
    return BuildCwJsonRequest<CwJsonAction::Auth>(request, std::string(), messageId);
}

bool ParseCwJsonAuthReply(std::string_view text, CwJsonHead* head, std::string* token)
{
    JsonDocument doc;
    if (!doc.Parse(text))
        return false;
    ParseCwJsonHead(doc, head);
    const JsonNode* body = doc.Find("body");
    if (body != nullptr && token != nullptr) {
        CwJsonAuthReply reply;
        // Seeding the record with the caller's token means any field ReadBody leaves alone comes
        // back as the caller's value.
        reply.token = *token;
        cwjson_detail::ReadBody(body, &reply);
        *token = reply.token;
    }
    return true;
}

std::string BuildCwJsonHeartBeat(const std::string& token, int32_t* messageId)
{
    return BuildCwJsonRequest<CwJsonAction::HeartBeat>(CwJsonEmptyRecord{}, token, messageId);
}

int ParseCwJsonAlarmMessages(std::string_view text, std::vector<CwJsonAlarmMessage>* messages)
{
    if (messages == nullptr)
        return 0;
    JsonDocument doc;
    const JsonNode* body = cwjson_detail::ParseBody(doc, text);
    if (body == nullptr)
        return 0;
    const JsonNode* list = body->FindChild("Msg");
    // A Msg that is absent or not an array returns 0 before BodyReader touches the vector.
    if (list == nullptr || list->kind != kJsonArrayMember)
        return 0;
    cwjson_detail::BodyReader reader(body);
    reader.List("Msg", *messages, kCwJsonAlarmCapacity);
    return static_cast<int>(messages->size());
}

const char* const kCfgUploadBoundary = "---------------------------7de3aa27611444";

std::string BuildCfgUploadHeader(const std::string& host, const std::string& fileName, uint64_t contentLength)
{
    static const char kLineBreaks[] = {'\r', '\n', '\0'};
    static const char kFileNameStops[] = {'\r', '\n', '\0', '"'};
    // sizeof covers every listed byte, NUL included; kFileNameStops has no terminator, so the
    // count is what bounds the search. A host such as "a\r\nX: y" gives an empty result.
    if (HasAny(host, kLineBreaks, sizeof kLineBreaks) || HasAny(fileName, kFileNameStops, sizeof kFileNameStops))
        return std::string();
    std::string out;
    out += "POST /webs/updateCfg HTTP/1.1\r\n";
    out += "Accept: text/html, application/xhtml+xml, */*\r\n";
    out += "Referer: http://" + host + "/live.html\r\n";
    out += "Accept-Language: zh-CN\r\n";
    out += "User-Agent: Mozilla/5.0 (Windows NT 6.1; Trident/7.0; rv:11.0) like Gecko\r\n";
    out += std::string("Content-Type: multipart/form-data; boundary=") + kCfgUploadBoundary + "\r\n";
    out += "Accept-Encoding: gzip, deflate\r\n";
    out += "Host: " + host + "\r\n";
    out += "Content-Length: " + std::to_string(contentLength) + "\r\n";
    out += "DNT: 1\r\n";
    out += "Connection: Keep-Alive\r\n";
    out += "Cache-Control: no-cache\r\n";
    out += "Content-Disposition: form-data; name=\"fileurl\"; filename=\"" + fileName + "\"\r\n";
    out += "Content-Type: application/octet-stream\r\n";
    out += "\r\n";
    return out;
}

bool PrependBoundaryLine(const char* data, std::size_t dataLength, char* buffer, std::size_t bufferSize,
                         std::size_t* outLength)
{
    const std::string line = std::string("boundary=") + kCfgUploadBoundary + "\r\n";
    if (buffer == nullptr || (data == nullptr && dataLength != 0))
        return false;
    // The size is tested before the subtraction so it cannot wrap; with a 60-byte line, a 70-byte
    // buffer takes at most 10 data bytes.
    if (bufferSize < line.size() || bufferSize - line.size() < dataLength)
        return false;
    std::memcpy(buffer, line.data(), line.size());
    // With no data the second copy is skipped, so a null data pointer of length zero never reaches
    // memcpy.
    if (dataLength != 0)
        std::memcpy(buffer + line.size(), data, dataLength);
    if (outLength != nullptr)
        *outLength = line.size() + dataLength;
    return true;
}

}  // namespace nk
