// The main window's device search and listing: Refresh empties the table and
// starts the controller's search; a wait thread paces the dots in the status
// line and then lists the collected records, one row per device, records of
// the devices' own protocols before ONVIF ones. Records of some driver kinds
// are completed by an information thread through a dispatcher of their own
// first.
#include <algorithm>
#include <cctype>

#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include "GUI/CapabilityTable.h"
#include "GUI/JobSinks.h"
#include "GUI/FrameThreads.h"
#include "GUI/MainFrame.h"
#include "GUI/components/BusyWaitingDialog.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "GUI/components/UiTextTables.h"
#include "core/DebugLog.h"
#include "core/Secrets.h"
#include "core/xml/XmlElement.h"

using namespace nk;

namespace {

std::string LowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A missing element or attribute reads as "".
std::string TextOf(const XmlElement& record, const char* path)
{
    std::string text;
    if (record.GetText(path, text) != 0)
        text.clear();
    return text;
}

std::string AttributeOf(const XmlElement& record, const char* path, const char* name)
{
    std::string text;
    if (record.GetAttribute(path, name, text) != 0)
        text.clear();
    return text;
}

// An unsigned 16-bit decimal number; 0 for anything else.
int PortOf(const std::string& text)
{
    if (text.empty() || text.size() > 5)
        return 0;
    int port = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        port = port * 10 + (c - '0');
    }
    return port <= 65535 ? port : 0;
}

int NameEncodingOf(const std::string& encoding)
{
    if (encoding == "utf-8" || encoding == "UTF-8")
        return 1;
    if (encoding == "us-ascii" || encoding == "US-ASCII")
        return 0;
    return 2;
}

bool HasInformationThread(const std::string& kind)
{
    return kind == "ZTP2" || kind == "ZTDVR" || kind == "ICatchDvr" || kind == "TKR61VV";
}

// An ONVIF record of a device without an ARP entry carries no MAC.
bool IsAddressOnlyRecord(const std::string& mac, const std::string& protocol)
{
    return protocol == "ONVIF" && (mac.empty() || mac == "0");
}

}  // namespace

// ---------------------------------------------------------------------------
// Busy work

void MainFrame::BeginBusyWork()
{
    if (busyWork_++ == 0)
        SetBusyUI();
}

void MainFrame::EndBusyWork()
{
    if (busyWork_ <= 0)
        return;
    if (--busyWork_ == 0)
        SetIdleUI();
}

void MainFrame::StopSearchWait()
{
    if (searchStop_)
        searchStop_->store(true);
    searchStop_.reset();
}

// ---------------------------------------------------------------------------
// Search start and wait

void MainFrame::OnFindDevice(wxCommandEvent&)
{
    // The search wait or a firmware run is on: Refresh means nothing now.
    if (busyWork_ != 0)
        return;
    NK_LOG("MainFrame::OnFindDevice", "[4] Find Device");
    // A wait that has not begun yet belongs to the search this one replaces.
    StopSearchWait();
    ++searchGeneration_;
    searchRunning_ = false;
    searchCounted_ = false;
    factoryAccountRead_ = false;
    factoryPassword_.clear();

    if (!dispatchers.IsEmpty())
        dispatchers.Clear();
    capabilities.Clear();
    {
        std::lock_guard<std::recursive_mutex> lock(gridLock);
        grid->CancelEdit();
        grid->UnselectAll();
        if (grid->GetNumberRows() > 0)
            grid->DeleteRows(0, grid->GetNumberRows());
        listedMacs_.clear();
        listedAddresses_.clear();
        UpdateToolbarState();
        UpdateMenuState();
        grid->ClearSortIndicator();
        grid->RefreshGrid();
    }

    foundDevices.NewSearch();
    if (!ctrler || ctrler->StartFindDevice(discoveryTimeoutMs) != 0)
        return;

    searchRunning_ = true;
    SearchWait wait;
    wait.poster = StepPoster();
    wait.sleep = services_.clock.sleep;
    wait.stop = std::make_shared<std::atomic<bool>>(false);
    wait.generation = searchGeneration_;
    wait.timeoutMs = discoveryTimeoutMs;
    searchStop_ = wait.stop;
    if (!StartFrameThread([wait]() mutable { waiting_list_thread(std::move(wait)); })) {
        // Without a wait nothing would ever list; the search ends here.
        searchRunning_ = false;
        searchStop_.reset();
        return;
    }
    if (!busyDialog) {
        busyDialog = new BusyWaitingDialog(this, StatusBarTexts[1], 100, discoveryTimeoutMs);
        busyDialog->Show();
    }
}

void MainFrame::waiting_list_thread(SearchWait wait)
{
    NK_LOG("MainFrame::waiting_list_thread", "[4] Waiting Device List");
    const std::uint64_t generation = wait.generation;
    wait.poster.Post([generation](MainFrame& frame) { frame.SearchWaitStarted(generation); });
    for (int elapsed = 0; elapsed < wait.timeoutMs; elapsed += 1000) {
        wait.poster.Post([generation](MainFrame& frame) { frame.SearchWaitTick(generation); });
        if (!wait.sleep(1000, *wait.stop) || wait.stop->load())
            return;
    }
    wait.poster.Post([generation](MainFrame& frame) { frame.ListFoundDevices(generation); });
}

