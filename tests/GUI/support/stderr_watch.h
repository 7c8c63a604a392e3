// What the GUI test main does with standard error: every line still reaches
// the real standard error, and a line with which GTK or its drawing libraries
// report a fault of ours (a "-CRITICAL **" message of GLib, GTK or GDK, or
// pixman's "Invalid rectangle passed") fails the test that was running when
// it was written. Such a line before the first test or after the last one
// fails the run.
#pragma once

#include <string>
#include <vector>

namespace nktest {

// Adds one test failure listing every fault line written to standard error
// since the previous check (every byte written before the call has been read
// by then). The test main runs it at the end of every test.
void ExpectNoStderrFaults();

// Keeps every line written to standard error from this call on, for a test
// that checks what was written (the end-to-end runner's secret scan).
void StartStderrLines();
// The lines kept since StartStderrLines, every byte written before the call
// read by then, without their line feeds; keeping stops.
std::vector<std::string> TakeStderrLines();

}  // namespace nktest
