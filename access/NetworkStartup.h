// The process's network start-up: libcurl's global initialisation, once, and
// SIGPIPE ignored (a peer that closes never kills the process). The program,
// the tests and the benchmarks call it before the first request; a
// CHttpHelper also calls it when it is built. Safe from any thread.
#pragma once

namespace nk {

// True when libcurl is initialised; the same answer on every call.
bool NetworkStartup();

}  // namespace nk
