/*
 * Implements the discovery UDP socket. The constructor opens and binds the main socket, and when
 * possible a companion socket, then arms a receive on each. Listen runs the event loop, where each
 * completed receive goes through HandleReceive to OnReceive and is then re-armed. Send either
 * queues an async send on the main socket or sends at once from a temporary socket. The first
 * error is stored in error_ and makes IsOpen false. Shutdown sets stopped_, closes the sockets
 * under lock_ and stops the loop. Send runs on other threads while the loop runs, so every socket
 * operation takes lock_.
 */
#include "discovery/UdpAsyncSocket.h"

#include "core/DebugLog.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/system/system_error.hpp>

#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

namespace asio = boost::asio;
using boost::asio::ip::udp;
using boost::system::error_code;

namespace {

// Four attempts in total, 100 ms apart.
constexpr int kSendAttempts = 4;  // the first try and at most three retries

// One value shared by every socket. It is read only when a socket opens, so changing it affects
// later sockets only.
std::atomic<int> g_receiveBufferRequest{UdpAsyncSocket::kReceiveBufferRequest};

// A truncated datagram and an aborted operation are not stored as send errors.
bool IgnoredError(const error_code& error)
{
    return error == asio::error::message_size || error == asio::error::operation_aborted;
}

}  // namespace

// A negative request becomes 0, which keeps the system default; for example, -5 gives 0.
void UdpAsyncSocket::SetReceiveBufferRequest(int bytes) { g_receiveBufferRequest = bytes > 0 ? bytes : 0; }

int UdpAsyncSocket::ReceiveBufferRequest() { return g_receiveBufferRequest; }

UdpAsyncSocket::UdpAsyncSocket(std::uint16_t port, const std::string& bindAddress, const std::string& ifName,
                               bool companion)
    : main_(io_, false)
{
    {
        std::lock_guard<std::mutex> lock(lock_);
        error_code ec;
        // An unparsable address sets ec, so every later step is skipped and the error is stored.
        // An empty address leaves bindAddress_ at its default, 0.0.0.0.
        if (!bindAddress.empty())
            bindAddress_ = asio::ip::make_address_v4(bindAddress, ec);
        if (!ec)
            main_.socket.open(udp::v4(), ec);
        if (!ec)
            main_.socket.set_option(asio::socket_base::broadcast(true), ec);
        if (!ec)
            main_.socket.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec) {
            error_code ignored;  // a smaller buffer still works
            if (const int request = ReceiveBufferRequest())
                main_.socket.set_option(asio::socket_base::receive_buffer_size(request), ignored);
            main_.socket.bind(udp::endpoint(bindAddress_, port), ec);
        }
        // The socket ends up closed with the error stored, so StartReceive below returns without
        // arming anything.
        if (ec) {
            error_ = ec;
            NK_LOG("UdpAsyncSocket::UdpAsyncSocket", "[4]{7}%s", ec.message().c_str());
            CloseLocked();
        } else if (companion && !bindAddress.empty()) {
            OpenCompanion(port, ifName);
        }
    }
    // Receives are armed only after the block's lock is released, because StartReceive locks the
    // non-recursive lock_ itself.
    StartReceive(main_);
    if (companion_)
        StartReceive(*companion_);
}

UdpAsyncSocket::~UdpAsyncSocket()
{
    // Whatever is stored, both sockets close and the loop stops: a receive
    // left armed would otherwise keep the loop running for ever.
    Shutdown();
}

// Runs with lock_ held, from the constructor. A failure leaves companion_ null and stores no
// error, so the main socket works on alone.
void UdpAsyncSocket::OpenCompanion(std::uint16_t port, const std::string& ifName)
{
    auto receiver = std::make_unique<Receiver>(io_, true);
    udp::socket& s = receiver->socket;
    error_code ec;
    s.open(udp::v4(), ec);
    if (!ec)
        s.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) {
        // Tied to the interface before the bind, so it takes only what
        // arrives on this adapter.
        const int result = ifName.empty() ? -1
                                          : setsockopt(s.native_handle(), SOL_SOCKET, SO_BINDTODEVICE, ifName.c_str(),
                                                       static_cast<socklen_t>(ifName.size()));
        if (result != 0)
            ec = error_code(ifName.empty() ? EINVAL : errno, boost::system::system_category());
    }
    if (!ec) {
        // Only the groups this socket joins itself, not every group joined
        // on the machine for this port.
        const int off = 0;
        if (setsockopt(s.native_handle(), IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off) != 0)
            ec = error_code(errno, boost::system::system_category());
    }
    if (!ec) {
        error_code ignored;
        if (const int request = ReceiveBufferRequest())
            s.set_option(asio::socket_base::receive_buffer_size(request), ignored);
        // Bound to the wildcard address on the same port as the main socket; reuse_address lets
        // the two share that port.
        s.bind(udp::endpoint(asio::ip::address_v4::any(), port), ec);
    }
    if (ec) {
        NK_LOG("UdpAsyncSocket::OpenCompanion", "[4]{7}companion on %s left out: %s", ifName.c_str(),
               ec.message().c_str());
        return;
    }
    companion_ = std::move(receiver);
}

