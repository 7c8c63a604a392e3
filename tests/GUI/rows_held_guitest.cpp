// The main window's rows stand still while it asks the user something. Rows
// that a search completes after its listing (TKR61VV, ZT-DVR and iCatch
// devices, found and listed through the window's own search) come in while a
// command's dialog, box or file choice is open, in a table sorted by address
// so that they land above the checked rows. Each command acts on the devices
// that were checked when the user confirmed, a click that closes a refused
// edit acts on the row it was made on, and the late rows are listed once the
// question is closed, in their sorted places, none lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include "GUI/DeviceEvents.h"
#include "GUI/MainFrame.h"
#include "GUI/components/BatchDialogs.h"
#include "GUI/components/CustomRearrangeDlg.h"
#include "GUI/components/FactoryDlg.h"
#include "GUI/components/FilePicker.h"
#include "GUI/components/LoadConfigDlg.h"
#include "GUI/components/LoginDlg.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "GUI/components/UserNotifier.h"
#include "core/Secrets.h"
#include "drivers/DriverThreads.h"
#include "tests/GUI/support/frame_harness.h"
#include "tests/support/run_kind.h"

namespace {

using namespace nk;
using nktest::CellOf;
using nktest::FrameHarness;
using nktest::RunUntil;
using nktest::SendCommand;

// Six logged-in Afreey cameras at .20 to .25 (every command of theirs goes
// through the controller, which records the MACs); the checked ones.
constexpr int kRows = 6;
const std::set<int> kChecked = {1, 3, 5};

wxString Mac(int n) { return nktest::SampleDevice(n)["MACADDR"]; }
std::string MacText(int n) { return ToUtf8(Mac(n)); }
using Macs = std::set<std::string>;

// Devices whose records an information thread completes: listed late, at
// addresses below every row of the table.
struct LateDevice {
    const char* mac;
    const char* address;
    const char* kind;
    const char* protocol;
};
const LateDevice kLate[] = {
    {"00:1A:2B:00:01:01", "192.168.1.4", "TKR61VV", "TKR61VV"},
    {"00:1A:2B:00:01:02", "192.168.1.2", "ZTDVR", "Tarsk"},
    {"00:1A:2B:00:01:03", "192.168.1.3", "ICatchDvr", "ICatchDvr"},
};

std::string Record(const LateDevice& d)
{
    return std::string("<DeviceInfo version=\"1.0\"><DeviceName encoding=\"utf-8\">Late</DeviceName><MacAddr>") +
           d.mac + "</MacAddr><Ipv4><Addr>" + d.address +
           "</Addr><Mask>255.255.255.0</Mask><Gateway>192.168.1.1</Gateway><DNS1>192.168.1.1</DNS1><DNS2>N/A</DNS2>"
           "</Ipv4><Ipv6><Addr>N/A</Addr><Gateway>N/A</Gateway><DNS>N/A</DNS></Ipv6><IpType>Static IP</IpType>"
           "<ModelName>DVR-1</ModelName><FwVer>V1.0</FwVer><Category>DVR</Category><Protocol>" +
           d.protocol + "</Protocol><Property>" + d.kind + "</Property><HttpPort>80</HttpPort><MCU>N/A</MCU>" +
           "</DeviceInfo>";
}

bool LateRowsListed(const MainFrame& frame)
{
    for (const LateDevice& d : kLate) {
        if (frame.FindRowByMac(d.mac) < 0)
            return false;
    }
    return true;
}

// Answers as scripted. The next question the window asks (a dialog, a box,
// a file or folder choice) first runs `whileAsked`, as the window's events
// run under a real one.
class AskingPrompter : public nktest::ScriptedPrompter {
public:
    void ShowMessage(int entry) override
    {
        Asked();
        ScriptedPrompter::ShowMessage(entry);
    }
    void ShowText(const wxString& text) override
    {
        Asked();
        ScriptedPrompter::ShowText(text);
    }
    int RunDialog(wxDialog& dialog) override
    {
        Asked();
        return ScriptedPrompter::RunDialog(dialog);
    }
    FilePicker* Picker() override { return &picker_; }

