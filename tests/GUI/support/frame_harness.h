// The main window under test: built with scripted and recording services,
// the event loop pumped until a condition holds, cells read by MAC and
// column key, menu and tool states and orders, pictures of the window.
//
//   nktest::FrameHarness h;                  // fakes for everything
//   MainFrame* frame = h.Make();             // hidden; first search recorded
//   nktest::AddDeviceRow(*frame, nktest::SampleDevice(0));
//   h.prompter->Answer("OptionDlg", wxID_OK);
//   ...
//   h.Destroy();                             // and pump until it is gone
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include "GUI/MainFrame.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/WxUiPoster.h"
#include "tests/GUI/support/layout_check.h"
#include "tests/GUI/support/pump.h"
#include "tests/operations/support/recording_ctrler.h"
#include "tests/drivers/support/fake_http_ctrl.h"
#include "tests/support/run_kind.h"

namespace nktest {

// Answers the window's modal dialogs without showing them, by the dialog's
// class name, and records every message box and dialog.
class ScriptedPrompter : public nk::Prompter {
public:
    using Reply = std::function<int(wxDialog&)>;

    void ShowMessage(int entry) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(entry);
    }
    void ShowText(const wxString& text) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        texts_.push_back(text);
    }
    int RunDialog(wxDialog& dialog) override
    {
        const std::string name = dialog.GetClassInfo() ? ClassName(dialog) : std::string();
        Reply answer;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            dialogs_.push_back(name);
            auto& queue = answers_[name];
            if (!queue.empty()) {
                answer = std::move(queue.front());
                queue.pop_front();
            }
        }
        return answer ? answer(dialog) : wxID_CANCEL;
    }

    // The next dialog of that class is answered by `answer` (its result code).
    void Script(const std::string& dialogClass, Reply answer)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_[dialogClass].push_back(std::move(answer));
    }
    // The next dialog of that class ends with `code`.
    void Answer(const std::string& dialogClass, int code)
    {
        Script(dialogClass, [code](wxDialog&) { return code; });
    }
    std::vector<std::string> Dialogs() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return dialogs_;
    }
    std::vector<int> Messages() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    // The boxes shown with a text of their own.
    std::vector<wxString> Texts() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return texts_;
    }

private:
    // The most derived class of the program's own (wx RTTI does not know
    // them), from the C++ type.
    static std::string ClassName(wxDialog& dialog)
    {
        std::string name = typeid(dialog).name();
        // Itanium names: digits then the name for a class outside namespaces.
        std::size_t i = 0;
        while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])))
            ++i;
        return name.substr(i);
    }

    mutable std::mutex mutex_;
    std::map<std::string, std::deque<Reply>> answers_;
    std::vector<std::string> dialogs_;
    std::vector<int> messages_;
    std::vector<wxString> texts_;
};

class RecordingLauncher : public nk::IBrowserLauncher {
public:
    int Open(const std::string& address) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        opened.push_back(address);
        return 0;
    }
    std::vector<std::string> opened;

private:
    std::mutex mutex_;
};

// One window at a time, with fakes: the recording controller, fake drivers,
// the scripted prompter, a recording browser, the program's wx poster and
// the system clock.
class FrameHarness {
public:
    FrameHarness()
        : prompter(std::make_shared<ScriptedPrompter>()), launcher(std::make_shared<RecordingLauncher>()),
          ctrlerLog(std::make_shared<CtrlerCallLog>()), fakes(std::make_shared<FakeDriverSet>())
    {
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
            wxImage::AddHandler(new wxPNGHandler);
        // Windows come and go test after test: the last one gone does not
        // end the application.
        wxTheApp->SetExitOnFrameDelete(false);
        // No search at start unless a test asks for one (findResult 0): its
        // wait ends on the real clock, at any point of a slow test, and its
        // end lets every dispatcher go (with the fake drivers a test has
        // scripted) and ends the busy work it counted.
        ctrlerLog->findResult = -1;
    }
    ~FrameHarness() { Destroy(); }

    nk::MainFrameServices Services()
    {
        nk::MainFrameServices s;
        s.prompter = prompter;
        s.browser = launcher;
        auto log = ctrlerLog;
        s.makeCtrler = [log](ICtrler_Events* events) -> std::unique_ptr<nk::CtrlerFacade> {
            return std::make_unique<RecordingCtrler>(log, events);
        };
        s.drivers = fakes->Factory();
        s.poster = std::make_shared<nk::WxUiPoster>();
        s.clock = nk::SystemFrameClock();
        if (customise)
            customise(s);
        return s;
    }

    // Builds the window in the current FactoryMode (hidden, like the
    // program before it shows it).
    MainFrame* Make(const wxString& title = "Net Kestra test")
    {
        Destroy();
        frame = new MainFrame(title, Services());
        return frame;
    }

