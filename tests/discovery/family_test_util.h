// Helpers of the discovery families' unit tables: bytes written as hex text,
// a recording sender, and a parser fed one datagram into a channel without
// window, giving the records it queued.
#pragma once

#include "core/DeviceInfo.h"
#include "core/xml/XmlElement.h"
#include "discovery/BroadcastResults.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace nktest {

// "26 98 23 34" -> bytes.
inline std::string Hex(const std::string& text)
{
    std::istringstream in(text);
    std::string out;
    for (std::string pair; in >> pair;)
        out += static_cast<char>(std::stoi(pair, nullptr, 16));
    return out;
}

// Bytes as hex text, 16 a line, so a mismatch shows where it is.
inline std::string Dump(const std::string& bytes)
{
    std::string out;
    char b[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(bytes[i]));
        out += (i % 16 == 0 && i ? "\n" : i ? " " : "") + std::string(b);
    }
    return out;
}

struct Sent {
    std::string address;
    std::uint16_t port = 0;
    std::string bytes;
};

// What a request builder handed to its sender.
struct SentLog {
    std::vector<Sent> sent;
    auto Sender()
    {
        return [this](const std::string& a, std::uint16_t p, const std::string& b) { sent.push_back({a, p, b}); };
    }
};

// The records a parser of type P queued for one datagram.
template <class P>
std::vector<nk::BroadcastResult> Feed(const std::string& bytes, const std::string& sender = "10.1.0.11")
{
    nk::ResultChannel results{nullptr, 0};
    P parser(&results);
    parser.ParseReply(0, sender, bytes.data(), static_cast<int>(bytes.size()));
    std::vector<nk::BroadcastResult> out;
    for (nk::BroadcastResult r = results.Queue().Pop(); !r.text.empty(); r = results.Queue().Pop())
        out.push_back(r);
    return out;
}

// Every field of a record text, with "version" and the name's "encoding".
inline std::map<std::string, std::string> Fields(const std::string& text)
{
    XmlElement record;
    EXPECT_EQ(record.Parse(text), 0) << text;
    std::map<std::string, std::string> fields;
    for (const char* key : DeviceInfoKey)
        record.GetText(key, fields[key]);
    record.GetAttribute("DeviceInfo", "version", fields["version"]);
    record.GetAttribute("DeviceName", "encoding", fields["encoding"]);
    return fields;
}

// One datagram of a table: `want` holds the fields to compare; empty means
// the datagram must be dropped.
inline void ExpectRecord(const std::vector<nk::BroadcastResult>& results,
                         const std::map<std::string, std::string>& want)
{
    if (want.empty()) {
        EXPECT_TRUE(results.empty());
        return;
    }
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].kind, WM_BROADCAST_DEVICE_FOUND);
    EXPECT_EQ(results[0].tag, -1);
    const auto fields = Fields(results[0].text);
    for (const auto& [key, value] : want)
        EXPECT_EQ(fields.at(key), value) << key;
}

// A default R with one change: `with([](Reply& r) { r.size = 283; })`.
template <class R>
struct Changed {
    template <class Change>
    R operator()(Change change) const
    {
        R r;
        change(r);
        return r;
    }
};

// One row of a reply table: the datagram as bytes or as a reply layout with
// Bytes(); `want` as ExpectRecord takes it.
template <class R>
struct ReplyCase {
    const char* what;
    R reply;
    std::map<std::string, std::string> want;  // empty: dropped
};

inline const std::string& BytesOf(const std::string& bytes) { return bytes; }

template <class R>
std::string BytesOf(const R& reply)
{
    return reply.Bytes();
}

// Feeds each row's datagram to a parser of type P and checks its record.
template <class P, class R, std::size_t N>
void ExpectReplies(const ReplyCase<R> (&cases)[N])
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRecord(Feed<P>(BytesOf(c.reply)), c.want);
    }
}

}  // namespace nktest
