// Small helpers the drivers share around their HTTP exchanges: reading a
// status, the port a transfer takes, and the thread a log line names.
#pragma once

#include <pthread.h>

#include <algorithm>
#include <cstdint>

namespace nk {

// A 2xx status.
inline bool HttpSuccess(int status) { return status >= 200 && status <= 299; }

// The device refused the account: 401 or 403.
inline bool HttpRefused(int status) { return status == 401 || status == 403; }

// `port` held to 0..65535, the form the HTTP helper takes.
inline std::uint16_t HttpPort(std::int32_t port) { return static_cast<std::uint16_t>(std::clamp(port, 0, 65535)); }

// The calling thread as log lines print it ("%p").
inline void* LogThreadId() { return reinterpret_cast<void*>(pthread_self()); }

}  // namespace nk
