// recorder: answers nothing. Every datagram on its ports is logged (with its
// time stamp), so a test sees what arrived and when.
#include "tests/sim/device.h"
#include "tests/sim/personality.h"

namespace {

class Recorder : public nksim::Personality {
public:
    void OnUdp(nksim::Device& /*d*/, const nksim::Datagram& /*g*/) override {}
};

}  // namespace

NKSIM_PERSONALITY("recorder", Recorder)
