// The profile interface: values read and written by section and key in an
// XML document. A section is a path of element names separated by
// backslashes below the root, each segment naming a direct child; the empty
// section is the root. A key is an attribute name.
//
// Every function works on the document when one is given, else on the file
// named, loaded for the one call. A setter with a file name saves the file
// (stored texts, file form) and returns 0 when it was not saved, or when the
// file exists but cannot be read or does not parse (status 2): saving then
// would destroy what was not read, so the file is left untouched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/xml/XmlDocument.h"

// The decoded value; the default when the section or key is missing or the
// value is empty.
std::string XmlGetString(std::string_view section, std::string_view key, std::string_view defaultValue,
                         std::string_view fileName, XmlDocument* document = nullptr);
// The value as by XmlGetString with the default formatted, then read as that
// type (leading digits; out-of-range numbers saturate).
int32_t XmlGetInt(std::string_view section, std::string_view key, int32_t defaultValue, std::string_view fileName,
                  XmlDocument* document = nullptr);
uint32_t XmlGetUInt(std::string_view section, std::string_view key, uint32_t defaultValue, std::string_view fileName,
                    XmlDocument* document = nullptr);
int64_t XmlGetInt64(std::string_view section, std::string_view key, int64_t defaultValue, std::string_view fileName,
                    XmlDocument* document = nullptr);
uint64_t XmlGetUInt64(std::string_view section, std::string_view key, uint64_t defaultValue, std::string_view fileName,
                      XmlDocument* document = nullptr);
float XmlGetFloat(std::string_view section, std::string_view key, float defaultValue, std::string_view fileName,
                  XmlDocument* document = nullptr);
// The bytes of a binary value (or of the default text), at most `maxBytes`.
std::string XmlGetBinary(std::string_view section, std::string_view key, std::string_view defaultText, size_t maxBytes,
                         std::string_view fileName, XmlDocument* document = nullptr);
// As XmlGetString, a value (not the default) converted from UTF-8 to the
// code page: n is "CP<n>", 0 the locale's character set. A code page that
// cannot be converted to gives the text unchanged.
std::string XmlGetStringCodePage(std::string_view section, std::string_view key, std::string_view defaultValue,
                                 unsigned codePage, std::string_view fileName, XmlDocument* document = nullptr);

// XmlDocument::SetValue. 1 when done (and saved), else 0.
int XmlSetString(std::string_view section, std::optional<std::string_view> key, std::optional<std::string_view> value,
                 std::string_view fileName, XmlDocument* document = nullptr);
int XmlSetInt(std::string_view section, std::string_view key, int32_t value, std::string_view fileName,
              XmlDocument* document = nullptr);
int XmlSetUInt(std::string_view section, std::string_view key, uint32_t value, std::string_view fileName,
               XmlDocument* document = nullptr);
int XmlSetInt64(std::string_view section, std::string_view key, int64_t value, std::string_view fileName,
                XmlDocument* document = nullptr);
int XmlSetUInt64(std::string_view section, std::string_view key, uint64_t value, std::string_view fileName,
                 XmlDocument* document = nullptr);
int XmlSetFloat(std::string_view section, std::string_view key, float value, std::string_view fileName,
                XmlDocument* document = nullptr);
// A UTF-16 value, or one in the locale's character set, stored as UTF-8.
int XmlSetWide(std::string_view section, std::string_view key, std::u16string_view value, std::string_view fileName,
               XmlDocument* document = nullptr);
int XmlSetAnsi(std::string_view section, std::string_view key, std::string_view value, std::string_view fileName,
               XmlDocument* document = nullptr);
// The bytes as a binary value.
int XmlSetBinary(std::string_view section, std::string_view key, const void* bytes, size_t count,
                 std::string_view fileName, XmlDocument* document = nullptr);

// Renames the element a key path (below the root) selects. 0 when it is
// missing or the file was not saved, else 1.
int XmlRenameElement(std::string_view keyPath, std::string_view newName, std::string_view fileName,
                     XmlDocument* document = nullptr);
// The decoded names and values of the element's attributes, or the decoded
// names of its children, from the file; their number, 0 when the element is
// missing.
int XmlListAttributes(std::string_view keyPath, std::vector<std::string>& names, std::vector<std::string>& values,
                      std::string_view fileName);
int XmlListChildren(std::string_view keyPath, std::vector<std::string>& names, std::string_view fileName);
