// The rules of the factory settings command that need no window: the model
// text the dialog starts with and the one sent, the video-input document a
// camera answers with and the format written into it, and the STATUS text
// each answer leaves in a row.
#pragma once

#include <cstdint>
#include <string>

class XmlElement;

namespace nk {

// The maker's factory account: this user name with the factory password
// secret.
extern const char kFactoryUserName[];
// Every request of the command, the final reset included, waits this long.
constexpr std::int32_t kFactoryRequestTimeoutMs = 15000;

// The STATUS texts the command writes.
extern const char kFactoryStatusSettingModel[];
extern const char kFactoryStatusVideoFormatFail[];
extern const char kFactoryStatusSetModelFail[];
extern const char kFactoryStatusLoadDefault[];

// The dialog's model text for a device of that MACHINENAME: the name cut
// before its first "-", the whole name when it has none (UTF-8).
std::string FactoryModelPrefill(const std::string& machineName);

// The set-parameter content for the typed model (UTF-8): every character
// lower-cased by the C library's wide-character rule (towlower, as the
// window's texts do). Nothing is encoded here: the controller encodes it as
// the page name.
std::string FactoryModelContent(const std::string& typed);

// The video-input document of a camera's answer: true (and `video` holds it)
// when the status is 200 and the reply is an XML document; otherwise false
// and `video` is unchanged.
bool ReadVideoInputTemplate(int status, const std::string& reply, XmlElement& video);

// Writes the mains frequency of the dialog's format (0 NTSC "60hz", 1 PAL
// "50hz") into the first powerLineFrequencyMode element of the document.
// False for any other format (neither chosen): the document is unchanged.
bool SetVideoFormat(XmlElement& video, int format);

// The STATUS text after the video-input request: "Setting Model" for 200,
// "Video Format Fail" for anything else (-1: no answer).
const char* VideoFormatStatus(int result);

// The STATUS text after the model request: "SetModel Fail" for no answer
// (-1) or a status outside 200..299, "Load Default" otherwise.
const char* SetModelStatus(int result);

}  // namespace nk
