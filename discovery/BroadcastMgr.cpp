/*
 * Queues commands from any thread and runs them on a single worker thread against protocol objects
 * created for each adapter address. The worker's end and each result are reported through the
 * manager's window on the user-interface thread. Queue appends under cmdLock_ and starts a worker
 * when none exists. thread_proc builds the protocols, and process_commands runs commands until
 * stop is set or the reply wait runs out; thread_proc then posts WM_BROADCAST_FINISHED with the
 * run number. WndProc then stops or restarts, ignoring the finish of any run already taken;
 * workers are joined only outside cmdLock_.
 */
#include "discovery/BroadcastMgr.h"

#include "core/DebugLog.h"
#include "discovery/DiscoverText.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <system_error>

using nk::AdapterAddress;
using nk::BroadcastResult;
using nk::DiscoverProtocolEntry;
using nk::HWND;
using nk::IfAddrSource;
using nk::LPARAM;
using nk::LRESULT;
using nk::ShortMacText;
using nk::UINT;
using nk::WPARAM;

namespace {

// kIdleStep is how long an idle worker waits per step, and also what each step takes off the
// remaining reply time. kCommandGap is the pause after each command's sends.
constexpr std::chrono::milliseconds kIdleStep(500);
constexpr std::chrono::milliseconds kCommandGap(15);
// The longest reply wait a command can ask for; also keeps the worker's
// countdown far from the ends of int.
constexpr int kMaxWaitMs = 60 * 60 * 1000;

// "MAC:value" -> (MAC, value); a value that does not start with a number is 0.
void SplitResult(const std::string& text, std::string& mac, int& value)
{
    // Splits at the last colon so the colons inside a MAC stay in the MAC part; for example,
    // "00:11:22:33:44:55:-3" gives that MAC and -3.
    const std::size_t colon = text.rfind(':');
    mac = text.substr(0, colon);
    // Without a colon, the whole text becomes the MAC and the number is empty, which strtol reads
    // as 0.
    const std::string number = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    const long parsed = std::strtol(number.c_str(), nullptr, 10);
    // Values beyond int are held at INT_MIN or INT_MAX instead of being truncated.
    value = parsed > INT_MAX ? INT_MAX : parsed < INT_MIN ? INT_MIN : static_cast<int>(parsed);
}

}  // namespace

// WndProc is static, so it finds the manager through wParam, which results_ is built to post as
// `this`.
CZTBroadcastMgr::CZTBroadcastMgr(IZTBroadcastSink* sink, std::vector<DiscoverProtocolEntry> protocols,
                                 IfAddrSource adapters)
    : wnd_(&CZTBroadcastMgr::WndProc, nullptr, "BroadcastMgrWnd"), sink_(sink),
      results_(&wnd_, reinterpret_cast<WPARAM>(this)), protocols_(std::move(protocols)), adapters_(std::move(adapters))
{
}

// Joins the worker before clearing results, so no parser of that run can push afterwards. Unlike
// Stop, it does not call OnBroadcastFinished.
CZTBroadcastMgr::~CZTBroadcastMgr()
{
    TakeWorker(true);
    results_.Queue().Clear();
    // The window goes last; messages still on their way are dropped with it.
}

int CZTBroadcastMgr::StartFind(int duration, const std::string& macFilter)
{
    return Queue(BROADCASTCMD_SEARCH, duration, {macFilter});
}

int CZTBroadcastMgr::Login(const std::string& mac, const std::string& user, const std::string& password, int duration,
                           const std::string& target)
{
    return Queue(BROADCASTCMD_LOGIN, duration, {mac, target, user, password});
}

int CZTBroadcastMgr::SetConfig(const std::string& deviceInfo, const std::string& user, const std::string& password,
                               int duration, const std::string& target)
{
    // SETCONFIG has no MAC slot, so slot 0 stays empty and the DeviceInfo goes into slot 4.
    return Queue(BROADCASTCMD_SETCONFIG, duration, {"", target, user, password, deviceInfo});
}

int CZTBroadcastMgr::SetMac(const std::string& mac, const std::string& newMac, int duration, const std::string& target)
{
    // Slots 2 to 4 are left blank so that the new MAC lands in slot 5.
    return Queue(BROADCASTCMD_SETMAC, duration, {mac, target, "", "", "", newMac});
}

