/*
 * Creates a uniquely named folder under the system temporary directory with mkdtemp and removes
 * it, with everything in it, on destruction. Write places files under it.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace nktest {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "nktest-XXXXXX").string();
    // mkdtemp needs a writable, zero-terminated buffer in which it replaces the XXXXXX, so the
    // pattern is copied out of the string.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::Write(const std::string& relative, const std::string& content) const
{
    const auto p = path_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << content;
    return p;
}

}  // namespace nktest
