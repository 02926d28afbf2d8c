#pragma once
// The driver end to end as clients meet it: a real indiserver on a free loopback port running
// indi_zenitrak_telescope, and an INDI::BaseClient that keeps a copy of every property it hears about. The
// test thread waits on those copies for a condition, never for a time.
#include <baseclient.h>
#include <basedevice.h>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace indi_test {

inline constexpr const char* kDevice = "Zenitrak Mount";

// One property as the client last heard it.
struct PropertyCopy {
    IPState state = IPS_IDLE;
    std::map<std::string, double> numbers;
    std::map<std::string, bool> switches;
    std::map<std::string, std::string> texts;
    std::uint64_t updates = 0;
    // Everything this property has been since the client first heard of it: a state or a text that lasted
    // one update is not missed by a wait that woke after the next.
    std::map<IPState, std::uint64_t> statesSeen;
    std::set<std::string> textsSeen; // "ELEMENT=text"
};

using Properties = std::map<std::string, PropertyCopy>;

class Server;

class Client : public INDI::BaseClient {
public:
    // Connects to `server`, trying for a few seconds while indiserver starts to listen; false when it never
    // did.
    bool ConnectTo(const Server& server);
    // Waits until `done` holds for the properties heard so far; false when `limit` passed first.
    bool WaitFor(const std::function<bool(const Properties&)>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Waits for a message after the first `after` that contains `part`.
    bool WaitForMessage(const std::string& part, std::size_t after,
                        std::chrono::milliseconds limit = std::chrono::seconds(10));
    Properties Copy();
    std::vector<std::string> Messages();

    // Sends the numbers of a property (all its elements, the given ones changed).
    void SetNumbers(const char* property, const std::map<std::string, double>& values);
    void SetText(const char* property, const char* element, const std::string& value);
    // Sends a text property with the given elements changed (all its elements go).
    void SetTexts(const char* property, const std::map<std::string, std::string>& values);
    // A one-of-many switch: every element off but `element`, then sent (the library leaves the others on).
    void Choose(const char* property, const char* element);
    // Sends a switch with exactly the given elements on and the rest off.
    void SetSwitches(const char* property, const std::map<std::string, bool>& states);

protected:
    void newProperty(INDI::Property property) override { Keep(property); }
    void updateProperty(INDI::Property property) override { Keep(property); }
    void removeProperty(INDI::Property property) override;
    void removeDevice(INDI::BaseDevice device) override;
    void newMessage(INDI::BaseDevice device, int messageId) override;

private:
    void Keep(INDI::Property property);
    std::mutex mutex_;
    std::condition_variable changed_;
    Properties properties_;
    std::vector<std::string> messages_;
};

// indiserver with the driver, started on a free loopback port; stopped with its driver when it goes.
class Server {
public:
    explicit Server(const std::filesystem::path& folder);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    int Port() const { return port_; }
    pid_t Pid() const { return pid_; }
    // The driver processes indiserver runs now.
    std::vector<pid_t> Drivers() const;

private:
    int port_ = 0;
    pid_t pid_ = -1;
};

// True while a process with this id exists (and is not a zombie).
bool ProcessAlive(pid_t pid);

// True when the switch `element` of `property` is on.
bool SwitchOn(const Properties& p, const char* property, const char* element);
// The number `element` of `property`, NaN while the client has not heard of it.
double Number(const Properties& p, const char* property, const char* element);

} // namespace indi_test
