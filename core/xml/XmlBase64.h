// Base64 coder classes of the XML library and the texts binary values are
// stored as. The coders work over any input and output iterators; the free
// functions give the whole text or all the bytes at once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A coder fed in pieces: Filter codes what it can of a range and returns the
// new output position; Finish writes what is still pending.
template <class InputIt, class OutputIt>
class MimeCoder {
public:
    virtual ~MimeCoder() = default;
    virtual OutputIt Filter(InputIt first, InputIt last, OutputIt out) = 0;
    virtual OutputIt Finish(OutputIt out) = 0;
};

// RFC 4648 Base64 with "=" padding. After every 72 characters of output a
// CR LF follows, also when the input ends right there.
template <class InputIt, class OutputIt>
class Base64Encoder : public MimeCoder<InputIt, OutputIt> {
public:
    static constexpr size_t kLineLength = 72;

    OutputIt Filter(InputIt first, InputIt last, OutputIt out) override
    {
        for (; first != last; ++first) {
            group_[pending_++] = static_cast<unsigned char>(*first);
            if (pending_ == 3) {
                out = Group(out, 3);
                pending_ = 0;
            }
        }
        return out;
    }

    // A last group of one or two bytes gets two or one "=".
    OutputIt Finish(OutputIt out) override
    {
        if (pending_ > 0) {
            for (size_t i = pending_; i < 3; ++i)
                group_[i] = 0;
            out = Group(out, pending_);
            pending_ = 0;
        }
        return out;
    }

private:
    OutputIt Group(OutputIt out, size_t bytes)
    {
        static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const unsigned v = (unsigned{group_[0]} << 16) | (unsigned{group_[1]} << 8) | group_[2];
        const char chars[4] = {kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63],
                               bytes > 1 ? kAlphabet[(v >> 6) & 63] : '=', bytes > 2 ? kAlphabet[v & 63] : '='};
        for (const char c : chars) {
            *out++ = c;
            if (++column_ == kLineLength) {
                *out++ = '\r';
                *out++ = '\n';
                column_ = 0;
            }
        }
        return out;
    }

    unsigned char group_[3] = {};
    size_t pending_ = 0;
    size_t column_ = 0;
};

// Decodes RFC 4648 Base64. CR and LF are passed over; any other character
// outside the alphabet but "=" is passed over and counted as an error. A "="
// in the third or fourth place of a group ends it with one or two bytes;
// anything after such a group (but CR, LF and the second "=" of "==") is
// counted as an error. Finish writes the bytes of an unpadded last group of
// two or three characters; a single one left over is an error.
template <class InputIt, class OutputIt>
class Base64Decoder : public MimeCoder<InputIt, OutputIt> {
public:
    OutputIt Filter(InputIt first, InputIt last, OutputIt out) override
    {
        for (; first != last; ++first) {
            const char c = static_cast<char>(*first);
            if (c == '\r' || c == '\n')
                continue;
            if (state_ == State::Padded && c == '=') {
                state_ = State::Ended;
                continue;
            }
            if (state_ != State::Open) {
                ++errors_;
                continue;
            }
            if (c == '=') {
                out = Padding(out);
                continue;
            }
            const int v = Value(c);
            if (v < 0) {
                ++errors_;
                continue;
            }
            values_[count_++] = static_cast<unsigned>(v);
            if (count_ == 4) {
                out = Bytes(out, 3);
                count_ = 0;
            }
        }
        return out;
    }

    OutputIt Finish(OutputIt out) override
    {
        if (state_ == State::Open && count_ == 1)
            ++errors_;
        else if (state_ == State::Open && count_ > 1)
            out = Bytes(out, count_ - 1);
        count_ = 0;
        return out;
    }

    // Characters passed over as errors so far.
    size_t ErrorCount() const { return errors_; }

private:
    enum class State { Open, Padded, Ended };

    static int Value(char c)
    {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    }

    // "=" in the first or second place is an error; in the third it ends the
    // group with one byte (a second "=" may follow), in the fourth with two.
    OutputIt Padding(OutputIt out)
    {
        if (count_ < 2) {
            ++errors_;
            return out;
        }
        out = Bytes(out, count_ - 1);
        state_ = count_ == 2 ? State::Padded : State::Ended;
        count_ = 0;
        return out;
    }

    OutputIt Bytes(OutputIt out, size_t bytes)
    {
        for (size_t i = count_; i < 4; ++i)
            values_[i] = 0;
        const unsigned v = (values_[0] << 18) | (values_[1] << 12) | (values_[2] << 6) | values_[3];
        *out++ = static_cast<char>((v >> 16) & 0xFF);
        if (bytes > 1)
            *out++ = static_cast<char>((v >> 8) & 0xFF);
        if (bytes > 2)
            *out++ = static_cast<char>(v & 0xFF);
        return out;
    }

    unsigned values_[4] = {};
    size_t count_ = 0;
    size_t errors_ = 0;
    State state_ = State::Open;
};

// The Base64 text of the bytes, CR LF after every 72 characters.
std::string XmlBase64Encode(const void* data, size_t count);
// The bytes of a Base64 text (up to its first NUL); characters the decoder
// passes over are not reported.
std::string XmlBase64Decode(std::string_view text);

namespace nk {

// How binary attribute values and profile values are stored: the Base64
// text with every CR LF replaced by "__".
std::string XmlBinaryText(const void* data, size_t count);
// The bytes of such a text: every "__" back to CR LF, then Base64-decoded.
std::string XmlBinaryBytes(std::string_view text);

}  // namespace nk