    std::function<void()> whileAsked;
    wxString file;
    wxString folder;

private:
    class Answers : public FilePicker {
    public:
        explicit Answers(AskingPrompter& owner) : owner_(owner) {}
        wxString PickFile(wxWindow*, const wxString&, const wxString&, long, const wxString&, const wxString&) override
        {
            owner_.Asked();
            return owner_.file;
        }
        wxString PickFolder(wxWindow*, const wxString&, const wxString&) override
        {
            owner_.Asked();
            return owner_.folder;
        }

    private:
        AskingPrompter& owner_;
    };

    void Asked()
    {
        std::function<void()> run = std::move(whileAsked);
        whileAsked = nullptr;
        if (run)
            run();
    }

    Answers picker_{*this};
};

class ModeGuard {
public:
    explicit ModeGuard(bool factory) { FactoryMode = factory; }
    ~ModeGuard() { FactoryMode = false; }
};

// The factory password as the program finds it.
class SecretGuard {
public:
    SecretGuard() { setenv(SecretVariable(SecretName::FactoryPassword), "73519046", 1); }
    ~SecretGuard() { unsetenv(SecretVariable(SecretName::FactoryPassword)); }
};

// The table sorted by address with its checked rows, and a search whose late
// rows come in at the next question.
struct Table {
    explicit Table(bool factory) : mode(factory)
    {
        h.prompter = prompter;
        frame = h.Make();
        frame->Show();
        RunUntil([this] { return frame->IsShownOnScreen(); }, 2000);
        for (int n = 0; n < kRows; ++n) {
            nktest::DeviceCells cells = nktest::SampleDevice(n);
            cells["PROTOCOL"] = "Afreey";
            cells["STATUS"] = "Login";
            cells["USERNAME"] = "admin";
            cells["PASSWORD"] = "s3cr3t";
            const int row = nktest::AddDeviceRow(*frame, cells);
            frame->Grid()->SetRowReadOnly(row, false);
        }
        Click(wxEVT_GRID_LABEL_LEFT_CLICK, -1, ColumnKeyIpAddr());
        for (int n : kChecked)
            Click(wxEVT_GRID_CELL_LEFT_CLICK, Row(n), ColumnKeyStatus());
        prompter->whileAsked = [this] { LateRowsComeIn(); };
    }
    ~Table() { EXPECT_TRUE(WaitForDriverThreads(5000 * nktest::TimeoutScale())); }

    int Row(int n) const { return frame->FindRowByMac(Mac(n)); }
    void Click(wxEventType type, int row, const wxString& key)
    {
        CustomGrid* grid = frame->Grid();
        wxGridEvent event(grid->GetId(), type, grid, row, key.empty() ? -1 : ColumnIndexByKey(key));
        grid->ProcessWindowEvent(event);
    }
    wxTextCtrl* Editor() const { return dynamic_cast<wxTextCtrl*>(frame->Grid()->GetGridWindow()->FindWindow("text")); }
    // A right click on the cell and `text` typed into its editor.
    void Edit(int n, const wxString& key, const wxString& text)
    {
        Click(wxEVT_GRID_CELL_RIGHT_CLICK, Row(n), key);
        ASSERT_TRUE(frame->Grid()->IsEditorShown());
        Editor()->ChangeValue(text);
    }

    // The search completes the late devices' records and the event loop runs
    // until their listing step had its turn: listed, or waiting.
    void LateRowsComeIn()
    {
        for (const LateDevice& d : kLate)
            frame->Events().OnDeviceFound(Record(d), 0);
        EXPECT_TRUE(RunUntil([this] {
            return frame->Dispatchers().CountDevices() == 0 && (LateRowsListed(*frame) || frame->RowStepWaiting());
        }));
        rowsWhileAsked = frame->Grid()->GetNumberRows();
    }