// Turns false once any error is stored, even if the sockets are still open.
bool UdpAsyncSocket::IsOpen() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return !error_;
}

bool UdpAsyncSocket::HasCompanion() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return companion_ != nullptr;
}

// The check and the arming happen under lock_ so they cannot interleave with a close. The lambda
// keeps a reference to the Receiver: main_ is a member, and companion_ is assigned only once, so
// the reference stays valid while the object lives.
void UdpAsyncSocket::StartReceive(Receiver& receiver)
{
    std::lock_guard<std::mutex> lock(lock_);
    if (stopped_ || !receiver.socket.is_open())
        return;
    receiver.socket.async_receive_from(asio::buffer(receiver.buffer), receiver.sender,
                                       [this, &receiver](const error_code& error, std::size_t bytes) {
                                           HandleReceive(receiver, error, bytes);
                                       });
}

// A message_size error falls through, and the cut datagram of up to 4096 bytes is delivered. Any
// other error on the companion closes only the companion. On the main socket it stores the error
// and closes both sockets, which leaves the loop with no work.
void UdpAsyncSocket::HandleReceive(Receiver& receiver, const error_code& error, std::size_t bytes)
{
    if (stopped_ || error == asio::error::operation_aborted)
        return;
    // Linux cuts a datagram longer than the buffer to the buffer's size.
    if (error && error != asio::error::message_size) {
        NK_LOG("UdpAsyncSocket::HandleReceive", "[4]{7}UdpAsyncSocket::handle_receive() err = %d recv data size = %d",
               error.value(), static_cast<int>(bytes));
        std::lock_guard<std::mutex> lock(lock_);
        if (receiver.companion) {
            error_code ignored;
            receiver.socket.close(ignored);  // the main socket goes on
        } else {
            StoreErrorLocked(error);
            CloseLocked();  // so Listen returns
        }
        return;
    }
    // The error passed on is always 0. The next receive is armed only after OnReceive returns, so
    // datagrams arriving meanwhile wait in the kernel buffer, whose size ReceiveBufferRequest
    // sets.
    OnReceive(0, receiver.sender.address().to_string(), receiver.buffer.data(), static_cast<int>(bytes));
    StartReceive(receiver);
}

// When run returns normally, the loop ends. When a handler throws out of run, the pending receive
// chain is lost, so both receives are re-armed after 100 ms and the loop runs again.
void UdpAsyncSocket::Listen()
{
    bool again = true;
    while (again && !stopped_ && IsOpen()) {
        again = false;
        try {
            // restart is required after run has returned or stop was called; otherwise run would
            // return at once.
            io_.restart();
            // A StopListen between the two calls is harmless: it closed the
            // sockets, so run returns once their aborted receives are done.
            if (!stopped_)
                io_.run();
        } catch (const std::exception&) {
            NK_LOG("UdpAsyncSocket::Listen", "[4]{7}UdpAsyncSocket::Listen() catch error");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            StartReceive(main_);
            if (companion_)
                StartReceive(*companion_);
            again = true;
        }
    }
    // Reached after an error: Shutdown sets stopped_ and closes both sockets.
    if (!IsOpen()) {
        NK_LOG("UdpAsyncSocket::Listen", "[4]{7}UdpAsyncSocket::Listen() abnormal end");
        Shutdown();
    }
}