int CZTBroadcastMgr::Queue(int type, int duration, std::initializer_list<std::string> args)
{
    BroadcastCommand command;
    command.type = type;
    // For example, -5 becomes 0 and 7200000 becomes 3600000.
    command.param = std::clamp(duration, 0, kMaxWaitMs);
    // Slots beyond the given arguments keep empty strings, and any arguments past six are dropped.
    std::copy_n(args.begin(), std::min<std::size_t>(args.size(), 6), command.args);
    {
        std::lock_guard<std::mutex> lock(cmdLock_);
        commands_.push_back(std::move(command));
        // Checking this under cmdLock_ means two callers cannot both start a worker.
        if (!worker_)
            StartWorkerLocked();
    }
    // Notifies after the lock is released, so the woken worker can take the lock at once.
    cmdWake_.notify_all();  // a waiting worker runs it now
    return 0;
}

void CZTBroadcastMgr::StartWorkerLocked()
{
    // The run number lets WndProc tell the current worker's finish message from that of a run
    // already taken.
    auto run = std::make_unique<WorkerRun>();
    run->number = ++runCount_;
    WorkerRun* self = run.get();
    try {
        // The thread holds a raw WorkerRun pointer. The run stays alive meanwhile because
        // TakeWorker joins the thread before handing back the owning pointer.
        run->thread = std::thread([this, self] { thread_proc(self); });
    } catch (const std::system_error& e) {
        // worker_ stays null, so the command stays queued and the next Queue call tries again.
        NK_LOG("CZTBroadcastMgr::StartWorkerLocked", "[2]worker not started: %s", e.what());
        return;
    }
    worker_ = std::move(run);
}

bool CZTBroadcastMgr::IsCommandQueueEmpty()
{
    std::lock_guard<std::mutex> lock(cmdLock_);
    return commands_.empty();
}

bool CZTBroadcastMgr::IsCurrentRun(unsigned number)
{
    std::lock_guard<std::mutex> lock(cmdLock_);
    return worker_ && worker_->number == number;
}

std::unique_ptr<CZTBroadcastMgr::WorkerRun> CZTBroadcastMgr::TakeWorker(bool clearCommands)
{
    // The worker takes the command lock for every command, so it is joined
    // only after the lock is released.
    std::unique_ptr<WorkerRun> old;
    {
        std::lock_guard<std::mutex> lock(cmdLock_);
        if (clearCommands)
            commands_.clear();
        // Once worker_ is moved out, IsCurrentRun is false for this run, so its pending finish
        // message is ignored.
        old = std::move(worker_);
        if (old)
            old->stop = true;
    }
    // Wakes a worker waiting on cmdWake_ so it sees stop without waiting out its idle step.
    cmdWake_.notify_all();
    // After the join, thread_proc has destroyed the run's protocols, so none of them pushes
    // results any more.
    if (old && old->thread.joinable())
        old->thread.join();
    return old;
}

void CZTBroadcastMgr::Stop()
{
    TakeWorker(true);
    // After the join: the draining parsers queue more while the worker ends.
    results_.Queue().Clear();
    if (sink_)
        sink_->OnBroadcastFinished();
}

void CZTBroadcastMgr::RestartWorker()
{
    // Keeps the queued commands so that the new worker runs them.
    TakeWorker(false);
    std::lock_guard<std::mutex> lock(cmdLock_);
    // A command queued meanwhile may have started a worker already; a Stop
    // meanwhile has emptied the list and reported the end.
    if (!worker_ && !commands_.empty())
        StartWorkerLocked();
}

// Returns -1 for a null list or for an adapter whose info cannot be read; thread_proc then skips
// that index.
int CZTBroadcastMgr::get_adapter_address(const CZTNetAdapter* adapters, int index, AdapterAddress& address)
{
    NetAdapterInfo info;
    if (!adapters || adapters->GetInfo(index, info) != 0)
        return -1;
    address.ipv4 = info.ipv4;
    address.ifName = info.ifName;
    address.mac = ShortMacText(info.mac);
    return 0;
}

void CZTBroadcastMgr::thread_proc(WorkerRun* run)
{
    // Each run enumerates the adapters again, so a later run sees the addresses present at its own
    // start.
    auto adapters = std::make_unique<CZTNetAdapter>(adapters_);
    adapters->Enumerate();
    ProtocolList protocols;
    // Creates one object per table entry and address, and skips entries whose create returns null;
    // for example, two adapters and three entries give up to six objects. A stop during setup ends
    // this early.
    for (int i = 0; i < adapters->GetCount() && !run->stop; ++i) {
        AdapterAddress address;
        if (get_adapter_address(adapters.get(), i, address) != 0)
            continue;
        NK_LOG("CZTBroadcastMgr::thread_proc", "adaptor: %d  localMac: %s  localIP: %s", i, address.mac.c_str(),
               address.ipv4.c_str());
        for (const auto& entry : protocols_) {
            if (run->stop)
                break;
            if (auto protocol = entry.create(&results_, address))
                protocols.push_back(std::move(protocol));
        }
    }

    // Returns once run->stop is set, either by TakeWorker or by the reply wait running out.
    process_commands(run, protocols);

    // Each protocol's parser first parses what is still queued.
    for (auto& protocol : protocols)
        protocol.reset();
    protocols.clear();
    // Posted only after every protocol is destroyed; WndProc compares the run number it carries
    // with the current worker.
    wnd_.PostMessage(WM_BROADCAST_FINISHED, reinterpret_cast<WPARAM>(this), static_cast<LPARAM>(run->number));
}

