/*
 * Runs a real indiserver with one driver as child processes and gives a test a client that drives
 * it and watches its answers. A Server takes a free loopback port, forks indiserver on it and,
 * when destroyed, stops it and sees its drivers end. A Client connects to that port; incoming
 * properties and messages are copied into its own maps and lists under one mutex, and each change
 * wakes waiting tests. Tests read through WaitFor, WaitForMessage or snapshots, and write through
 * the Set methods, which need the property to have arrived from the driver first.
 */
#include "indi_harness.h"

#include <arpa/inet.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace indi_test {

namespace {

// A port the system has just handed out on the loopback address (closed again for indiserver to take).
int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    // Zero-initialising leaves sin_port at 0, which asks the kernel to pick an unused port;
    // getsockname then reads back which one it chose.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    // Closed before the result is tested, so the failing path does not leak the descriptor.
    close(fd);
    if (!ok)
        throw std::runtime_error("no free port");
    return ntohs(address.sin_port);
}

// The process's state letter and parent from /proc/PID/stat; state 0 when it is not there.
struct ProcStat {
    char state = 0;
    pid_t parent = 0;
};
ProcStat ReadStat(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(file, text))
        return {};
    // The name in parentheses may hold spaces; the fields after its last ')' are plain.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return {};
    // For "12 (a b) S 7 ..." this leaves " S 7 ...", giving state 'S' and parent 7. Splitting the
    // whole line at spaces would take "b)" for the state.
    std::istringstream rest(text.substr(close + 1));
    ProcStat stat;
    rest >> stat.state >> stat.parent;
    return stat;
}

} // namespace

// A missing property or element gives NAN, which compares unequal to every number, so a wait for
// "== 5" simply stays false until the value arrives. A "!=" test would be true at once.
double Number(const Properties& p, const char* property, const char* element) {
    const auto found = p.find(property);
    if (found == p.end())
        return NAN;
    const auto value = found->second.numbers.find(element);
    return value == found->second.numbers.end() ? NAN : value->second;
}

// Missing counts as off, so a false result alone does not show that the property has arrived.
bool SwitchOn(const Properties& p, const char* property, const char* element) {
    const auto found = p.find(property);
    if (found == p.end())
        return false;
    const auto value = found->second.switches.find(element);
    return value != found->second.switches.end() && value->second;
}

// A process that has ended but has not been reaped still has its /proc entry, with state 'Z'; it
// counts as ended here.
bool ProcessAlive(pid_t pid) {
    const char state = ReadStat(pid).state;
    return state != 0 && state != 'Z' && state != 'X';
}

// ---------------------------------------------------------------------------------------------------------

Server::Server(const std::filesystem::path& folder) {
    port_ = FreePort();
    const std::string port = std::to_string(port_);
    // The port in the name keeps the sockets of servers sharing one folder apart.
    const std::string socketPath = (folder / ("indiserver-" + port)).string();
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        execlp("indiserver", "indiserver", "-p", port.c_str(), "-u", socketPath.c_str(), ZK_INDI_DRIVER,
               static_cast<char*>(nullptr));
        // Reached only if execlp fails. _exit leaves without running the exit handlers or flushing
        // the stdio buffers copied from the test process.
        _exit(127);
    }
}

Server::~Server() {
    // Listed before the kill: once indiserver is gone its children get another parent, and Drivers
    // could no longer match them to pid_.
    const std::vector<pid_t> drivers = Drivers();
    kill(pid_, SIGTERM);
    // Reaps indiserver, which would otherwise stay behind as a zombie of the test process.
    waitpid(pid_, nullptr, 0);
    // A driver ends when indiserver's pipe closes; nothing is left running after a test.
    for (const pid_t driver : drivers) {
        // Up to 500 waits of 10 ms, so about 5 seconds for each driver before it is killed.
        for (int i = 0; i < 500 && ProcessAlive(driver); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (ProcessAlive(driver))
            kill(driver, SIGKILL);
    }
}

// Finds the live direct children of indiserver by scanning /proc. A process that vanishes during
// the scan reads as parent 0 and is left out.
std::vector<pid_t> Server::Drivers() const {
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = std::stoi(name);
        const ProcStat stat = ReadStat(pid);
        if (stat.parent == pid_ && ProcessAlive(pid))
            children.push_back(pid);
    }
    return children;
}

// ---------------------------------------------------------------------------------------------------------

