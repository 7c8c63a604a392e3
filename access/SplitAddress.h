// split_address: a device address taken apart into host and port. The
// drivers and the controller facade share this one implementation.
#pragma once

#include <cstdint>
#include <string>

// Forms of `address` and what they give:
//   ""                      host "", port 80
//   "10.0.0.5"              host "10.0.0.5", port 80
//   "10.0.0.5:8080"         host "10.0.0.5", port 8080
//   "10.0.0.5:8080/x"       host "10.0.0.5", port 8080 (a path after the port is dropped)
//   "[fe80::1]:8080"        host "[fe80::1]" (brackets kept), port 8080
//   "[fe80::1]", "fe80::1"  the whole text, port 80 (an IPv6 address without a port)
// The port is 1 to 5 ASCII digits with a value from 1 to 65535, ending the
// text or followed by "/". Any other port text ("", "ab", "0", "-1",
// "65536", " 80", "80x") makes the address invalid: false, with the host as
// split and port 0, and the caller sends nothing.
bool split_address(std::string address, std::string& host, std::int32_t& port);
