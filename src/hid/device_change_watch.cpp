#include "device_change_watch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <mutex>

namespace hid {

namespace {
const QEvent::Type DeviceChangeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
} // namespace

// What the backend's sink holds: the watch, until the watch goes. The lock makes sure the watch is
// alive while a message is posted to it from another thread.
struct DeviceChangeWatch::Relay {
    std::mutex mutex;
    DeviceChangeWatch* watch = nullptr;
};

DeviceChangeWatch::DeviceChangeWatch(std::shared_ptr<HidOs> os, Handler handler, QObject* parent)
    : QObject(parent), FHandler(std::move(handler)), FOs(std::move(os)), FRelay(std::make_shared<Relay>()) {
    if (!FOs)
        return;
    FRelay->watch = this;
    const int fd = FOs->DeviceChangeFd();
    if (fd >= 0) {
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this); // owned by the watch
        connect(notifier, &QSocketNotifier::activated, this, [this] {
            const int changes = FOs->ReadDeviceChanges();
            for (int i = 0; i < changes; ++i)
                Deliver();
        });
    }
    FOs->SetDeviceChangeSink([relay = FRelay] {
        std::lock_guard lock(relay->mutex);
        // A plain event carries nothing across threads but its type.
        if (relay->watch)
            QCoreApplication::postEvent(relay->watch, new QEvent(DeviceChangeEvent)); // the queue owns it
    });
}

DeviceChangeWatch::~DeviceChangeWatch() {
    std::lock_guard lock(FRelay->mutex);
    FRelay->watch = nullptr;
}

bool DeviceChangeWatch::event(QEvent* e) {
    {
        // The sink creates its events under this lock on another thread: taking it orders that creation
        // before the event is looked at here.
        std::lock_guard lock(FRelay->mutex);
    }
    if (e->type() != DeviceChangeEvent)
        return QObject::event(e);
    Deliver();
    return true;
}

void DeviceChangeWatch::Deliver() {
    if (FHandler)
        FHandler(TMessage{WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0, 0});
}

} // namespace hid