    // Deletes the window at once (no close), then runs what it left queued.
    void DestroyNow()
    {
        delete frame;
        frame = nullptr;
        RunFor(20);
    }

    // Destroys the window as the toolkit does after a close, waits until it
    // is gone, and runs what it left queued.
    void Destroy()
    {
        if (!frame)
            return;
        wxWindow* gone = frame;
        frame = nullptr;
        gone->Destroy();
        RunUntil([gone] { return !wxTopLevelWindows.Find(gone); }, 3000);
        RunFor(20);
    }

    std::shared_ptr<ScriptedPrompter> prompter;
    std::shared_ptr<RecordingLauncher> launcher;
    std::shared_ptr<CtrlerCallLog> ctrlerLog;
    std::shared_ptr<FakeDriverSet> fakes;
    // Changes the services of the next window (a stepped clock, scripted
    // drivers) before it is built.
    std::function<void(nk::MainFrameServices&)> customise;
    MainFrame* frame = nullptr;
};

// A reboot on the window's "main" dispatcher, held inside the ZTIPCam fake
// until the latch returned opens, then reporting "Success" to `report`; null
// when the fake was never entered. The dispatcher handle is not kept.
inline std::shared_ptr<Latch> HoldRebootOnMain(FrameHarness& h, MainFrame& frame, const std::string& address,
                                               HttpCtrlCallback report)
{
    auto entered = std::make_shared<Latch>();
    auto hold = std::make_shared<Latch>();
    std::shared_ptr<HttpCtrl> main = frame.Dispatchers().GetMain();
    FakeScript script;
    script.entered = entered;
    script.hold = hold;
    script.reports = {"Success"};
    h.fakes->Driver("ZTIPCam")->Script("Reboot", script);
    main->Reboot("ZTIPCam", "00:1A:2B:00:00:01", address, "admin", "secret", std::move(report));
    return entered->Wait() ? hold : nullptr;
}

// ---- rows and cells --------------------------------------------------------

using DeviceCells = std::map<wxString, wxString>;

inline DeviceCells SampleDevice(int n)
{
    static const char* const kNames[] = {"Lobby", "Parking deck", "Warehouse gate"};
    static const char* const kModels[] = {"ZN-IPC2230", "ZN-NVR1608", "SD-705"};
    static const char* const kProtocols[] = {"ZTIPCam", "ZTDVR", "SDM705"};
    static const char* const kCategories[] = {"IPCAM", "NVR", "IPCAM"};
    const wxString mac = wxString::Format("00:1A:2B:00:00:%02X", n + 1);
    const wxString ip = wxString::Format("192.168.1.%d", n + 20);
    return {
        {"MACHINENAME", kNames[n % 3]},
        {"MACADDR", mac},
        {"MODELNAME", kModels[n % 3]},
        {"IPADDR", ip},
        {"IPTYPE", n % 2 ? "DHCP" : "Static IP"},
        {"PORT", n == 1 ? "8080" : "80"},
        {"STATUS", ""},
        {"MASK", "255.255.255.0"},
        {"GATEWAY", "192.168.1.1"},
        {"DNS1", "192.168.1.1"},
        // No second server, as the devices' fixed-form records say it.
        {"DNS2", "0.0.0.0"},
        {"MCU", "1.07"},
        {"FWVERSION", wxString::Format("V2.%d.3_170126", n)},
        {"SERIALNUM", "N/A"},
        {"CATEGORY", kCategories[n % 3]},
        {"IPV6ADDR", wxString::Format("fe80::21a:2bff:fe00:%x", n + 1)},
        {"IPV6GATEWAY", "N/A"},
        {"IPV6DNS", "N/A"},
        {"PROTOCOL", kProtocols[n % 3]},
        {"NAMEENCTYPE", "UTF8"},
        {"OLDMACADDR", mac},
        {"OLDIPADDR", ip + ":80"},
    };
}

// Appends a row as the window lists a device (check box in the CHECK
// column); its index.
inline int AddDeviceRow(MainFrame& frame, const DeviceCells& cells)
{
    CustomGrid& grid = *frame.Grid();
    grid.AppendRows(1);
    const int row = grid.GetNumberRows() - 1;
    grid.SetCellRenderer(row, ColumnIndexByKey(ColumnKeyCheck()), new wxGridCellBoolRenderer);
    for (const auto& [key, text] : cells) {
        const int col = ColumnIndexByKey(key);
        if (col >= 0)
            grid.SetCellValue(row, col, text);
    }
    grid.SetRowReadOnly(row, true);
    return row;
}

// The cell of the row with that MAC; "<no row>" when there is none.
inline wxString CellOf(const MainFrame& frame, const wxString& mac, const wxString& key)
{
    const int row = frame.FindRowByMac(mac);
    const int col = ColumnIndexByKey(key);
    if (row < 0 || col < 0)
        return "<no row>";
    return frame.Grid()->GetCellValue(row, col);
}

