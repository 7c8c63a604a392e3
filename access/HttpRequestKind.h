// What one library transfer of CHttpHelper is for. The kind decides how the
// transfer takes a redirect and which of the helper's bounds hold for it:
//
//   Read     only reads what the device says (an information page, a login
//            check, a progress poll): redirects are followed (http only, at
//            most 5) and the overall limit holds;
//   Command  its answer decides a result: a change (address, name, port), a
//            command (reset, reboot), a configuration export. No redirect is
//            followed: a 3xx answer fails the call (-1), logged once with its
//            status and Location, and nothing is sent twice. The overall
//            limit holds;
//   Upload   carries a file (firmware, a configuration to import): as Command,
//            but bounded by silence alone, since sending takes as long as the
//            file is big.
//
// Every call that changes something on a device, or whose answer is shown as
// the outcome of a command, passes Command or Upload. Unless told, the helper
// takes get as a Read and the calls that send a body (put, post, post_form,
// post_form_data) as a Command, so none of them is sent twice along a
// redirect by default.
#pragma once

namespace nk {

enum class HttpRequestKind { Read, Command, Upload };

}  // namespace nk