    // The MACs of the table's devices that the controller was sent.
    Macs SentTo() const
    {
        std::vector<std::string> all;
        for (int n = 0; n < kRows; ++n)
            all.push_back(MacText(n));
        for (const LateDevice& d : kLate)
            all.push_back(d.mac);
        Macs macs;
        for (const auto& [operation, args] : h.ctrlerLog->Calls()) {
            for (const std::string& mac : all) {
                if (operation != "StartFindDevice" && args.find(mac) != std::string::npos)
                    macs.insert(mac);
            }
        }
        return macs;
    }
    Macs CheckedMacs() const
    {
        Macs macs;
        std::vector<int> rows;
        frame->Grid()->GetCheckedRows(rows);
        for (int row : rows)
            macs.insert(ToUtf8(frame->Grid()->GetCellValue(row, ColumnIndexByKey(ColumnKeyMacAddr()))));
        return macs;
    }
    bool Edited(const wxString& mac, const wxString& key) const
    {
        const int row = frame->FindRowByMac(mac);
        return row >= 0 && frame->Grid()->GetCellBackgroundColour(row, ColumnIndexByKey(key)) == EditedCellColour;
    }
    // The cells of `key`: the chosen devices' as given, in address order;
    // every other device's as listed and not marked edited.
    void ExpectFilled(const wxString& key, const std::vector<wxString>& chosen, const std::vector<wxString>& texts)
    {
        for (int n = 0; n < kRows; ++n) {
            const auto at = std::find(chosen.begin(), chosen.end(), Mac(n));
            const wxString expected = at == chosen.end() ? nktest::SampleDevice(n)[key] : texts[at - chosen.begin()];
            EXPECT_EQ(ToUtf8(CellOf(*frame, Mac(n), key)), ToUtf8(expected)) << MacText(n);
            EXPECT_EQ(Edited(Mac(n), key), at != chosen.end()) << MacText(n);
        }
        for (const LateDevice& d : kLate)
            EXPECT_FALSE(Edited(d.mac, key)) << d.mac;
    }
    std::vector<wxString> CheckedInOrder() const
    {
        std::vector<wxString> macs;
        for (int n : kChecked)
            macs.push_back(Mac(n));
        return macs;
    }

    // The late rows listed once the question closed, every device once, in
    // address order.
    void ExpectLateRowsPlaced()
    {
        EXPECT_EQ(rowsWhileAsked, kRows) << "rows were listed while the question was open";
        ASSERT_TRUE(RunUntil([this] { return LateRowsListed(*frame); }));
        CustomGrid* grid = frame->Grid();
        ASSERT_EQ(grid->GetNumberRows(), kRows + 3);
        Macs macs;
        CustomGrid::SortKey last;
        for (int row = 0; row < grid->GetNumberRows(); ++row) {
            macs.insert(ToUtf8(grid->GetCellValue(row, ColumnIndexByKey(ColumnKeyMacAddr()))));
            const CustomGrid::SortKey address = CustomGrid::MakeSortKey(
                CustomGrid::kSortAddress, grid->GetCellValue(row, ColumnIndexByKey(ColumnKeyIpAddr())));
            EXPECT_FALSE(CustomGrid::SortKeyLess(CustomGrid::kSortAddress, address, last))
                << "row " << row << " out of the address order";
            last = address;
        }
        EXPECT_EQ(macs.size(), std::size_t(kRows + 3)) << "a device lost or listed twice";
    }

