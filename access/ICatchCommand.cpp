/*
 * Wraps one command element in the fixed iCatch document frame; the login document is that frame
 * around a request for service.xml.
 */
#include "access/ICatchCommand.h"

namespace nk {

std::string MakeICatchCommandDocument(const std::string& commandElement)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?><DVR Platform=\"Hi3520\">" + commandElement +
           "</DVR>";
}

std::string MakeICatchLoginDocument() { return MakeICatchCommandDocument("<GetConfiguration File=\"service.xml\" />"); }

}  // namespace nk
