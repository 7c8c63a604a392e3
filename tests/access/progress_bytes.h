// Progress records and frames for tests, written here from the stream
// description (never with the product's scanner). Header-only.
#pragma once

#include <cstdint>
#include <string>

namespace nktest {

inline void PutBe(std::string& b, std::size_t at, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b[at + std::size_t(i)] = char((v >> (8 * (bytes - 1 - i))) & 0xff);
}

// A 308-byte PSIA event record; each field can be spoiled.
struct RecordSpec {
    int percent = 0;
    bool flag = true;
    std::uint32_t magic = 0xA74F80E6;
    std::uint32_t length = 256;
    unsigned char type = 0x8A;
    std::uint32_t end = 0xABCD8765;
};

inline std::string Record(const RecordSpec& s)
{
    std::string r(308, '\0');
    PutBe(r, 0, s.magic, 4);
    PutBe(r, 4, s.length, 4);
    r[15] = char(s.type);
    r[116] = char(s.flag ? 0x02 | 0x40 : 0x40);
    r[179] = char(s.percent);
    PutBe(r, 304, s.end, 4);
    return r;
}

inline std::string Record(int percent)
{
    RecordSpec s;
    s.percent = percent;
    return Record(s);
}

// A progress frame: 22-byte header (magic, command, 14 filler bytes, payload
// length) and the payload as given.
inline std::string Frame(const std::string& payload, std::uint16_t command = 0x0601, std::uint32_t magic = 0x26982334)
{
    std::string h(22, '\x5A');
    PutBe(h, 0, magic, 4);
    PutBe(h, 4, command, 2);
    PutBe(h, 20, std::uint32_t(payload.size()), 2);
    return h + payload;
}

inline std::string Status(int status, int progress)
{
    return "<?xml version=\"1.0\"?><FWUpgradeStatus><status>" + std::to_string(status) + "</status><progress>" +
           std::to_string(progress) + "</progress></FWUpgradeStatus>";
}

inline std::string Frame(int status, int progress) { return Frame(Status(status, progress)); }

}  // namespace nktest
