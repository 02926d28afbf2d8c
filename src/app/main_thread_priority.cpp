#include "main_thread_priority.h"

#include "thread_priority.h"

#ifdef ZK_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariant>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace app {

namespace {

#ifdef ZK_HAVE_DBUS
// RealtimeKit's high-priority request: a niceness for one thread of the caller's own process.
constexpr int REQUESTED_NICENESS = -5;

void AskRealtimeKit() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    QDBusMessage request = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.RealtimeKit1"), QStringLiteral("/org/freedesktop/RealtimeKit1"),
        QStringLiteral("org.freedesktop.RealtimeKit1"), QStringLiteral("MakeThreadHighPriority"));
    request << QVariant::fromValue(static_cast<qulonglong>(syscall(SYS_gettid)))
            << QVariant::fromValue(static_cast<int>(REQUESTED_NICENESS));
    bus.asyncCall(request); // the answer does not matter: a refusal changes nothing
}
#endif

} // namespace

void AskForMainThreadPrecedence() {
    hid::AskForShortTimeSlice(); // every user may; it keeps the watchdog tick on time on a busy machine
    if (hid::RaiseThisThreadPriority())
        return;
#ifdef ZK_HAVE_DBUS
    AskRealtimeKit();
#endif
}

} // namespace app
