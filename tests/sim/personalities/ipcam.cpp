// ipcam: one of the maker's IP cameras, as its firmware upgrade sees it.
// The class and what it answers: tests/sim/ipcam_personality.h.
#include "tests/sim/ipcam_personality.h"

namespace {

using IpCam = nksim::ipcam_personality::IpCam;

}  // namespace

NKSIM_PERSONALITY("ipcam", IpCam)