void MainFrame::SearchWaitStarted(std::uint64_t generation)
{
    if (generation != searchGeneration_ || searchCounted_)
        return;
    searchCounted_ = true;
    BeginBusyWork();
    statusBar->SetStatusText(StatusBarTexts[1], 1);
}

void MainFrame::SearchWaitTick(std::uint64_t generation)
{
    if (generation != searchGeneration_)
        return;
    statusBar->SetStatusText(statusBar->GetStatusText(1) + ".", 1);
}

void MainFrame::ListFoundDevices(std::uint64_t generation)
{
    if (generation != searchGeneration_)
        return;
    std::vector<std::string> onvif;
    for (const std::string& record : foundDevices.TakeAll()) {
        if (GetXmlTagValue(record, "Protocol") == "ONVIF")
            onvif.push_back(record);
        else
            list_device(record);
    }
    for (const std::string& record : onvif)
        list_device(record);
    statusBar->SetStatusText("", 1);
    grid->MarkModified();
    grid->RefreshGrid();
    if (busyDialog) {
        busyDialog->Cancel();
        delete busyDialog;
        busyDialog = nullptr;
    }
    if (!dispatchers.IsEmpty())
        dispatchers.Clear();
    searchRunning_ = false;
    searchStop_.reset();
    if (searchCounted_) {
        searchCounted_ = false;
        EndBusyWork();
    }
}

// ---------------------------------------------------------------------------
// Discovered records and their information threads

void MainFrame::OnDeviceFound(const std::string& deviceInfo, int)
{
    const std::string kind = GetXmlTagValue(deviceInfo, "Property");
    if (HasInformationThread(kind))
        StartInformationThread(deviceInfo, kind, false);
    else if (FactoryMode && kind == "IPCam")
        StartInformationThread(deviceInfo, kind, true);
    else
        foundDevices.Push(deviceInfo);
}

void MainFrame::StartInformationThread(const std::string& record, const std::string& kind, bool mcu)
{
    XmlElement parsed;
    if (parsed.Parse(record) != 0)
        return;
    InformationWork work;
    work.mac = TextOf(parsed, "MacAddr");
    work.address = TextOf(parsed, "Ipv4/Addr") + ":" + TextOf(parsed, "HttpPort");
    work.dispatcher = dispatchers.GetOrCreate(work.mac, false);
    if (!work.dispatcher) {
        // Another thread completes this device; it lists it.
        NK_LOG("MainFrame::StartInformationThread", "[2]Get the same mac %s, return", work.mac.c_str());
        return;
    }
    work.poster = StepPoster();
    work.record = record;
    work.kind = kind;
    work.generation = searchGeneration_;
    const std::shared_ptr<HttpCtrl> mine = work.dispatcher;
    const bool started = mcu ? StartFrameThread([work]() mutable { get_mcu_version(std::move(work)); })
                             : StartFrameThread([work]() mutable { get_system_info(std::move(work)); });
    if (!started)
        dispatchers.Erase(work.mac, mine);
}

void MainFrame::get_system_info(InformationWork work)
{
    const std::string completed = work.dispatcher->GetSystemInfo(work.kind, work.record, work.address);
    const std::weak_ptr<HttpCtrl> mine = work.dispatcher;
    // The call is over: the dispatcher may go with the registry's entry.
    work.dispatcher.reset();
    work.poster.Post([mac = work.mac, mine, generation = work.generation, completed](MainFrame& frame) {
        frame.InformationDone(mac, mine, generation, completed);
    });
}

void MainFrame::get_mcu_version(InformationWork work)
{
    const std::string reply = work.dispatcher->GetMCUVersion(work.kind, work.record, work.address);
    std::string completed = work.record;
    const std::string mcu = reply.empty() ? std::string() : GetXmlTagValue(reply, "MCUversion");
    if (!mcu.empty()) {
        XmlElement parsed;
        if (parsed.Parse(work.record) == 0 && parsed.SetText("MCU", mcu) == 0)
            completed = parsed.ToString();
    }
    const std::weak_ptr<HttpCtrl> mine = work.dispatcher;
    work.dispatcher.reset();
    work.poster.Post([mac = work.mac, mine, generation = work.generation, completed](MainFrame& frame) {
        frame.InformationDone(mac, mine, generation, completed);
    });
}

void MainFrame::InformationDone(const std::string& mac, const std::weak_ptr<HttpCtrl>& mine, std::uint64_t generation,
                                const std::string& record)
{
    dispatchers.Erase(mac, mine.lock());
    if (generation != searchGeneration_) {
        NK_LOG("MainFrame::InformationDone", "[3]record of an earlier search dropped");
        return;
    }
    if (record.empty())
        return;
    // Decided here, like the listing step, so a record is never lost between
    // the two.
    if (searchRunning_)
        foundDevices.Push(record);
    else
        list_device(record);
}

