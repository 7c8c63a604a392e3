// The CW_JSON message shape of the TKR61VV camera family: a JSON object with a
// `head` object naming the action and a `body` with the action's data. Here:
// the head builder and readers, the message counter, the "CWP" length frame,
// the login and heartbeat messages, the alarm-notification reader and the
// head of a multipart configuration upload.
//
// Builders and readers keep no state between calls except the message
// counter, which advances atomically; they may run on several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/cwjson/JsonDocument.h"
#include "drivers/cwjson/JsonText.h"

namespace nk {

// Byte capacities of record texts; longer texts are cut on a UTF-8
// character boundary.
inline constexpr std::size_t kCwJsonTextCapacity = 32;
inline constexpr std::size_t kCwJsonReasonCapacity = 128;
inline constexpr std::size_t kCwJsonEventCapacity = 128;

// The head of a reply, as read by the head readers.
struct CwJsonHead {
    std::string version;  // at most kCwJsonTextCapacity bytes
    std::string token;    // at most kCwJsonTextCapacity bytes
    std::string type;     // at most kCwJsonTextCapacity bytes
    int32_t code = 0;
    std::string reason;  // at most kCwJsonReasonCapacity bytes
    std::string action;  // at most kCwJsonTextCapacity bytes
    int32_t length = 0;  // length of the whole reply text (ParseCwJsonReply only)
    int32_t message_id = 0;
    std::string event;  // at most kCwJsonEventCapacity bytes

    // The members of a head (`length` is none of them).
    template <class R, class V>
    static void Fields(R& r, V& v)
    {
        v.Text("version", r.version, kCwJsonTextCapacity);
        v.Text("token", r.token, kCwJsonTextCapacity);
        v.Text("type", r.type, kCwJsonTextCapacity);
        v.Number("code", r.code);
        v.Text("reason", r.reason, kCwJsonReasonCapacity);
        v.Text("action", r.action, kCwJsonTextCapacity);
        v.Number("message_id", r.message_id);
        v.Text("event", r.event, kCwJsonEventCapacity);
    }
};

// Adds the `head` object member to the document: version "1.0", the token,
// type "request" (or "response" with `reply`), the action as given (the full
// "CW_JSON_..." name) and the next message id, which is also stored in
// `messageId` when given. Returns the head node.
JsonNode* BuildCwJsonHead(const std::string& action, const std::string& token, JsonDocument& doc, int32_t* messageId,
                          bool reply);

// Copies the known members of the top-level `head` into the record; unknown
// members are ignored, missing ones keep their field. False (record
// unchanged) when there is no head.
bool ParseCwJsonHead(const JsonDocument& doc, CwJsonHead* head);

// Parses a reply and reads its head; ParseCwJsonReply also sets `length`.
// False when the text does not parse.
bool ParseCwJsonReply(std::string_view text, CwJsonHead* head);
bool ParseCwJsonReplyHead(std::string_view text, CwJsonHead* head);

// "CWP", the length of the JSON text in bytes, "@", then the text.
std::string FrameCwpMessage(std::string_view json);
std::string FrameCwpText(const char* text);

// The login request CW_JSON_Auth, unframed, with an empty token and the body
// members UserName and UserPassword (escaped).
std::string BuildCwJsonAuth(const std::string& user, const std::string& password, int32_t* messageId = nullptr);

// Reads the head of a login reply and the body's `token` (at most
// kCwJsonTextCapacity bytes). False when the text does not parse.
bool ParseCwJsonAuthReply(std::string_view text, CwJsonHead* head, std::string* token);

// CW_JSON_HeartBeat: a head without a body, unframed.
std::string BuildCwJsonHeartBeat(const std::string& token, int32_t* messageId = nullptr);

// Alarm notifications: body member `Msg`, a list of alarm objects.
inline constexpr std::size_t kCwJsonAlarmCapacity = 1024;
inline constexpr std::size_t kCwJsonAlarmMsgCapacity = 128;

struct CwJsonAlarmMessage {
    int32_t AlarmID = 0;
    std::string AlarmMsg;  // at most kCwJsonAlarmMsgCapacity bytes
    int64_t AlarmTime = 0;
    int32_t AlarmType = 0;

    template <class R, class V>
    static void Fields(R& r, V& v)
    {
        v.Number("AlarmID", r.AlarmID);
        v.Text("AlarmMsg", r.AlarmMsg, kCwJsonAlarmMsgCapacity);
        v.Number("AlarmTime", r.AlarmTime);
        v.Number("AlarmType", r.AlarmType);
    }
};

// Reads the `Msg` list of an alarm notification into `messages` (at most
// kCwJsonAlarmCapacity entries) and returns the number read; 0 with
// `messages` unchanged when the text has no body or no list.
int ParseCwJsonAlarmMessages(std::string_view text, std::vector<CwJsonAlarmMessage>* messages);

// The boundary of the configuration upload's multipart body.
extern const char* const kCfgUploadBoundary;

// The HTTP request head of a configuration upload to the device's web server,
// the part headers of the file included. Empty when the host or the file name
// holds CR, LF or NUL, or the file name a double quote: they would end or
// split a header line.
std::string BuildCfgUploadHeader(const std::string& host, const std::string& fileName, uint64_t contentLength);

// Writes "boundary=", the boundary and CR LF, then the data, into the buffer
// and stores the total length. Writes nothing and returns false when the
// buffer cannot hold both.
bool PrependBoundaryLine(const char* data, std::size_t dataLength, char* buffer, std::size_t bufferSize,
                         std::size_t* outLength);

}  // namespace nk