void CZTBroadcastMgr::process_commands(WorkerRun* run, ProtocolList& protocols)
{
    // Starts at 0, so a worker that finds no command ends after a single idle step.
    int remaining = 0;
    std::unique_lock<std::mutex> lock(cmdLock_);
    while (!run->stop) {
        if (commands_.empty()) {
            // A wakeup by a new command or by stop skips the countdown; only a full idle step
            // counts.
            if (cmdWake_.wait_for(lock, kIdleStep, [&] { return run->stop || !commands_.empty(); }))
                continue;
            // For a 2000 ms wait, the count goes 1500, 1000, 500, 0, -500, so the worker stops
            // after five idle steps, about 2.5 s.
            remaining -= static_cast<int>(kIdleStep.count());
            if (remaining < 0)
                run->stop = true;
            continue;
        }
        // Taken under the lock, then run without it, so callers can queue commands while sends go
        // out.
        const BroadcastCommand c = std::move(commands_.front());
        commands_.pop_front();
        lock.unlock();
        // An unknown type is dropped and leaves the reply wait unchanged.
        if (c.type >= BROADCASTCMD_SEARCH && c.type <= BROADCASTCMD_SETMAC) {
            // Each command restarts the reply wait with its own duration, replacing whatever was
            // left of the previous one.
            remaining = c.param;
            for (auto& p : protocols) {
                switch (c.type) {
                case BROADCASTCMD_SEARCH: p->Search(c.args[0]); break;
                // Passes slots 0, 2, 3, 1: MAC, user, password, target.
                case BROADCASTCMD_LOGIN: p->Login(c.args[0], c.args[2], c.args[3], c.args[1]); break;
                case BROADCASTCMD_SETCONFIG: p->SetConfig(c.args[4], c.args[2], c.args[3]); break;
                case BROADCASTCMD_SETMAC: p->SetMac(c.args[0], c.args[5]); break;
                }
            }
            std::this_thread::sleep_for(kCommandGap);
        }
        // Relocked before the loop tests stop and the command list again.
        lock.lock();
    }
}

LRESULT CZTBroadcastMgr::WndProc(HWND, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<CZTBroadcastMgr*>(wParam);
    switch (message) {
    case WM_BROADCAST_FINISHED:
        // A finish of a worker that Stop or a restart already took is stale.
        if (!self->IsCurrentRun(static_cast<unsigned>(lParam)))
            return 0;
        // Commands left over here arrived after this run's countdown ended, so a new worker runs
        // them instead of the end being reported.
        if (self->IsCommandQueueEmpty())
            self->Stop();
        else
            self->RestartWorker();
        return 0;
    case WM_BROADCAST_DEVICE_FOUND:
    case WM_BROADCAST_LOGIN_RESULT:
    case WM_BROADCAST_SETCONFIG_RESULT:
    case WM_BROADCAST_SETMAC_RESULT: {
        // Dispatched on the entry, not the message: after Stop emptied the
        // queue, a late message may pop a later entry.
        const BroadcastResult result = self->results_.Queue().Pop();
        // An empty text means the queue was empty, because Stop or the destructor cleared it
        // before this message arrived.
        if (!result.text.empty())
            self->OnResult(result);
        return 0;
    }
    default: return 0;
    }
}

void CZTBroadcastMgr::OnResult(const BroadcastResult& result)
{
    if (!sink_)
        return;
    std::string mac;
    int value = 0;
    switch (result.kind) {
    case WM_BROADCAST_DEVICE_FOUND:
        // Only a text containing '<' is passed on as a DeviceInfo.
        if (result.text.find('<') != std::string::npos)
            sink_->OnDeviceFound(result.text, result.tag);
        break;
    case WM_BROADCAST_LOGIN_RESULT:
        // For example, "AA:BB:CC:DD:EE:FF:0" reaches the sink as that MAC and 0.
        SplitResult(result.text, mac, value);
        sink_->OnLoginResult(mac, value);
        break;
    case WM_BROADCAST_SETCONFIG_RESULT:
        SplitResult(result.text, mac, value);
        sink_->OnSetConfigResult(mac, value);
        break;
    default:  // a set-MAC result has no sink operation
        break;
    }
}
