// Firmware bundles for tests, laid out byte by byte with their CRC from
// Boost.CRC, so a fault in the product's own layout or table cannot hide
// behind the same fault here. Header-only.
//
// Layout, integers unsigned 32-bit little-endian: "0818", count, "2CRC", per
// packet id, data length, a 64-byte name and the data; then the CRC-32 of
// every byte before it.
#pragma once

#include <boost/crc.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace nktest {

struct FwPacket {
    std::uint32_t id;
    std::string name;  // up to 64 bytes; exactly 64 leaves no zero byte
    std::string data;
};

inline void PutLe32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += char((v >> (8 * i)) & 0xff);
}

inline std::uint32_t GetLe32(const std::string& b, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | std::uint8_t(b[at + std::size_t(i)]);
    return v;
}

inline std::uint32_t BoostCrc32(const std::string& bytes)
{
    boost::crc_32_type crc;
    crc.process_bytes(bytes.data(), bytes.size());
    return crc.checksum();
}

// Replaces the last four bytes with the CRC of those before them.
inline void ResealBundle(std::string& bundle)
{
    bundle.resize(bundle.size() - 4);
    PutLe32(bundle, BoostCrc32(bundle));
}

inline std::string FwPacketBytes(const FwPacket& p)
{
    std::string out;
    PutLe32(out, p.id);
    PutLe32(out, std::uint32_t(p.data.size()));
    std::string name = p.name;
    name.resize(64, '\0');
    return out + name + p.data;
}

inline std::string FwBundleBytes(const std::vector<FwPacket>& packets)
{
    std::string out = "0818";
    PutLe32(out, std::uint32_t(packets.size()));
    out += "2CRC";
    for (const auto& p : packets)
        out += FwPacketBytes(p);
    PutLe32(out, BoostCrc32(out));
    return out;
}

// Bytes first, first + 1, ... (wrapping).
inline std::string CountingBytes(std::size_t n, char first = 0)
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += char(first + char(i));
    return s;
}

// Three packets, ids 1 to 3 at versions 100, 200 and 300.
inline const std::vector<FwPacket>& ThreeFwPackets()
{
    static const std::vector<FwPacket> packets = {
        {1, "FW_Ver100", CountingBytes(10)},
        {2, "FW_Ver200", CountingBytes(20, 'a')},
        {3, "FW_Ver300", CountingBytes(5, 'A')},
    };
    return packets;
}

}  // namespace nktest
