/*
 * Splits a multipart body into its parts for an upload target: MultipartBoundary takes the
 * boundary from a Content-Type value, and ParseMultipart walks the body from delimiter to
 * delimiter. Both use Param, which reads one parameter from a ';'-separated header value, quoted
 * or bare.
 */
#include "tests/sim/multipart.h"

#include <cctype>

#include "tests/sim/codec.h"

namespace nksim {

namespace {

// Only spaces and tabs are stripped, never CR or LF.
std::string Trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t'))
        ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t'))
        --b;
    return s.substr(a, b - a);
}

// Value of `key=` inside a header value with ';'-separated parameters.
std::string Param(const std::string& value, const std::string& key)
{
    size_t i = 0;
    while (i < value.size()) {
        size_t semi = value.find(';', i);
        // A quoted value may hold ';'.
        const size_t eq = value.find('=', i);
        // A segment with no '=' before its ';', such as the "multipart/form-data" type itself, is
        // skipped. Keys are compared lowercased, so callers must pass `key` in lower case.
        if (eq != std::string::npos && (semi == std::string::npos || eq < semi)) {
            const std::string k = Lower(Trim(value.substr(i, eq - i)));
            size_t v = eq + 1;
            while (v < value.size() && value[v] == ' ')
                ++v;
            std::string out;
            if (v < value.size() && value[v] == '"') {
                const size_t close = value.find('"', v + 1);
                out = value.substr(v + 1, close == std::string::npos ? std::string::npos : close - v - 1);
                // With no closing quote the value runs to the end and the loop stops after this
                // parameter.
                semi = close == std::string::npos ? std::string::npos : value.find(';', close);
            } else {
                out = Trim(value.substr(v, semi == std::string::npos ? std::string::npos : semi - v));
            }
            if (k == key)
                return out;
        }
        if (semi == std::string::npos)
            break;
        i = semi + 1;
    }
    return "";
}

}  // namespace

bool MultipartBoundary(const std::string& content_type, std::string* boundary)
{
    // The match is case-insensitive: "Multipart/Form-Data" qualifies.
    if (Lower(content_type).rfind("multipart/", 0) != 0)
        return false;
    *boundary = Param(content_type, "boundary");
    return !boundary->empty();
}

bool ParseMultipart(const std::string& body, const std::string& boundary, std::vector<FormPart>* parts)
{
    // On false, `parts` keeps the parts completed before the failure.
    parts->clear();
    const std::string delim = "--" + boundary;
    size_t pos;
    if (body.compare(0, delim.size(), delim) == 0) {
        pos = 0;
    } else {
        // Text before the first delimiter is skipped only when a CR LF ends it; `pos` then moves
        // past that CR LF onto "--".
        pos = body.find("\r\n" + delim);
        if (pos == std::string::npos)
            return false;
        pos += 2;
    }
    while (true) {
        pos += delim.size();
        // "--" right after a delimiter is the closing one, e.g. "--B--".
        if (body.compare(pos, 2, "--") == 0)
            return true;
        if (body.compare(pos, 2, "\r\n") != 0)
            return false;
        pos += 2;
        const size_t head_end = body.find("\r\n\r\n", pos);
        if (head_end == std::string::npos)
            return false;
        FormPart part;
        size_t line = pos;
        while (line < head_end) {
            size_t eol = body.find("\r\n", line);
            if (eol == std::string::npos || eol > head_end)
                eol = head_end;
            const std::string h = body.substr(line, eol - line);
            const size_t colon = h.find(':');
            if (colon != std::string::npos) {
                const std::string name = Lower(Trim(h.substr(0, colon)));
                const std::string value = Trim(h.substr(colon + 1));
                if (name == "content-disposition") {
                    part.name = Param(value, "name");
                    part.filename = Param(value, "filename");
                } else if (name == "content-type") {
                    part.type = value;
                }
            }
            // Header lines without a colon are ignored, and a repeated header overwrites the
            // earlier value.
            line = eol + 2;
        }
        const size_t data = head_end + 4;
        // Part data ends at the next CR LF plus delimiter, so the boundary text inside the data
        // without a preceding CR LF does not end it. For "xy\r\n--B--" the data is "xy".
        const size_t next = body.find("\r\n" + delim, data);
        if (next == std::string::npos)
            return false;
        part.data = body.substr(data, next - data);
        parts->push_back(std::move(part));
        pos = next + 2;
    }
}

}  // namespace nksim
