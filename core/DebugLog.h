// Diagnostic log client. Every component logs through DebugPrintf; the lines go
// to a running debug viewer (tools/debugview) through the shared-memory
// mailboxes of core/DebugMailbox.h. Without a viewer the first call prints
// "No RADiderAvir...\n" to standard error and logging stays off for the rest of
// the process. No call ever blocks for long: a viewer that stops taking lines
// turns logging off instead.
//
// Convention: a line starts with the place and the source line,
// "Class::Method(#123) text"; NK_LOG writes that start. Outside text only ever
// goes through "%s", and no line carries a password.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// True until a mailbox cannot be opened or used; then false for good.
extern std::atomic<bool> DebugToolPresent;

// Formats at most 1024 characters and sends them; a longer result is replaced
// by the over-length notice.
void DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// NK_LOG("Cam::Reboot", "port %d", 80) sends "Cam::Reboot(#123) port 80", 123
// being the line of the call. `place` names the function the call sits in
// (scripts/check-log-places.py checks that); `fmt` is a string literal, checked
// against the arguments like any printf format. The tree builds as C++17, so
// the comma before no arguments goes by the GNU ##__VA_ARGS__.
#define NK_LOG(place, fmt, ...) DebugPrintf("%s(#%d) " fmt, place, __LINE__, ##__VA_ARGS__)

// Sends one text of at most 1024 characters (longer: the over-length notice).
void DebugMessage(const char* text);

namespace nk {

// Current time as milliseconds since 1970-01-01 00:00 UTC.
std::int64_t DebugTimeStamp();

}  // namespace nk

// Binary payload senders, to the audio and video mailboxes.
void ZTPlayAudio(const void* data, std::int32_t length);
void ZTAudioControl(std::int16_t value);
void ZTDecodeVideo(const void* data, std::int32_t length, std::int16_t codec);
void ZTDecodeVideo(const void* data, std::int32_t length, std::int16_t codec, std::int16_t extra);
void ZTDisplayRawData(const void* data, std::int16_t width, std::int16_t height, std::int16_t format);
void ZTDisplayRawData(const void* data, std::int16_t width, std::int16_t height, std::int16_t format,
                      std::int16_t extra);
void ZTDumpMemory(const void* data, std::int32_t length, int kind);

namespace nk {

// Test seam: appends `suffix` to the three mailbox names and turns logging
// back on, so parallel test processes never share a mailbox. Call it while no
// other thread logs.
void DebugUseTestMailboxes(const std::string& suffix);

// Test seam: how long a writer waits for a viewer that takes nothing before
// logging goes off (1000 ms; 0 or less restores that). A test whose viewer
// serves normally raises it so a loaded machine cannot switch logging off.
void DebugSetViewerPatienceForTest(long milliseconds);

// The mailbox names now in use (with the test suffix, if any).
std::string DebugMailboxName(const char* baseName);

}  // namespace nk
