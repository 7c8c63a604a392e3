// The main window's device search and listing: Refresh empties the table and
// starts the controller's search; a wait thread paces the dots in the status
// line and then lists the collected records, one row per device, records of
// the devices' own protocols before ONVIF ones. Records of some driver kinds
// are completed by an information thread through a dispatcher of their own
// first. A long listing goes in steps of kListingStepRows rows, so the window
// paints and answers input between them; the search runs until the last.
// Records completed after the listing are listed in one step for all that
// came before it. While the window holds its rows (it asks the user
// something) every step that would list rows waits for its next turn.
//
// Every search has a generation. Threads carry the one they started under;
// their steps are dropped when it is no longer the current one.
//
// User-interface thread, except where a function says otherwise.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "operations/FoundDeviceQueue.h"
#include "core/UiPoster.h"

class HttpCtrl;

namespace nk {

class CapabilityStore;
class DispatcherRegistry;
class RowView;

// What a search asks of the window it runs in.
class SearchWindow {
public:
    virtual ~SearchWindow() = default;
    // Work that keeps Refresh off (the search wait is one): the window turns
    // busy when the first begins and idle only when the last ends.
    virtual int BusyWorkCount() const = 0;
    virtual void BeginBusyWork() = 0;
    virtual void EndBusyWork() = 0;
    // The commands follow the rows and their checks.
    virtual void UpdateToolbarState() = 0;
    virtual void UpdateMenuState() = 0;
    // Starts the controller's search; false when it did not start.
    virtual bool StartDiscovery(int timeoutMs) = 0;
    // The search's field of the status line: its text, and one dot more.
    virtual void SetSearchStatus(const std::string& text) = 0;
    virtual void AddSearchStatusDot() = 0;
    // The busy dialog shown while a search waits (one at a time).
    virtual void OpenSearchWaitDialog(int timeoutMs) = 0;
    virtual void CloseSearchWaitDialog() = 0;
    // Rows stand still now: the window asks the user something, and a
    // command holds row numbers across the question. No step of the search
    // moves rows meanwhile.
    virtual bool RowsHeld() const = 0;
    // Runs `step` in a later turn of the event loop, after the paints, input
    // and timers waiting now (not in the same drain of posted work), and not
    // while rows are held; one asked for while another waits replaces it.
    // Dropped when the window goes.
    virtual void ScheduleStep(std::function<void()> step) = 0;
};

class DeviceSearch {
public:
    // Sleeps `ms` unless `stop` is set meanwhile; false when stopped.
    using Sleep = std::function<bool(std::int32_t ms, const std::atomic<bool>& stop)>;
    // Rows a listing step lists at most.
    static constexpr std::size_t kListingStepRows = 500;

    // Steps of the search's threads go through `poster`: its owner kills
    // the token it guards with before this object goes. The references must
    // outlive this object.
    DeviceSearch(SearchWindow& window, RowView& rows, DispatcherRegistry& dispatchers, CapabilityStore& capabilities,
                 GuardedPoster poster, Sleep sleep);
    // Stops the wait; running threads end without a step.
    ~DeviceSearch();
    DeviceSearch(const DeviceSearch&) = delete;
    DeviceSearch& operator=(const DeviceSearch&) = delete;

    // Refresh: nothing while busy work goes on; otherwise a new search with
    // an empty table, listed after `timeoutMs`.
    void OnFindDevice(int timeoutMs);
    // A discovered record (the controller hands it over on the
    // user-interface thread): waits for the listing, or is completed by an
    // information thread first.
    void OnDeviceFound(const std::string& record);
    // Adds one row for a device record, unless the device is listed.
    void list_device(const std::string& record);
    // Ends the wait thread at its next sleep; this search lists nothing.
    void StopSearchWait();

    // From a search's start to the end of its listing.
    bool IsRunning() const { return running_; }
    std::uint64_t Generation() const { return generation_; }
    // Some listed device has this MAC, in any letter case.
    bool IsListed(const std::string& mac) const;
    FoundDeviceQueue& FoundDevices() { return foundDevices; }

private:
    struct SearchWait {
        GuardedPoster poster;
        DeviceSearch* search = nullptr;
        Sleep sleep;
        std::shared_ptr<std::atomic<bool>> stop;
        std::uint64_t generation = 0;
        int timeoutMs = 0;
    };
    struct InformationWork {
        GuardedPoster poster;
        DeviceSearch* search = nullptr;
        std::shared_ptr<HttpCtrl> dispatcher;
        std::string record;
        std::string kind;
        std::string address;
        std::string mac;
        std::uint64_t generation = 0;
    };

    // Steps of OnFindDevice.
    void ClearListing();
    bool StartWait(int timeoutMs);
    static void waiting_list_thread(SearchWait wait);
    void SearchWaitStarted(std::uint64_t generation);
    void SearchWaitTick(std::uint64_t generation);
    void ListFoundDevices(std::uint64_t generation);
    void ListNextStep(std::uint64_t generation);
    void EndSearch();
    // Removes the information threads' dispatchers from the registry (a
    // thread still running keeps its own until its call returns).
    void LetInformationDispatchersGo();

    void StartInformationThread(const std::string& record, const std::string& kind, bool mcu);
    static void get_system_info(InformationWork work);
    static void get_mcu_version(InformationWork work);
    // Information thread: hands the completed record to InformationDone.
    static void PostInformation(InformationWork& work, const std::string& completed);
    // Records completed after the listing wait here for one step that lists
    // every one that came in the meantime, placed together.
    void QueueLateRecord(const std::string& record);
    void ListLateRecords(std::uint64_t generation);
    void InformationDone(const std::string& mac, const std::weak_ptr<HttpCtrl>& mine, std::uint64_t generation,
                         const std::string& record);

    // Factory mode: the account every listed row gets.
    void WriteFactoryAccount(int row);

    SearchWindow& window_;
    RowView& rows_;
    DispatcherRegistry& dispatchers_;
    CapabilityStore& capabilities_;
    GuardedPoster poster_;
    Sleep sleep_;

    FoundDeviceQueue foundDevices;
    // Listed devices: lower-case MACs, and the IPv4 addresses of ONVIF
    // records without a MAC.
    std::set<std::string> listedMacs_;
    std::set<std::string> listedAddresses_;
    // The listing under way (empty: none): the records in listing order, and
    // how many of them have had their turn.
    std::vector<std::string> listing_;
    std::size_t listed_ = 0;
    // Records completed after the listing, waiting for their step.
    std::vector<std::string> late_;
    // The dispatchers of this search's information threads, by MAC: the
    // search's end lets these go and no other, so work the user started
    // while the listing went on keeps its dispatcher. One whose thread has
    // ended is already gone; its entry only lapses.
    std::map<std::string, std::weak_ptr<HttpCtrl>> informationDispatchers_;
    // The wait has begun and counts as busy work.
    bool counted_ = false;
    bool running_ = false;
    std::uint64_t generation_ = 0;
    std::shared_ptr<std::atomic<bool>> stop_;
    // Factory mode: the account written into every row, read once a search.
    bool factoryAccountRead_ = false;
    std::string factoryPassword_;
};

}  // namespace nk
