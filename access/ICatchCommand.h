// The command documents of iCatch-based recorders and how they travel.
//
// A recorder takes each command as an XML document uploaded as a file: one
// multipart part named "datafile" posted to "/dvr/cmd". Every document has the
// same frame: the declaration (version 1.0, UTF-8, standalone, one blank
// before "?>"), the root element DVR with the single attribute Platform
// "Hi3520", and inside it the one command element, with no whitespace between
// the parts. The documents are built in memory and posted from there
// (CHttpHelper::post_form_data): nothing is written to or read from a folder.
#pragma once

#include <string>

namespace nk {

// The form field, the page and the content type of a command document.
inline constexpr char kICatchCommandField[] = "datafile";
inline constexpr char kICatchCommandPath[] = "/dvr/cmd";
inline constexpr char kICatchCommandType[] = "application/xml";
// The file name under which the controller's network query is posted.
inline constexpr char kICatchQueryFileName[] = "dvrcmd.xml";

// The frame around one command element, given as XML text ready to send.
std::string MakeICatchCommandDocument(const std::string& commandElement);

// The login command: it asks for the recorder's service configuration
// ("service.xml"), which holds its network settings.
std::string MakeICatchLoginDocument();

}  // namespace nk