// Every descendant of `window` of type T, depth first.
template <class T>
std::vector<T*> FindAllOf(wxWindow* window)
{
    std::vector<T*> found;
    for (wxWindow* child : window->GetChildren()) {
        if (auto* match = dynamic_cast<T*>(child))
            found.push_back(match);
        for (T* inner : FindAllOf<T>(child))
            found.push_back(inner);
    }
    return found;
}

// ---- menus and tools -------------------------------------------------------

// Sends the window the menu command `id`, as choosing the menu item does.
inline void SendCommand(MainFrame& frame, int id)
{
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(&frame);
    frame.GetEventHandler()->ProcessEvent(event);
}

inline bool ItemEnabled(MainFrame& frame, int id)
{
    return frame.GetMenuBar()->FindItem(id) && frame.GetMenuBar()->IsEnabled(id);
}

inline bool ToolEnabled(MainFrame& frame, int id)
{
    return frame.GetToolBar()->FindById(id) && frame.GetToolBar()->GetToolEnabled(id);
}

// Ids of each menu's items in order, separators as -1.
inline std::vector<std::vector<int>> MenuOrder(MainFrame& frame)
{
    std::vector<std::vector<int>> menus;
    wxMenuBar* bar = frame.GetMenuBar();
    for (size_t m = 0; m < bar->GetMenuCount(); ++m) {
        std::vector<int> ids;
        for (wxMenuItem* item : bar->GetMenu(m)->GetMenuItems())
            ids.push_back(item->IsSeparator() ? -1 : item->GetId());
        menus.push_back(ids);
    }
    return menus;
}

// Tool ids in order: separators -1, the stretchable space -2.
inline std::vector<int> ToolOrder(MainFrame& frame)
{
    std::vector<int> ids;
    wxToolBar* bar = frame.GetToolBar();
    for (size_t i = 0; i < bar->GetToolsCount(); ++i) {
        const wxToolBarToolBase* tool = bar->GetToolByPos(static_cast<int>(i));
        if (tool->IsStretchableSpace())
            ids.push_back(-2);
        else if (tool->IsSeparator())
            ids.push_back(-1);
        else
            ids.push_back(tool->GetId());
    }
    return ids;
}

// ---- pictures --------------------------------------------------------------

// The window as the X server shows it, as test-output/<group>/<name>.png,
// its layout checked as a person would look at it.
inline void SaveFramePicture(wxWindow* window, const std::string& group, const std::string& name)
{
    RunUntil([window] { return window->IsShownOnScreen(); }, 2000);
    window->Raise();
    window->Refresh();
    window->Update();
    RunFor(1000);
    // Each part read from its own window (the frame's area, then the menu
    // bar, toolbar and status line where they sit on the screen): the
    // screen itself is read once per process by GTK and would show the
    // first window again.
    const wxPoint origin = window->GetScreenPosition();
    const wxSize size = window->GetSize();
    wxBitmap bitmap(size);
    {
        wxMemoryDC memory(bitmap);
        memory.SetBackground(*wxWHITE_BRUSH);
        memory.Clear();
        auto copy = [&memory, origin](wxWindow* part, bool client) {
            if (!part || !part->IsShownOnScreen())
                return;
            const wxPoint at = (client ? part->ClientToScreen(wxPoint(0, 0)) : part->GetScreenPosition()) - origin;
            const wxSize partSize = client ? part->GetClientSize() : part->GetSize();
            wxWindowDC shown(part);
            memory.Blit(at.x, at.y, partSize.x, partSize.y, &shown, 0, 0);
        };
        copy(window, true);
        if (auto* frame = dynamic_cast<wxFrame*>(window)) {
            copy(frame->GetMenuBar(), false);
            copy(frame->GetToolBar(), false);
            copy(frame->GetStatusBar(), false);
        }
    }
    const std::filesystem::path folder = nktest::TestOutputDir() / group;
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(bitmap.SaveFile((folder / (name + ".png")).string(), wxBITMAP_TYPE_PNG));
    // What a person would check in the picture.
    ExpectReadableLayout(window);
}

// The window shown with a notice in its status line's first field, pictured
// as test-output/<group>/<name>.png: the field holds the notice's whole text.
inline void ExpectWholeStatusNotice(wxFrame& frame, const std::string& group, const std::string& name)
{
    frame.Show();
    SaveFramePicture(&frame, group, name);
    wxStatusBar* bar = frame.GetStatusBar();
    wxRect field;
    ASSERT_TRUE(bar->GetFieldRect(0, field));
    EXPECT_GE(field.width, bar->GetTextExtent(bar->GetStatusText(0)).x) << bar->GetStatusText(0);
}

}  // namespace nktest
