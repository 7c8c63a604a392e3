// multipart/form-data as an upload target receives it.
#pragma once

#include <string>
#include <vector>

namespace nksim {

struct FormPart {
    std::string name;
    std::string filename;
    std::string type;
    std::string data;
};

// Boundary parameter of a Content-Type value (quoted or not); false if none.
bool MultipartBoundary(const std::string& content_type, std::string* boundary);

// Splits `body` at the boundary. False when the body is not a complete
// multipart document (no closing delimiter, a part without a header block).
bool ParseMultipart(const std::string& body, const std::string& boundary, std::vector<FormPart>* parts);

}  // namespace nksim
