// ztweb: a device that answers the maker's search (ztbin: binary or XML
// records, login, set-configuration, set-MAC over UDP) and serves the web
// pages of another family, the personality named by the option "web"
// (default "echo"): a recorder of the maker's binary protocol with its
// information page ("dvr-p2"), or a device that describes itself in the
// maker's XML record and is driven over HTTP as an iCatch recorder ("icatch")
// or an SDM705 camera ("sdm705"). Datagrams go to the search side only; the
// options of both apply. When the web side moves the device to another
// address, the search side answers from there.
#include <memory>

#include "tests/sim/device.h"
#include "tests/sim/personality.h"
#include "tests/sim/ztbin_personality.h"

namespace {

class ZtWeb : public nksim::Personality {
public:
    void Start(nksim::Device& d) override
    {
        discovery_.Start(d);
        pages_ = nksim::MakePersonality(d.Option("web", "echo"));
        if (pages_)
            pages_->Start(d);
    }
    void OnUdp(nksim::Device& d, const nksim::Datagram& g) override
    {
        // A web side that applied a new address moved the device there.
        discovery_.Follow(d);
        discovery_.OnUdp(d, g);
    }
    bool OnHttp(nksim::Device& d, const nksim::HttpRequest& r, nksim::Reply* out) override
    {
        return pages_ && pages_->OnHttp(d, r, out);
    }
    bool NeedsAuth(const nksim::HttpRequest& r) override { return !pages_ || pages_->NeedsAuth(r); }
    bool IsLogin(nksim::Device& d, const nksim::HttpRequest& r) override { return pages_ && pages_->IsLogin(d, r); }

private:
    nksim::ztbin_personality::ZtBin discovery_;
    std::unique_ptr<nksim::Personality> pages_;
};

}  // namespace

NKSIM_PERSONALITY("ztweb", ZtWeb)
