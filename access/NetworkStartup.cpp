/*
 * Runs once, through a function-local static: ignores SIGPIPE, initialises libcurl, and returns
 * that first result on every call.
 */
#include "access/NetworkStartup.h"

#include <curl/curl.h>

#include <csignal>

namespace nk {

bool NetworkStartup()
{
    static const bool ready = [] {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, nullptr);
        return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    }();
    return ready;
}

}  // namespace nk
