// ztcam: one of the maker's IP cameras as the program's window meets it, both
// a device of the binary discovery protocol (ztbin: search, login, set-
// configuration, set-MAC over UDP) and a camera with the firmware, reboot and
// factory-default pages (ipcam) on its web port; the options of both apply.
// The configuration and factory pages the window's jobs use come from the
// device's scripts.
#include "tests/sim/ipcam_personality.h"
#include "tests/sim/ztbin_personality.h"

namespace {

class ZtCam : public nksim::Personality {
public:
    void Start(nksim::Device& d) override
    {
        discovery_.Start(d);
        pages_.Start(d);
    }
    void OnUdp(nksim::Device& d, const nksim::Datagram& g) override { discovery_.OnUdp(d, g); }
    bool OnHttp(nksim::Device& d, const nksim::HttpRequest& r, nksim::Reply* out) override
    {
        return pages_.OnHttp(d, r, out);
    }
    bool NeedsAuth(const nksim::HttpRequest& r) override { return pages_.NeedsAuth(r); }

private:
    nksim::ztbin_personality::ZtBin discovery_;
    nksim::ipcam_personality::IpCam pages_;
};

}  // namespace

NKSIM_PERSONALITY("ztcam", ZtCam)
