/*
 * Runs each device search on the user-interface thread as a chain of steps stamped with a
 * generation. OnFindDevice empties the table and starts a wait thread; that thread posts status
 * dots and finally ListFoundDevices, which moves foundDevices into listing_ and lists it in
 * batches through ListNextStep. Records whose Property kind needs an information thread first get
 * a per-MAC dispatcher on a worker thread. InformationDone then puts the result into listing_,
 * foundDevices or late_, depending on whether a listing is under way or the search still waits.
 * list_device parses one record, skips devices already listed and fills the row's cells.
 */
#include "GUI/DeviceSearch.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include <wx/thread.h>

#include "operations/CapabilityTable.h"
#include "operations/DispatcherRegistry.h"
#include "GUI/FrameThreads.h"
#include "GUI/SecretNotice.h"
#include "operations/CommandRules.h"
#include "GUI/components/GridColumnTable.h"
#include "GUI/components/NetkestraConfigPath.h"
#include "GUI/components/RowView.h"
#include "GUI/components/UiTextTables.h"
#include "core/DebugLog.h"
#include "core/Secrets.h"
#include "core/xml/XmlElement.h"
#include "discovery/DiscoverText.h"
#include "operations/JobSinks.h"
#include "operations/ListingRules.h"

namespace nk {

namespace {

std::string LowerCase(std::string text)
{
    // Casting to unsigned char keeps bytes above 127 from reaching std::tolower as negative
    // values, which it does not accept.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A missing element or attribute reads as "".
std::string TextOf(const XmlElement& record, const char* path)
{
    std::string text;
    // GetText signals success with 0; any other result clears whatever it may have written, so
    // callers get an empty string.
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
    // Six or more characters cannot be at most 65535, and the length cap also keeps the loop from
    // overflowing int; "8080" gives 8080, while "70000" and "80a" give 0.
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

// Index into NameEncodingNames for the DeviceName encoding attribute: 1 for UTF-8, 0 for US-ASCII,
// 2 for any other spelling or none, in either of the two letter cases shown.
int NameEncodingOf(const std::string& encoding)
{
    if (encoding == "utf-8" || encoding == "UTF-8")
        return 1;
    if (encoding == "us-ascii" || encoding == "US-ASCII")
        return 0;
    return 2;
}

// The cells a device row takes from its record.
void WriteDeviceCells(RowView& rows, int row, const XmlElement& record)
{
    // put writes one cell by column key; device copies the text at a record path into a column,
    // empty when the path is missing.
    auto put = [&rows, row](const wxString& key, const std::string& text) { rows.WriteCell(row, ToUtf8(key), text); };
    auto device = [&put, &record](const wxString& key, const char* path) { put(key, TextOf(record, path)); };
    const std::string mac = TextOf(record, "MacAddr");
    const std::string ipv4 = TextOf(record, "Ipv4/Addr");
    // The port cell holds the parsed number, so a missing or malformed HttpPort shows as "0".
    const std::string port = std::to_string(PortOf(TextOf(record, "HttpPort")));
    device(ColumnKeyMachineName(), "DeviceName");
    put(ColumnKeyMacAddr(), mac);
    put(ColumnKeyIpAddr(), ipv4);
    put(ColumnKeyPort(), port);
    device(ColumnKeyModelName(), "ModelName");
    device(ColumnKeyFwVersion(), "FwVer");
    device(ColumnKeyCategory(), "Category");
    device(ColumnKeyProtocol(), "Protocol");
    device(ColumnKeyGateway(), "Ipv4/Gateway");
    device(ColumnKeyMask(), "Ipv4/Mask");
    device(ColumnKeyDns1(), "Ipv4/DNS1");
    device(ColumnKeyDns2(), "Ipv4/DNS2");
    device(ColumnKeyIpv6Addr(), "Ipv6/Addr");
    device(ColumnKeyIpv6Gateway(), "Ipv6/Gateway");
    device(ColumnKeyIpv6Dns(), "Ipv6/DNS");
    device(ColumnKeyIpType(), "IpType");
    put(ColumnKeyNameEncType(),
        ToUtf8(NameEncodingNames[NameEncodingOf(AttributeOf(record, "DeviceName", "encoding"))]));
    put(ColumnKeyOldMacAddr(), mac);
    put(ColumnKeyOldIpAddr(), ipv4 + ":" + port);
    put(ColumnKeySerialNum(), "N/A");
    // Only factory mode writes this column; there get_mcu_version may have added an MCU element to
    // the record.
    if (FactoryMode)
        device(ColumnKeyMcu(), "MCU");
}

}  // namespace

DeviceSearch::DeviceSearch(SearchWindow& window, RowView& rows, DispatcherRegistry& dispatchers,
                           CapabilityStore& capabilities, GuardedPoster poster, Sleep sleep)
    : window_(window), rows_(rows), dispatchers_(dispatchers), capabilities_(capabilities), poster_(std::move(poster)),
      sleep_(std::move(sleep))
{
}

// Setting the stop flag makes a running wait thread return at its next sleep without posting
// ListFoundDevices.
DeviceSearch::~DeviceSearch() { StopSearchWait(); }

void DeviceSearch::StopSearchWait()
{
    // The flag is shared with the thread's SearchWait, so resetting stop_ only drops this object's
    // handle; the thread still sees true.
    if (stop_)
        stop_->store(true);
    stop_.reset();
}

// ---------------------------------------------------------------------------
// Search start and wait

void DeviceSearch::OnFindDevice(int timeoutMs)
{
    // The search wait or a firmware run is on: Refresh means nothing now.
    if (window_.BusyWorkCount() != 0)
        return;
    NK_LOG("DeviceSearch::OnFindDevice", "[4] Find Device");
    // A wait that has not begun yet belongs to the search this one replaces.
    StopSearchWait();
    // With the generation bumped, every step already posted by the old wait or information threads
    // returns on arrival.
    ++generation_;
    running_ = false;
    counted_ = false;
    factoryAccountRead_ = false;
    factoryPassword_.clear();
    // Swapping with an empty vector releases the capacity too, not just the elements.
    std::vector<std::string>().swap(listing_);
    listed_ = 0;
    std::vector<std::string>().swap(late_);
    ClearListing();

    foundDevices.NewSearch();
    // If the controller's search does not start, no wait thread exists and running_ stays false.
    if (!window_.StartDiscovery(timeoutMs))
        return;
    running_ = true;
    if (!StartWait(timeoutMs)) {
        // Without a wait nothing would ever list; the search ends here.
        running_ = false;
        // StartWait set stop_ even though no thread took the flag.
        stop_.reset();
        return;
    }
    window_.OpenSearchWaitDialog(timeoutMs);
}

void DeviceSearch::ClearListing()
{
    // Clear drops every registry entry, "main" included; a thread still holding a dispatcher keeps
    // it until it lets go.
    if (!dispatchers_.IsEmpty())
        dispatchers_.Clear();
    informationDispatchers_.clear();
    capabilities_.Clear();
    rows_.RemoveAll();
    listedMacs_.clear();
    listedAddresses_.clear();
    window_.UpdateToolbarState();
    window_.UpdateMenuState();
    rows_.Refresh(false);
}

bool DeviceSearch::StartWait(int timeoutMs)
{
    SearchWait wait;
    wait.poster = poster_;
    wait.search = this;
    wait.sleep = sleep_;
    // The thread gets its own copies of poster, sleep and stop; stop_ keeps a second handle to the
    // same flag, which is how StopSearchWait reaches the thread.
    wait.stop = std::make_shared<std::atomic<bool>>(false);
    wait.generation = generation_;
    wait.timeoutMs = timeoutMs;
    stop_ = wait.stop;
    // wait is captured by value and moved into the static function, so the thread reads none of
    // this object's members and only calls it back through posted steps.
    return StartFrameThread([wait]() mutable { waiting_list_thread(std::move(wait)); });
}

void DeviceSearch::waiting_list_thread(SearchWait wait)
{
    NK_LOG("DeviceSearch::waiting_list_thread", "[4] Waiting Device List");
    DeviceSearch* search = wait.search;
    const std::uint64_t generation = wait.generation;
    wait.poster.Post([search, generation] { search->SearchWaitStarted(generation); });
    // One tick per second until timeoutMs: 3500 ms posts ticks at 0, 1000, 2000 and 3000 and lists
    // after four sleeps, about 4 s.
    for (int elapsed = 0; elapsed < wait.timeoutMs; elapsed += 1000) {
        wait.poster.Post([search, generation] { search->SearchWaitTick(generation); });
        // A false sleep or a stop seen afterwards ends the thread with no listing step.
        if (!wait.sleep(1000, *wait.stop) || wait.stop->load())
            return;
    }
    wait.poster.Post([search, generation] { search->ListFoundDevices(generation); });
}

void DeviceSearch::SearchWaitStarted(std::uint64_t generation)
{
    // counted_ keeps one wait from beginning busy work twice; a stale generation begins none.
    if (generation != generation_ || counted_)
        return;
    counted_ = true;
    window_.BeginBusyWork();
    window_.SetSearchStatus(ToUtf8(StatusBarTexts[1]));
}

void DeviceSearch::SearchWaitTick(std::uint64_t generation)
{
    if (generation == generation_)
        window_.AddSearchStatusDot();
}

void DeviceSearch::ListFoundDevices(std::uint64_t generation)
{
    if (generation != generation_)
        return;
    listing_ = foundDevices.TakeAll();
    listed_ = 0;
    // stable_partition keeps discovery order within each group while moving ONVIF records after
    // the others.
    std::stable_partition(listing_.begin(), listing_.end(), [](const std::string& record) {
        return !IsOnvifProtocol(GetXmlTagValue(record, "Protocol"));
    });
    ListNextStep(generation);
}

void DeviceSearch::ListNextStep(std::uint64_t generation)
{
    // A new search has emptied the table and the listing.
    if (generation != generation_)
        return;
    // Adding rows would move the row numbers the window holds, so the step reschedules itself
    // without listing.
    if (window_.RowsHeld()) {
        window_.ScheduleStep([this, generation] { ListNextStep(generation); });
        return;
    }
    // At most kListingStepRows a turn: 1200 records list as 500, 500 and 200 over three turns.
    const std::size_t end = std::min(listing_.size(), listed_ + kListingStepRows);
    const int firstRow = rows_.RowCount();
    while (listed_ < end)
        list_device(listing_[listed_++]);
    // The relayout at the end then finds these rows' texts measured.
    rows_.MeasureRows(firstRow, rows_.RowCount());
    // A filter or a sort the user chose while the listing goes on holds for
    // these rows too.
    rows_.PlaceListedRows(firstRow, rows_.RowCount());
    // InformationDone can append to listing_ between steps, so the size is read again each turn.
    if (listed_ < listing_.size()) {
        window_.ScheduleStep([this, generation] { ListNextStep(generation); });
        return;
    }
    // An empty listing_ is what tells InformationDone that no listing is under way.
    std::vector<std::string>().swap(listing_);
    listed_ = 0;
    EndSearch();
}

void DeviceSearch::EndSearch()
{
    window_.SetSearchStatus("");
    rows_.Refresh(true);
    window_.CloseSearchWaitDialog();
    LetInformationDispatchersGo();
    // From here InformationDone queues completed records in late_ instead of foundDevices.
    running_ = false;
    stop_.reset();
    // EndBusyWork runs only to pair a BeginBusyWork made by SearchWaitStarted.
    if (counted_) {
        counted_ = false;
        window_.EndBusyWork();
    }
}

// ---------------------------------------------------------------------------
// Discovered records and their information threads

void DeviceSearch::LetInformationDispatchersGo()
{
    // lock yields null once a thread has ended and released its dispatcher; Erase gets this
    // search's own handle for each MAC.
    for (const auto& [mac, mine] : informationDispatchers_)
        dispatchers_.Erase(mac, mine.lock());
    informationDispatchers_.clear();
}

void DeviceSearch::OnDeviceFound(const std::string& record)
{
    wxASSERT_MSG(wxIsMainThread(), "not on the user-interface thread");
    // The Property tag chooses the path: a kind with an information thread, an IPCam record in
    // factory mode for the MCU version, or else straight into the queue.
    const std::string kind = GetXmlTagValue(record, "Property");
    if (HasInformationThread(kind))
        StartInformationThread(record, kind, false);
    else if (FactoryMode && kind == "IPCam")
        StartInformationThread(record, kind, true);
    else
        foundDevices.Push(record);
}

void DeviceSearch::StartInformationThread(const std::string& record, const std::string& kind, bool mcu)
{
    XmlElement parsed;
    // A record that does not parse is dropped: it is neither queued nor completed.
    if (parsed.Parse(record) != 0)
        return;
    InformationWork work;
    work.mac = TextOf(parsed, "MacAddr");
    // Address and port are taken as raw record text here, unlike the parsed port in the cells.
    work.address = TextOf(parsed, "Ipv4/Addr") + ":" + TextOf(parsed, "HttpPort");
    work.dispatcher = dispatchers_.GetOrCreate(work.mac, false);
    if (!work.dispatcher) {
        // Another thread completes this device; it lists it.
        NK_LOG("DeviceSearch::StartInformationThread", "[2]Get the same mac %s, return", work.mac.c_str());
        return;
    }
    work.poster = poster_;
    work.search = this;
    work.record = record;
    work.kind = kind;
    work.generation = generation_;
    const std::shared_ptr<HttpCtrl> mine = work.dispatcher;
    // Only a weak handle is kept here, so the dispatcher lives as long as the registry entry or
    // the running thread holds it.
    informationDispatchers_[work.mac] = mine;
    const bool started = mcu ? StartFrameThread([work]() mutable { get_mcu_version(std::move(work)); })
                             : StartFrameThread([work]() mutable { get_system_info(std::move(work)); });
    if (!started)
        dispatchers_.Erase(work.mac, mine);
}

void DeviceSearch::get_system_info(InformationWork work)
{
    const RecordCompletionScope completion;
    const std::string completed = work.dispatcher->GetSystemInfo(work.kind, work.record, work.address);
    PostInformation(work, completed);
}

void DeviceSearch::get_mcu_version(InformationWork work)
{
    const RecordCompletionScope completion;
    const std::string reply = work.dispatcher->GetMCUVersion(work.kind, work.record, work.address);
    std::string completed = work.record;
    // An empty reply or an empty MCUversion leaves the record unchanged; the version text passes
    // through DiscoveredText first.
    const std::string mcu = reply.empty() ? std::string() : nk::DiscoveredText(GetXmlTagValue(reply, "MCUversion"));
    if (!mcu.empty()) {
        XmlElement parsed;
        // When parsing or SetText fails, the original record is still posted, so the device is
        // listed without an MCU.
        if (parsed.Parse(work.record) == 0 && parsed.SetText("MCU", mcu) == 0)
            completed = parsed.ToString();
    }
    PostInformation(work, completed);
}

void DeviceSearch::PostInformation(InformationWork& work, const std::string& completed)
{
    // The weak handle lets InformationDone erase only this thread's dispatcher, even after the
    // registry has been cleared or refilled.
    const std::weak_ptr<HttpCtrl> mine = work.dispatcher;
    // The call is over: the dispatcher may go with the registry's entry.
    work.dispatcher.reset();
    // Everything is captured by value, because work goes away when the thread function returns.
    work.poster.Post([search = work.search, mac = work.mac, mine, generation = work.generation, completed] {
        search->InformationDone(mac, mine, generation, completed);
    });
}

void DeviceSearch::InformationDone(const std::string& mac, const std::weak_ptr<HttpCtrl>& mine,
                                   std::uint64_t generation, const std::string& record)
{
    // Erased before the generation check, so a dispatcher from an earlier search still leaves the
    // registry.
    dispatchers_.Erase(mac, mine.lock());
    if (generation != generation_) {
        NK_LOG("DeviceSearch::InformationDone", "[3]record of an earlier search dropped");
        return;
    }
    // An empty completed record lists nothing.
    if (record.empty())
        return;
    // Decided here, like the listing step, so a record is never lost between
    // the two; one that comes while the listing goes on is listed after it.
    if (!listing_.empty())
        listing_.push_back(record);
    else if (running_)
        foundDevices.Push(record);
    else
        QueueLateRecord(record);
}

// ---------------------------------------------------------------------------
// Listing

void DeviceSearch::QueueLateRecord(const std::string& record)
{
    late_.push_back(record);
    // Only the first late record schedules a step; later ones join late_ and are listed by that
    // same step.
    if (late_.size() > 1)
        return;
    // Requests that time out together end together: the records of one
    // turn of the event loop are listed and placed at once.
    const std::uint64_t generation = generation_;
    window_.ScheduleStep([this, generation] { ListLateRecords(generation); });
}

void DeviceSearch::ListLateRecords(std::uint64_t generation)
{
    if (generation != generation_)
        return;
    if (window_.RowsHeld()) {
        window_.ScheduleStep([this, generation] { ListLateRecords(generation); });
        return;
    }
    std::vector<std::string> records;
    // With late_ emptied first, the next late record schedules a new step.
    records.swap(late_);
    const int firstRow = rows_.RowCount();
    for (const std::string& record : records)
        list_device(record);
    // The listing's end fitted the columns; later rows widen them where
    // their texts need it, so none is cut.
    rows_.PlaceLateRows(firstRow, rows_.RowCount());
}

// Lower-cased like the entries of listedMacs_, so "AA:0F" and "aa:0f" match.
bool DeviceSearch::IsListed(const std::string& mac) const { return listedMacs_.count(LowerCase(mac)) != 0; }

void DeviceSearch::list_device(const std::string& text)
{
    XmlElement record;
    if (text.empty() || record.Parse(text) != 0)
        return;
    const std::string mac = TextOf(record, "MacAddr");
    const std::string protocol = TextOf(record, "Protocol");
    const std::string ipv4 = TextOf(record, "Ipv4/Addr");
    // Address-only records are told apart by IPv4 address, all others by lower-cased MAC.
    const bool addressOnly = IsAddressOnlyRecord(mac, protocol);
    if (addressOnly ? listedAddresses_.count(ipv4) != 0 : listedMacs_.count(LowerCase(mac)) != 0)
        return;

    NK_LOG("DeviceSearch::list_device", "%s", text.c_str());
    const std::string kind = TextOf(record, "Property");
    // Capabilities are stored by MAC before the row exists; the login check below reads them back.
    capabilities_.Set(mac, CapabilityBitsFor(kind), kind);
    const int row = rows_.AddRow();
    if (row < 0) {
        NK_LOG("DeviceSearch::list_device", "[2]Append New Row Failed");
        return;
    }
    if (!addressOnly)
        listedMacs_.insert(LowerCase(mac));
    // Every listed record adds its IPv4 address, so a later address-only record with that address
    // is skipped.
    listedAddresses_.insert(ipv4);

    WriteDeviceCells(rows_, row, record);
    if (!capabilities_.Test(mac, CAP_LOGIN))
        rows_.WriteStatus(row, kStatusLoginNotSupported);
    // For ONVIF rows the protocol name is the last status written.
    if (IsOnvifProtocol(protocol))
        rows_.WriteStatus(row, protocol);
    if (FactoryMode)
        WriteFactoryAccount(row);
    // Outside factory mode, rows whose DeviceInfo version attribute is not "1.3" get true; in
    // factory mode every row gets false.
    rows_.LockRow(row, !FactoryMode && AttributeOf(record, "DeviceInfo", "version") != "1.3");
}

void DeviceSearch::WriteFactoryAccount(int row)
{
    // Read at most once a search, since OnFindDevice clears the flag; a failed read leaves the
    // password empty until the next search.
    if (!factoryAccountRead_) {
        factoryAccountRead_ = true;
        const SecretLookup secret = ReadSecret(SecretName::FactoryPassword);
        if (secret.found)
            factoryPassword_ = secret.value;
        else
            NK_LOG("DeviceSearch::WriteFactoryAccount", "[2]no factory password: %s", secret.reason.c_str());
    }
    rows_.WriteCell(row, ToUtf8(ColumnKeyUserName()), "user1");
    rows_.WriteCell(row, ToUtf8(ColumnKeyPassword()), factoryPassword_);
}

}  // namespace nk
