// What an operation changes in one device row, as one event: the window
// finds the row by its MAC and applies the event on the user-interface
// thread; a row that is gone by then takes nothing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace nk {

// The command an event comes from: a command takes a row when it hands the
// row over, and holds it until a later command takes it (see the window's
// row owners). 0 names no command.
using RowOwner = std::uint64_t;

struct RowUpdate {
    // The row's MAC text as the device or the table gave it.
    std::string mac;
    // The row is found by its MAC in any letter case, otherwise exactly.
    bool macAnyCase = false;
    // The row's new STATUS; none leaves it.
    std::optional<std::string> status;
    // The command the event is an answer to. The event changes the row only
    // while that command holds it (0, an answer of no command: while no
    // command has taken the row): an earlier command's answer never changes
    // what a later command left.
    RowOwner owner = 0;
    // Other cells by column key, their new texts (UTF-8, read leniently).
    std::map<std::string, std::string> cells;
    // true locks the row, false unlocks it; none leaves its lock. Applied
    // before the capability.
    std::optional<bool> locked;
    // A login succeeded: the device's MAC is marked authorised.
    bool authorise = false;
    // The device's capability bits and driver kind, remembered for its MAC;
    // the row's editable cells follow the bits.
    struct Capability {
        unsigned bits = 0;
        std::string kind;
    };
    std::optional<Capability> capability;
    // After the lock: each editable cell read-only exactly when the device's
    // capability bit for it is clear.
    bool cellsFollowCapabilities = false;
    // The table is repainted; `relayout` fits its columns first; `commands`
    // renews the menus and tools the checked rows allow.
    bool refresh = false;
    bool relayout = false;
    bool commands = false;
};

// Where operations deliver their row events (the window, or a test).
class RowUpdateSink {
public:
    virtual ~RowUpdateSink() = default;
    virtual void ApplyRowUpdate(const RowUpdate& update) = 0;
};

}  // namespace nk
