// The factory settings of the maker's cameras (factory mode only): the video
// format and the model of every checked camera, then its factory reset, all
// with the maker's factory account. Rows are read and written through the
// row view.
//
// User-interface thread only.
#pragma once

#include <string>

#include "GUI/RowOwners.h"
#include "operations/ResultTable.h"
#include "operations/RowUpdate.h"

class wxWindow;

namespace nk {

class CtrlerFacade;
class Prompter;
class RowView;

// What the factory settings ask of the window they run in.
class FactoryWindow {
public:
    virtual ~FactoryWindow() = default;
    // The parent of the command's dialog.
    virtual wxWindow* DialogParent() = 0;
    virtual CtrlerFacade* Ctrler() = 0;
    // The command hands the row whose MAC cell is `mac` over and holds it
    // from now on (see RowOwners).
    virtual RowOwner TakeRow(const std::string& mac) = 0;
    // The controller took `owner`'s job for the device, whose replies arrive
    // as `operation`.
    virtual void JobTaken(const std::string& mac, ResultOperation operation, RowOwner owner) = 0;
};

class FactoryCommands {
public:
    // The references must outlive this object.
    FactoryCommands(FactoryWindow& window, RowView& rows, Prompter& prompter)
        : window_(window), rows_(rows), prompter_(prompter)
    {
    }

    // The password comes from the program's secrets and is never shown,
    // logged or stored; without it every checked, unlocked row fails.
    void FactorySettings();

private:
    FactoryWindow& window_;
    RowView& rows_;
    Prompter& prompter_;
};

}  // namespace nk