    ModeGuard mode;
    SecretGuard secret;
    FrameHarness h;
    std::shared_ptr<AskingPrompter> prompter = std::make_shared<AskingPrompter>();
    MainFrame* frame = nullptr;
    int rowsWhileAsked = -1;
};

// A file of the test's own under the test output folder.
wxString OutputFile(const std::string& name, const std::string& bytes)
{
    const std::filesystem::path folder = nktest::TestOutputDir() / "rows_held";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << bytes;
    return wxString::FromUTF8((folder / name).string());
}

struct Road {
    const char* name;
    bool factory;
    // The road checks a row of its own; every other leaves the checks as
    // they were.
    bool checksARow;
    // Scripts the answer and gives the command, or makes the clicks.
    std::function<void(Table&)> run;
    // What the devices got.
    std::function<void(Table&)> expect;
};

const Road kRoads[] = {
    {"change name", false, false,
     [](Table& t) {
         t.h.prompter->Script("BatchNameDlg", [](wxDialog& dialog) {
             nktest::FindAllOf<wxTextCtrl>(&dialog).front()->ChangeValue("Gate");
             wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
             dynamic_cast<BatchNameDlg&>(dialog).OnOK(ok);
             return wxID_OK;
         });
         SendCommand(*t.frame, kIdChangeName);
     },
     [](Table& t) {
         t.ExpectFilled("MACHINENAME", t.CheckedInOrder(), {"Gate 1", "Gate 2", "Gate 3"});
     }},
    {"change address", false, false,
     [](Table& t) {
         t.h.prompter->Script("BatchIPDlg", [](wxDialog& dialog) {
             auto& batch = dynamic_cast<BatchIPDlg&>(dialog);
             const char* octets[] = {"192", "168", "1", "100"};
             for (int i = 0; i < 4; ++i)
                 batch.GetOctetField(i)->ChangeValue(octets[i]);
             wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
             batch.OnOK(ok);
             return wxID_OK;
         });
         SendCommand(*t.frame, kIdChangeIP);
     },
     [](Table& t) {
         t.ExpectFilled("IPADDR", t.CheckedInOrder(), {"192.168.1.100", "192.168.1.101", "192.168.1.102"});
     }},
    {"change port", false, false,
     [](Table& t) {
         t.h.prompter->Script("BatchPortDlg", [](wxDialog& dialog) {
             nktest::FindAllOf<wxTextCtrl>(&dialog).front()->ChangeValue("9000");
             nktest::FindAllOf<wxCheckBox>(&dialog).front()->SetValue(false);
             wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
             dynamic_cast<BatchPortDlg&>(dialog).OnOK(ok);
             return wxID_OK;
         });
         SendCommand(*t.frame, kIdChangePort);
     },
     [](Table& t) {
         t.ExpectFilled("PORT", t.CheckedInOrder(), {"9000", "9000", "9000"});
     }},
    {"log in", false, false,
     [](Table& t) {
         t.h.prompter->Script("LoginDlg", [](wxDialog& dialog) {
             auto& login = dynamic_cast<LoginDlg&>(dialog);
             login.GetUserField()->ChangeValue("operator");
             login.GetPasswordField()->ChangeValue("n3w-Pw");
             wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
             login.OnOK(ok);
             return wxID_OK;
         });
         SendCommand(*t.frame, kIdLogin);
     },
     [](Table& t) {
         EXPECT_EQ(t.SentTo(), t.CheckedMacs());
         for (int n = 0; n < kRows; ++n)
             EXPECT_EQ(ToUtf8(CellOf(*t.frame, Mac(n), "USERNAME")), kChecked.count(n) ? "operator" : "admin")
                 << MacText(n);
     }},
    {"upgrade firmware", false, false,
     [](Table& t) {
         t.prompter->file = OutputFile("firmware.kvx", "firmware image");
         SendCommand(*t.frame, kIdUpgradeFirmware);
     },
     [](Table& t) { EXPECT_EQ(t.SentTo(), t.CheckedMacs()); }},
    {"export configuration", false, false,
     [](Table& t) {
         t.prompter->folder = wxString::FromUTF8((nktest::TestOutputDir() / "rows_held").string());
         std::filesystem::create_directories(nktest::TestOutputDir() / "rows_held");
         SendCommand(*t.frame, kIdSaveConfig);
     },
     [](Table& t) { EXPECT_EQ(t.SentTo(), t.CheckedMacs()); }},
    {"import configuration", false, false,
     [](Table& t) {
         const wxString path = OutputFile("config.bin", "configuration");
         t.h.prompter->Script("LoadConfigDlg", [path](wxDialog& dialog) {
             dynamic_cast<wxTextCtrl*>(dialog.FindWindow(LoadConfigDlg::kPathFieldId))->SetValue(path);
             return wxID_OK;
         });
         SendCommand(*t.frame, kIdLoadConfig);
     },
     [](Table& t) { EXPECT_EQ(t.SentTo(), t.CheckedMacs()); }},
    {"factory settings", true, false,
     [](Table& t) {
         t.h.prompter->Script("FactoryDlg", [](wxDialog& shown) {
             auto& dialog = dynamic_cast<FactoryDlg&>(shown);
             dialog.GetModelField()->ChangeValue("ZN-IPC2230");
             dialog.GetModelNameBox()->SetValue(true);
             dialog.GetVideoFormatBox()->SetValue(false);
             return wxID_OK;
         });
         SendCommand(*t.frame, kIdFactorySetting);
     },
     [](Table& t) { EXPECT_EQ(t.SentTo(), t.CheckedMacs()); }},
    {"apply after a refused edit", false, false,
     [](Table& t) {
         t.Edit(0, ColumnKeyMachineName(), "Gate <1>");
         SendCommand(*t.frame, kIdApply);
     },
     [](Table& t) {
         EXPECT_EQ(t.h.prompter->Messages().front(), kMsgNameFail);
         EXPECT_EQ(t.SentTo(), t.CheckedMacs());
     }},
    {"left click closing a refused edit", false, true,
     [](Table& t) {
         t.Edit(0, ColumnKeyMachineName(), "Gate <1>");
         t.Click(wxEVT_GRID_CELL_LEFT_CLICK, t.Row(4), ColumnKeyStatus());
     },
     [](Table& t) {
         EXPECT_EQ(t.h.prompter->Messages(), std::vector<int>{kMsgNameFail});
         EXPECT_EQ(t.CheckedMacs(), (Macs{MacText(1), MacText(3), MacText(4), MacText(5)}));
     }},
    {"right click closing a refused edit", false, false,
     [](Table& t) {
         t.Edit(0, ColumnKeyMachineName(), "Gate <1>");
         t.Click(wxEVT_GRID_CELL_RIGHT_CLICK, t.Row(4), ColumnKeyIpAddr());
     },
     [](Table& t) {
         EXPECT_EQ(t.h.prompter->Messages(), std::vector<int>{kMsgNameFail});
         // The editor stayed on the device's row while the late rows came.
         ASSERT_TRUE(t.frame->Grid()->IsEditorShown());
         t.Editor()->ChangeValue("192.168.1.99");
         t.frame->Grid()->CommitEdit();
         t.ExpectFilled("IPADDR", {Mac(4)}, {"192.168.1.99"});
     }},
};

TEST(RowsHeld, EveryCommandAndClickActsOnTheDevicesChosenWhileLateRowsWaitForTheQuestion)
{
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.name);
        Table t(road.factory);
        const Macs chosen = t.CheckedMacs();
        ASSERT_EQ(chosen, (Macs{MacText(1), MacText(3), MacText(5)}));
        road.run(t);
        EXPECT_FALSE(bool(t.prompter->whileAsked)) << "no question was asked";
        t.ExpectLateRowsPlaced();
        road.expect(t);
        if (!road.checksARow) {
            EXPECT_EQ(t.CheckedMacs(), chosen) << "check marks moved";
        }
    }
}

// A dialog shown modally without the window's prompter (the column
// arrangement) holds the rows as well.
TEST(RowsHeld, ADialogShownOutsideThePrompterHoldsTheRowsToo)
{
    Table t(false);
    t.prompter->whileAsked = nullptr;
    t.frame->CallAfter([&t] {
        wxDialog* shown = nullptr;
        ASSERT_TRUE(RunUntil([&shown] {
            for (wxWindow* window : wxTopLevelWindows) {
                auto* dialog = dynamic_cast<CustomRearrangeDlg*>(window);
                if (dialog && dialog->IsModal())
                    shown = dialog;
            }
            return shown != nullptr;
        }));
        t.LateRowsComeIn();
        shown->EndModal(wxID_CANCEL);
    });
    SendCommand(*t.frame, kIdArrangeColumns);
    t.ExpectLateRowsPlaced();
    EXPECT_EQ(t.CheckedMacs(), (Macs{MacText(1), MacText(3), MacText(5)}));
}

}  // namespace
