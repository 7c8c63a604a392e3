// Built-in texts of the program: the English language document and the
// default settings of normal and factory mode. Each is one line of XML without
// declaration, elements separated by runs of TAB characters.
#pragma once

// The English language document. Its "&amp;" references read as plain "&".
const char* BuiltInEnglishText();

// Settings defaults: 17 column-order entries in normal mode, 18 in factory
// mode (which adds the MCU column).
extern const char* const BuiltInDefaultConfig;
extern const char* const BuiltInFactoryConfig;

extern const char* const ConfigFileName;  // "netkestra.cfg"
namespace nk {

extern const char* const kDefaultLanguageFileName;  // "default-lang.xml"

}  // namespace nk
