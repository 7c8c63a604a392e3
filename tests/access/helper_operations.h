// The five library transfers of CHttpHelper as one table, for tests that run
// the same case through each: the operation, its name, what a call gave back
// (out-parameters start as sentinels, so a failure that left them as passed
// shows) and one call against a loopback device.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "access/HttpHelper.h"
#include "tests/access/loopback_devices.h"

namespace httptest {

inline constexpr char kSentinelHeaders[] = "sentinel-headers";
inline constexpr char kSentinelBody[] = "sentinel-body";

enum class Op { Get, Put, Post, PostForm, PostFormData };

inline const char* OpName(Op op)
{
    switch (op) {
    case Op::Get: return "Get";
    case Op::Put: return "Put";
    case Op::Post: return "Post";
    case Op::PostForm: return "PostForm";
    case Op::PostFormData: return "PostFormData";
    }
    return "?";
}

inline void PrintTo(Op op, std::ostream* os) { *os << OpName(op); }

struct Call {
    int status = 0;
    std::string headers = kSentinelHeaders;
    std::string body = kSentinelBody;
};

// What an operation sends: `content` as the body, or as the one form part
// `field` holding a file named `file` (post_form writes it into the
// devices' folder first) of type `type`.
struct Payload {
    const std::string& content;
    const char* field;
    const char* file;
    const char* type;
};

inline Call PerformOp(Op op, CHttpHelper& helper, const std::string& url, std::uint16_t port, const std::string& user,
                      const std::string& password, std::int32_t auth, const Payload& p,
                      nk::HttpRequestKind kind = nk::HttpRequestKind::Read)
{
    Call c;
    switch (op) {
    case Op::Get: c.status = helper.get(url, port, user, password, c.headers, c.body, auth, kind); break;
    case Op::Put: c.status = helper.put(url, port, user, password, p.content, c.headers, c.body, auth, kind); break;
    case Op::Post:
        c.status = helper.post(url, port, user, password, p.content, c.headers, c.body, auth, {}, kind);
        break;
    case Op::PostForm: {
        const std::string file = Devices::Instance().folder().Write(p.file, p.content).string();
        c.status = helper.post_form(url, port, user, password, p.field, file, c.headers, c.body, auth, kind);
        break;
    }
    case Op::PostFormData:
        c.status = helper.post_form_data(url, port, user, password, p.field, p.file, p.type, p.content, c.headers,
                                         c.body, auth, kind);
        break;
    }
    return c;
}

}  // namespace httptest