bool Client::ConnectTo(const Server& server) {
    setServer("127.0.0.1", static_cast<unsigned int>(server.Port()));
    // Up to 100 tries with 50 ms between them: about 5 seconds, plus the time the attempts
    // themselves take.
    for (int i = 0; i < 100; ++i) {
        if (connectServer())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Replaces the stored copy of a property with its present values while carrying its history
// forward. The new copy is filled before the lock is taken, so waiting tests are held up only for
// the swap. Types other than number, switch and text keep just their state and history.
void Client::Keep(INDI::Property property) {
    PropertyCopy copy;
    copy.state = property.getState();
    switch (property.getType()) {
    case INDI_NUMBER:
        for (const auto& element : INDI::PropertyNumber(property))
            copy.numbers[element.getName()] = element.getValue();
        break;
    case INDI_SWITCH:
        for (const auto& element : INDI::PropertySwitch(property))
            copy.switches[element.getName()] = element.getState() == ISS_ON;
        break;
    case INDI_TEXT:
        for (const auto& element : INDI::PropertyText(property))
            copy.texts[element.getName()] = element.getText() ? element.getText() : "";
        break;
    default:
        break;
    }
    std::lock_guard lock(mutex_);
    PropertyCopy& kept = properties_[property.getName()];
    copy.updates = kept.updates + 1;
    // The histories must move out of the old entry before it is overwritten below. They let a test
    // find a state or text that came and went between two of its looks; a text "b" in element "a"
    // is remembered as "a=b".
    copy.statesSeen = std::move(kept.statesSeen);
    ++copy.statesSeen[copy.state];
    copy.textsSeen = std::move(kept.textsSeen);
    for (const auto& [name, text] : copy.texts)
        copy.textsSeen.insert(name + "=" + text);
    kept = std::move(copy);
    changed_.notify_all();
}

// Drops the history along with the values, so a property defined again later starts with a fresh
// update count.
void Client::removeProperty(INDI::Property property) {
    std::lock_guard lock(mutex_);
    properties_.erase(property.getName());
    changed_.notify_all();
}

// Clears the properties whichever device went; the messages stay.
void Client::removeDevice(INDI::BaseDevice) {
    std::lock_guard lock(mutex_);
    properties_.clear();
    changed_.notify_all();
}

void Client::newMessage(INDI::BaseDevice device, int messageId) {
    std::lock_guard lock(mutex_);
    messages_.push_back(device.messageQueue(messageId));
    // The driver's log in the test's output, for the reader of a failure.
    std::fprintf(stderr, "driver: %s\n", messages_.back().c_str());
    changed_.notify_all();
}

// Checks the condition at once, again after each change, and a last time at the limit, whose
// result is returned. The condition runs with mutex_ held, so it should look only at the map it is
// given and not call back into Copy or Messages.
bool Client::WaitFor(const std::function<bool(const Properties&)>& done, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return done(properties_); });
}

// Searches from index `after` on. Taking Messages().size() before an action, say 3, makes the
// search begin at the fourth message, so older ones cannot satisfy it.
bool Client::WaitForMessage(const std::string& part, std::size_t after, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
        for (std::size_t i = after; i < messages_.size(); ++i)
            if (messages_[i].find(part) != std::string::npos)
                return true;
        return false;
    });
}

Properties Client::Copy() {
    std::lock_guard lock(mutex_);
    return properties_;
}

std::vector<std::string> Client::Messages() {
    std::lock_guard lock(mutex_);
    return messages_;
}

// Each message is built in a vector of its own: the client's copy of a property is rewritten by the
// listener thread whenever the driver publishes, which could undo a value between setting it and sending.
void Client::SetNumbers(const char* property, const std::map<std::string, double>& values) {
    INDI::PropertyNumber shown = getDevice(kDevice).getNumber(property);
    if (!shown.isValid())
        throw std::runtime_error(std::string("no property ") + property);
    INDI::PropertyNumber message(shown.size());
    message.fill(kDevice, property, "", "", IP_RW, 0, IPS_IDLE);
    for (size_t i = 0; i < shown.size(); ++i) {
        const auto* element = shown.at(i);
        (message.begin() + i)
            ->fill(element->getName(), "", "%g", element->getMin(), element->getMax(), element->getStep(),
                   element->getValue());
    }
    for (const auto& [name, value] : values) {
        auto* element = message.findWidgetByName(name.c_str());
        if (element == nullptr)
            throw std::runtime_error("no element " + name);
        element->setValue(value);
    }
    sendNewNumber(message);
}

void Client::SetText(const char* property, const char* element, const std::string& value) {
    SetTexts(property, {{element, value}});
}

// Works like SetNumbers: texts not named go out unchanged, and an unknown name throws before
// sending.
void Client::SetTexts(const char* property, const std::map<std::string, std::string>& values) {
    INDI::PropertyText shown = getDevice(kDevice).getText(property);
    if (!shown.isValid())
        throw std::runtime_error(std::string("no property ") + property);
    INDI::PropertyText message(shown.size());
    message.fill(kDevice, property, "", "", IP_RW, 0, IPS_IDLE);
    for (size_t i = 0; i < shown.size(); ++i)
        (message.begin() + i)->fill(shown.at(i)->getName(), "", shown.at(i)->getText());
    for (const auto& [name, value] : values) {
        auto* element = message.findWidgetByName(name.c_str());
        if (element == nullptr)
            throw std::runtime_error("no element " + name);
        element->setText(value);
    }
    sendNewText(message);
}

void Client::Choose(const char* property, const char* element) {
    SetSwitches(property, {{element, true}});
}

// Unlike numbers and texts, switches not named are sent as off, not as they stand. With A, B, C
// and B on, {A: true} sends A on, B and C off, which is how Choose selects a single element.
void Client::SetSwitches(const char* property, const std::map<std::string, bool>& states) {
    INDI::PropertySwitch shown = getDevice(kDevice).getSwitch(property);
    if (!shown.isValid())
        throw std::runtime_error(std::string("no property ") + property);
    INDI::PropertySwitch message(shown.size());
    message.fill(kDevice, property, "", "", IP_RW, shown.getRule(), 0, IPS_IDLE);
    for (size_t i = 0; i < shown.size(); ++i)
        (message.begin() + i)->fill(shown.at(i)->getName(), "", ISS_OFF);
    for (const auto& [name, on] : states) {
        auto* element = message.findWidgetByName(name.c_str());
        if (element == nullptr)
            throw std::runtime_error("no element " + name);
        element->setState(on ? ISS_ON : ISS_OFF);
    }
    sendNewSwitch(message);
}

} // namespace indi_test
