// The broadcast manager: runs searches and the maker's broadcast requests on
// every local IPv4 address. Callers queue commands; one worker thread
// enumerates the adapters, creates the protocol table's objects for every
// address, runs the commands on all of them, waits while replies may still
// come, destroys the protocols and posts WM_BROADCAST_FINISHED. Results reach
// the sink on the user-interface thread through the manager's window.
//
// Create, use and destroy it on the user-interface thread; the queuing
// operations may be called from any thread.
#pragma once

#include "core/ZTMsgWnd.h"
#include "discovery/BroadcastResults.h"
#include "discovery/NetAdapter.h"
#include "discovery/ProtocolTable.h"

#include <atomic>
#include <condition_variable>
#include <initializer_list>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

enum BROADCAST_COMMAND {
    BROADCASTCMD_SEARCH = 0,
    BROADCASTCMD_LOGIN = 1,
    BROADCASTCMD_SETCONFIG = 2,
    BROADCASTCMD_SETMAC = 3,
};

// args: SEARCH [0] MAC filter; LOGIN [0] MAC, [1] target, [2] user, [3]
// password; SETCONFIG [1] target, [2] user, [3] password, [4] DeviceInfo;
// SETMAC [0] MAC, [1] target, [5] new MAC.
struct BroadcastCommand {
    int type = -1;
    int param = 0;  // ms to wait for replies once the command ran
    std::string args[6];
};

class CZTBroadcastMgr {
public:
    explicit CZTBroadcastMgr(IZTBroadcastSink* sink,
                             std::vector<nk::DiscoverProtocolEntry> protocols = nk::DiscoverProtocolTable(),
                             nk::IfAddrSource adapters = nk::SystemIfAddrs);
    ~CZTBroadcastMgr();
    CZTBroadcastMgr(const CZTBroadcastMgr&) = delete;
    CZTBroadcastMgr& operator=(const CZTBroadcastMgr&) = delete;

    // Each queues one command and returns 0. The duration (ms of reply wait
    // once the command ran) is taken as 0 ... one hour.
    int StartFind(int duration, const std::string& macFilter);
    int Login(const std::string& mac, const std::string& user, const std::string& password, int duration,
              const std::string& target);
    int SetConfig(const std::string& deviceInfo, const std::string& user, const std::string& password, int duration,
                  const std::string& target);
    int SetMac(const std::string& mac, const std::string& newMac, int duration, const std::string& target);

    // Discards pending commands and results, ends and joins the worker, then
    // calls OnBroadcastFinished. User-interface thread.
    void Stop();

    // Where the protocols' parsers report.
    nk::ResultChannel& Results() { return results_; }

private:
    struct WorkerRun {
        std::thread thread;
        std::atomic<bool> stop{false};
        unsigned number = 0;
    };
    using ProtocolList = std::vector<std::unique_ptr<IDiscoverProtocolBase>>;

    // Appends a command (args in slot order) and starts a worker when none exists.
    int Queue(int type, int duration, std::initializer_list<std::string> args);
    void StartWorkerLocked();
    bool IsCommandQueueEmpty();
    bool IsCurrentRun(unsigned number);
    void RestartWorker();
    std::unique_ptr<WorkerRun> TakeWorker(bool clearCommands);
    void thread_proc(WorkerRun* run);
    void process_commands(WorkerRun* run, ProtocolList& protocols);
    static int get_adapter_address(const CZTNetAdapter* adapters, int index, nk::AdapterAddress& address);
    static nk::LRESULT WndProc(nk::HWND hWnd, nk::UINT message, nk::WPARAM wParam, nk::LPARAM lParam);
    void OnResult(const nk::BroadcastResult& result);

    CZTMsgWnd wnd_;
    IZTBroadcastSink* sink_;
    nk::ResultChannel results_;
    const std::vector<nk::DiscoverProtocolEntry> protocols_;
    const nk::IfAddrSource adapters_;

    std::mutex cmdLock_;  // the command list and the worker
    std::condition_variable cmdWake_;
    std::list<BroadcastCommand> commands_;
    std::unique_ptr<WorkerRun> worker_;
    unsigned runCount_ = 0;
};