// ---------------------------------------------------------------------------
// Listing

bool MainFrame::IsDeviceListed(const wxString& mac) const { return listedMacs_.count(LowerCase(ToUtf8(mac))) != 0; }

void MainFrame::list_device(const std::string& text)
{
    std::lock_guard<std::recursive_mutex> lock(gridLock);
    if (text.empty())
        return;
    XmlElement record;
    if (record.Parse(text) != 0)
        return;

    const std::string mac = TextOf(record, "MacAddr");
    const std::string protocol = TextOf(record, "Protocol");
    const std::string ipv4 = TextOf(record, "Ipv4/Addr");
    const bool addressOnly = IsAddressOnlyRecord(mac, protocol);
    if (addressOnly ? listedAddresses_.count(ipv4) != 0 : listedMacs_.count(LowerCase(mac)) != 0)
        return;

    NK_LOG("MainFrame::list_device", "%s", text.c_str());
    const std::string kind = TextOf(record, "Property");
    capabilities.Set(mac, CapabilityBitsFor(kind), kind);

    const std::string version = AttributeOf(record, "DeviceInfo", "version");
    const std::string encoding = AttributeOf(record, "DeviceName", "encoding");
    const int port = PortOf(TextOf(record, "HttpPort"));

    if (!grid->AppendRows(1)) {
        NK_LOG("MainFrame::list_device", "[2]Append New Row Failed");
        return;
    }
    const int row = grid->GetNumberRows() - 1;
    grid->SetRowSize(row, grid->GetDefaultRowSize());
    if (!addressOnly)
        listedMacs_.insert(LowerCase(mac));
    listedAddresses_.insert(ipv4);

    auto put = [this, row](const wxString& key, const wxString& value) {
        const int col = ColumnIndexByKey(key);
        if (col >= 0)
            grid->SetCellValueBatched(row, col, value);
    };
    auto device = [&record](const char* path) { return FromDeviceText(TextOf(record, path)); };

    const int check = ColumnIndexByKey(ColumnKeyCheck());
    if (check >= 0)
        grid->SetCellRenderer(row, check, new wxGridCellBoolRenderer);
    put(ColumnKeyMachineName(), device("DeviceName"));
    put(ColumnKeyMacAddr(), FromDeviceText(mac));
    put(ColumnKeyIpAddr(), FromDeviceText(ipv4));
    const int ipCol = ColumnIndexByKey(ColumnKeyIpAddr());
    if (ipCol >= 0) {
        wxFont font = grid->GetCellFont(row, ipCol);
        font.SetUnderlined(true);
        grid->SetCellFont(row, ipCol, font);
    }
    put(ColumnKeyPort(), wxString::Format("%d", port));
    put(ColumnKeyModelName(), device("ModelName"));
    put(ColumnKeyFwVersion(), device("FwVer"));
    put(ColumnKeyCategory(), device("Category"));
    put(ColumnKeyProtocol(), FromDeviceText(protocol));
    put(ColumnKeyGateway(), device("Ipv4/Gateway"));
    put(ColumnKeyMask(), device("Ipv4/Mask"));
    put(ColumnKeyDns1(), device("Ipv4/DNS1"));
    put(ColumnKeyDns2(), device("Ipv4/DNS2"));
    put(ColumnKeyIpv6Addr(), device("Ipv6/Addr"));
    put(ColumnKeyIpv6Gateway(), device("Ipv6/Gateway"));
    put(ColumnKeyIpv6Dns(), device("Ipv6/DNS"));
    put(ColumnKeyIpType(), device("IpType"));
    put(ColumnKeyNameEncType(), NameEncodingNames[NameEncodingOf(encoding)]);
    put(ColumnKeyOldMacAddr(), FromDeviceText(mac));
    put(ColumnKeyOldIpAddr(), FromDeviceText(ipv4) + wxString::Format(":%d", port));
    put(ColumnKeySerialNum(), wxString("N/A"));
    if (FactoryMode)
        put(ColumnKeyMcu(), device("MCU"));
    if (!capabilities.Test(mac, CAP_LOGIN))
        put(ColumnKeyStatus(), wxString(kStatusLoginNotSupported));
    if (protocol == "ONVIF")
        put(ColumnKeyStatus(), "ONVIF");
    if (FactoryMode) {
        if (!factoryAccountRead_) {
            factoryAccountRead_ = true;
            const SecretLookup secret = ReadSecret(SecretName::FactoryPassword);
            if (secret.found)
                factoryPassword_ = secret.value;
            else
                NK_LOG("MainFrame::list_device", "[2]no factory password: %s", secret.reason.c_str());
        }
        put(ColumnKeyUserName(), "user1");
        put(ColumnKeyPassword(), wxString::FromUTF8(factoryPassword_.c_str()));
    }

    grid->SetRowReadOnly(row, !FactoryMode && version != "1.3");
}

// ---------------------------------------------------------------------------
// Broadcast results

void MainFrame::OnBroadcastFinished()
{
    grid->MarkModified();
    grid->RefreshGrid();
}
