/*
 * Checks that the boundary is taken from a multipart Content-Type and that a body splits into
 * named parts with their file name, type and exact binary data, and that an unfinished body or a
 * non-multipart type is refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/sim/multipart.h"

namespace {

TEST(Multipart, TwoBinaryParts)
{
    // Part data holds CR LF, a near-boundary and NUL bytes.
    const std::string first("\x00\x01\r\n--xy\r\n\xff", 11);
    // This part ends in blank lines and a NUL, so the parser must cut only where CR LF and the
    // dashed boundary follow.
    const std::string second("\r\n\r\n\x00", 5);
    const std::string body =
        "--xyz\r\n"
        "Content-Disposition: form-data; name=\"firmware\"; filename=\"fw;1.bin\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n" +
        first +
        "\r\n--xyz\r\n"
        "Content-Disposition: form-data; name=cfg\r\n\r\n" +
        second + "\r\n--xyz--\r\n";
    std::string boundary;
    // A quoted boundary parameter comes back without its quotes.
    ASSERT_TRUE(nksim::MultipartBoundary("multipart/form-data; boundary=\"xyz\"", &boundary));
    EXPECT_EQ(boundary, "xyz");

    std::vector<nksim::FormPart> parts;
    ASSERT_TRUE(nksim::ParseMultipart(body, boundary, &parts));
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, "firmware");
    // The semicolon inside the quoted file name stays part of the name instead of ending the
    // parameter.
    EXPECT_EQ(parts[0].filename, "fw;1.bin");
    EXPECT_EQ(parts[0].type, "application/octet-stream");
    EXPECT_EQ(parts[0].data, first);
    EXPECT_EQ(parts[1].name, "cfg");
    EXPECT_EQ(parts[1].filename, "");
    EXPECT_EQ(parts[1].data, second);
}

TEST(Multipart, IncompleteBodyRejected)
{
    std::vector<nksim::FormPart> parts;
    // A body without its closing boundary is refused rather than yielding a partial part.
    EXPECT_FALSE(nksim::ParseMultipart("--xyz\r\nContent-Disposition: form-data; name=a\r\n\r\ndata", "xyz", &parts));
    std::string boundary;
    // A boundary parameter alone is not enough; the type must be multipart.
    EXPECT_FALSE(nksim::MultipartBoundary("text/plain; boundary=xyz", &boundary));
}

}  // namespace
