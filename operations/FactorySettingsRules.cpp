/*
 * Holds the window-free steps of the factory settings command. It derives the model text from
 * MACHINENAME, reads a camera's video-input reply into an XmlElement, and writes the mains
 * frequency into it. It also turns each request's HTTP result into a STATUS text.
 */
#include "operations/FactorySettingsRules.h"

#include "core/TextCase.h"
#include "core/xml/XmlElement.h"

namespace nk {

const char kFactoryUserName[] = "user1";

const char kFactoryStatusSettingModel[] = "Setting Model";
const char kFactoryStatusVideoFormatFail[] = "Video Format Fail";
const char kFactoryStatusSetModelFail[] = "SetModel Fail";
const char kFactoryStatusLoadDefault[] = "Load Default";

namespace {

constexpr int kHttpOk = 200;
const char kPowerLineFrequency[] = "powerLineFrequencyMode";

}  // namespace

// find gives npos when there is no '-', and substr(0, npos) keeps the whole name: "CAM-01" gives
// "CAM", "-X" gives "".
std::string FactoryModelPrefill(const std::string& machineName) { return machineName.substr(0, machineName.find('-')); }

std::string FactoryModelContent(const std::string& typed) { return LowerCaseText(typed); }

bool ReadVideoInputTemplate(int status, const std::string& reply, XmlElement& video)
{
    // A reply without any element would parse as an empty document: it is
    // no answer to read the settings from.
    if (status != kHttpOk || reply.find('<') == std::string::npos)
        return false;
    // Parse signals success with 0, so only then does the function report true.
    return video.Parse(reply) == 0;
}

bool SetVideoFormat(XmlElement& video, int format)
{
    if (format != 0 && format != 1)
        return false;
    const char* frequency = format == 0 ? "60hz" : "50hz";
    // The document's root may itself be the frequency element, in which case it is rewritten under
    // its own name.
    if (video.GetName() == kPowerLineFrequency) {
        video.SetText(kPowerLineFrequency, frequency);
        return true;
    }
    if (XmlElement* element = video.FindChild(kPowerLineFrequency))
        element->SetText(element->GetName(), frequency);
    return true;
}

const char* VideoFormatStatus(int result)
{
    // Only exactly 200 counts here, so a 204 reads "Video Format Fail", unlike SetModelStatus.
    return result == kHttpOk ? kFactoryStatusSettingModel : kFactoryStatusVideoFormatFail;
}

const char* SetModelStatus(int result)
{
    // Any 2xx passes, while -1 or 404 gives "SetModel Fail".
    return result >= 200 && result <= 299 ? kFactoryStatusLoadDefault : kFactoryStatusSetModelFail;
}

}  // namespace nk
