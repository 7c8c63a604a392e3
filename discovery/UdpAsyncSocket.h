// UDP socket base of the discovery protocols.
//
// The main socket is bound to (adapter address, port): it sends the
// protocol's requests and takes the replies sent to the adapter's address.
// Linux hands a broadcast that arrives on an adapter only to sockets bound
// to the wildcard address, so a socket with a bind address and an interface
// name also opens a companion receive socket on (0.0.0.0, port), tied to that
// interface: both feed OnReceive on the same event loop.
//
// Completions run on the listen thread, which runs Listen(). A failed bind,
// a failed receive or a failed send is stored, and the socket counts as not
// open from then on. Nothing here throws.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/error_code.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class UdpAsyncSocket {
public:
    static constexpr std::size_t kReceiveBufferSize = 4096;
    static constexpr int kReceiveBufferRequest = 1 << 20;  // SO_RCVBUF asked for; the kernel caps it

    // The receive buffer asked for by every socket opened afterwards; 0 leaves
    // the system's default. Starts at kReceiveBufferRequest; measurements
    // compare against the default with it.
    static void SetReceiveBufferRequest(int bytes);
    static int ReceiveBufferRequest();

    // Opens, configures and binds the socket (an empty bind address binds to
    // every local address), then arms the first receive. The companion is
    // opened when `companion` is set, the bind address is not empty and the
    // main socket bound; a companion that fails is logged and left out.
    UdpAsyncSocket(std::uint16_t port, const std::string& bindAddress, const std::string& ifName = "",
                   bool companion = true);
    virtual ~UdpAsyncSocket();
    UdpAsyncSocket(const UdpAsyncSocket&) = delete;
    UdpAsyncSocket& operator=(const UdpAsyncSocket&) = delete;

    // True while no error is stored.
    bool IsOpen() const;
    bool HasCompanion() const;

    // Body of the listen thread: runs the event loop until StopListen.
    void Listen();

    // Sends one datagram to (address, port). Without `separateSender` it is
    // queued on the main socket; with it, it is sent at once from a temporary
    // socket bound to (bind address, port 0). An address that does not parse
    // is logged and dropped.
    void Send(const std::string& address, std::uint16_t port, const std::string& payload, bool separateSender);

    // Lets the companion take datagrams sent to a multicast group, joined on
    // the adapter's address. 0, or -1 without a companion or on failure.
    int JoinGroup(const std::string& group);

    // Closes both sockets and stops the event loop, so Listen returns.
    void StopListen();

protected:
    // Called on the listen thread for every datagram (cut to 4096 bytes).
    virtual void OnReceive(int error, const std::string& sender, const char* data, int length) = 0;

private:
    struct Receiver {
        explicit Receiver(boost::asio::io_context& io, bool isCompanion) : socket(io), companion(isCompanion) {}
        boost::asio::ip::udp::socket socket;
        boost::asio::ip::udp::endpoint sender;
        std::array<char, kReceiveBufferSize> buffer{};
        bool companion;
    };

    void OpenCompanion(std::uint16_t port, const std::string& ifName);
    void StartReceive(Receiver& receiver);
    void HandleReceive(Receiver& receiver, const boost::system::error_code& error, std::size_t bytes);
    void HandleSend(const boost::system::error_code& error);
    void SendSeparate(const boost::asio::ip::udp::endpoint& to, const std::string& payload);
    void StoreErrorLocked(const boost::system::error_code& error);
    void CloseLocked();
    void Shutdown();

    mutable std::mutex lock_;  // sockets' close, send queuing, receive arming; the stored error
    boost::system::error_code error_;
    boost::asio::io_context io_;
    Receiver main_;
    std::unique_ptr<Receiver> companion_;
    boost::asio::ip::address_v4 bindAddress_;
    std::atomic<bool> stopped_{false};
};
