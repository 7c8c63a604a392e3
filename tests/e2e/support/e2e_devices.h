// The devices of an end-to-end scenario: a table of placements (family, LAN,
// address, reply mode, account), each a simulated device in a namespace of
// its own that answers its family's discovery and serves its family's HTTP
// side, so the row a search lists is the device the commands reach.
//
//   netlab::Lab lab;
//   const int lan = lab.AddLan("10.81.0.1/24");
//   nktest::e2e::Place(lab, {
//       {"cam", nktest::e2e::Kind::ZtCamera, lan, "10.81.0.20/24"},
//       {"tkr", nktest::e2e::Kind::Tkr61vv, lan, "10.81.0.21/24", Reply::Broadcast, {}, "admin", "pw"},
//   });
//   ASSERT_TRUE(nktest::e2e::Up(lab, &error)) << error;
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/netlab/netlab.h"
#include "tests/sim/config.h"

namespace nktest::e2e {

using Reply = nksim::UdpReplyMode::Kind;

enum class Kind {
    // The maker's binary search reply; option "flags" (default "3": Tarsk
    // and PSIA) other than "0" makes it a camera.
    ZtCamera,
    // The maker's binary search reply without protocol flags and the
    // recorder's information page (options model, version, name).
    ZtRecorder,
    // The maker's XML search reply (options "category", "protocol"), with
    // the web pages of the personality in option "web" (default none).
    ZtXml,
    Nuuo,
    // Its web side is the three pages its login reads: options "title",
    // "model" (the firmware page's ModelNum), "dns1".
    Afreey,
    // Its web side is the parameter list its login reads: option "firmware".
    DynaColor,
    Tkr61vv,
    ValueIP,
    RaySharp,
    Onvif,
    // Sends every datagram back as it came, on the discovery ports of the
    // families but ONVIF: the program hears its own probes from a foreign
    // address.
    Echo,
};

struct Placement {
    Placement() = default;
    Placement(std::string name_in, Kind kind_in, int lan_in, std::string cidr_in, Reply reply_in = Reply::Unicast,
              std::map<std::string, std::string> options_in = {}, std::string user_in = "admin",
              std::string password_in = "")
        : name(std::move(name_in)), kind(kind_in), lan(lan_in), cidr(std::move(cidr_in)), reply(reply_in),
          options(std::move(options_in)), user(std::move(user_in)), password(std::move(password_in))
    {
    }

    std::string name;  // unique in the lab
    Kind kind = Kind::ZtCamera;
    int lan = 0;
    std::string cidr;  // any subnet, also one foreign to the LAN's adapter
    Reply reply = Reply::Unicast;
    // Personality options on top of the family's own (tests/sim/personalities).
    std::map<std::string, std::string> options;
    std::string user = "admin";
    std::string password;  // empty: the device asks for no account
    std::string mac;       // empty: the rig's
    // Scripted web pages, before the family's own.
    std::vector<nksim::Script> scripts;
};

// The discovery port of a family.
int DiscoveryPort(Kind kind);

// A web page the simulator answers with 200 and `body`, of that content type.
nksim::Script Page(const std::string& method, const std::string& target, const std::string& body,
                   const std::string& type = "text/plain");

// The simulated device of a placement.
netlab::DeviceSpec Spec(const Placement& placement);

// Adds every placement to the lab.
void Place(netlab::Lab& lab, const std::vector<Placement>& placements);

// Brings the lab up as the program's window needs it: reverse-path filtering
// off on the application side (replies from a foreign subnet are taken).
bool Up(netlab::Lab& lab, std::string* error);

}  // namespace nktest::e2e