// A send after a stored error shuts the whole socket down, which also ends Listen.
void UdpAsyncSocket::Send(const std::string& address, std::uint16_t port, const std::string& payload,
                          bool separateSender)
{
    if (!IsOpen()) {
        NK_LOG("UdpAsyncSocket::Send", "[4]{7}UdpAsyncSocket::Send() abnormal end");
        Shutdown();
        return;
    }
    error_code ec;
    const asio::ip::address_v4 destination = asio::ip::make_address_v4(address, ec);
    if (ec) {
        NK_LOG("UdpAsyncSocket::Send", "[4]{7}UdpAsyncSocket::Send() bad address: %s", address.c_str());
        return;
    }
    const udp::endpoint to(destination, port);
    if (separateSender) {
        SendSeparate(to, payload);
        return;
    }
    // The handler holds the shared copy, keeping the buffer alive until the asynchronous send
    // completes.
    auto copy = std::make_shared<std::string>(payload);
    // The lock is scoped to the try block, so it is released before each 100 ms sleep. After the
    // fourth failure, the stored error is the system_error's code, or ENOBUFS for any other
    // exception.
    for (int attempt = 1;; ++attempt) {
        try {
            std::lock_guard<std::mutex> lock(lock_);
            if (stopped_ || !main_.socket.is_open())
                return;
            main_.socket.async_send_to(asio::buffer(*copy), to,
                                       [this, copy](const error_code& error, std::size_t) { HandleSend(error); });
            return;
        } catch (const std::exception& e) {
            NK_LOG("UdpAsyncSocket::Send", "[4]{7}socket_async_send() exception");
            if (attempt == kSendAttempts) {
                const auto* system = dynamic_cast<const boost::system::system_error*>(&e);
                std::lock_guard<std::mutex> lock(lock_);
                StoreErrorLocked(system ? system->code() : error_code(ENOBUFS, boost::system::system_category()));
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Sends synchronously. Port 0 lets the system pick the source port. Failures are only logged, so
// IsOpen is not affected. The temporary socket closes when `sender` goes out of scope.
void UdpAsyncSocket::SendSeparate(const udp::endpoint& to, const std::string& payload)
{
    // Bound to the adapter's address: an unbound sender would leave through
    // the default route, or fail without one.
    udp::socket sender(io_);
    error_code ec;
    sender.open(udp::v4(), ec);
    if (ec) {
        NK_LOG("UdpAsyncSocket::SendSeparate", "[4][[7] Open sender failed, reason: %s", ec.message().c_str());
        return;
    }
    sender.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        sender.set_option(asio::socket_base::broadcast(true), ec);
    if (!ec)
        sender.bind(udp::endpoint(bindAddress_, 0), ec);
    if (!ec) {
        std::lock_guard<std::mutex> lock(lock_);
        sender.send_to(asio::buffer(payload), to, 0, ec);
    }
    if (ec)
        NK_LOG("UdpAsyncSocket::SendSeparate", "[4]{7}separate sender failed: %s", ec.message().c_str());
}

// Runs on the listen thread. Only the first error is kept, by StoreErrorLocked.
void UdpAsyncSocket::HandleSend(const error_code& error)
{
    if (!error || IgnoredError(error))
        return;
    NK_LOG("UdpAsyncSocket::HandleSend", "[4]{7}UdpAsyncSocket::handle_send error code : %d", error.value());
    std::lock_guard<std::mutex> lock(lock_);
    StoreErrorLocked(error);
}

// Returns -1 when the group text does not parse, there is no companion, or the companion is
// closed. The group is joined on the adapter's interface, given by bindAddress_.
int UdpAsyncSocket::JoinGroup(const std::string& group)
{
    error_code ec;
    const asio::ip::address_v4 address = asio::ip::make_address_v4(group, ec);
    std::lock_guard<std::mutex> lock(lock_);
    if (ec || !companion_ || !companion_->socket.is_open())
        return -1;
    companion_->socket.set_option(asio::ip::multicast::join_group(address, bindAddress_), ec);
    if (ec) {
        NK_LOG("UdpAsyncSocket::JoinGroup", "[4]{7}join %s failed: %s", group.c_str(), ec.message().c_str());
        return -1;
    }
    return 0;
}

// The log line only marks that an error had been stored; Shutdown runs either way.
void UdpAsyncSocket::StopListen()
{
    if (!IsOpen())
        NK_LOG("UdpAsyncSocket::StopListen", "[4]{7}UdpAsyncSocket::StopListen() abnormal end");
    Shutdown();
}

// Callers hold lock_. A later error never replaces the first one.
void UdpAsyncSocket::StoreErrorLocked(const error_code& error)
{
    if (!error_)
        error_ = error;
}

// Callers hold lock_. Closing cancels pending receives, whose handlers then get operation_aborted
// and are dropped by HandleReceive.
void UdpAsyncSocket::CloseLocked()
{
    error_code ignored;
    main_.socket.shutdown(udp::socket::shutdown_both, ignored);
    main_.socket.close(ignored);
    if (companion_) {
        companion_->socket.shutdown(udp::socket::shutdown_both, ignored);
        companion_->socket.close(ignored);
    }
}

// stopped_ is set before closing so that a handler already running does not re-arm. stop makes run
// return even if handlers are still queued. A second call finds the sockets already closed.
void UdpAsyncSocket::Shutdown()
{
    stopped_ = true;
    {
        std::lock_guard<std::mutex> lock(lock_);
        CloseLocked();
    }
    io_.stop();
}
