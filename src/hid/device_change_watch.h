#pragma once
// Delivers the backend's device-node changes to the main thread as device-change messages, one per added or
// removed device: by watching the backend's descriptor with a socket notifier, and through the backend's
// sink, which may be called on any thread and posts the message to the main thread.

#include "device_change_message.h"
#include "hid_os.h"

#include <QObject>
#include <functional>
#include <memory>

namespace hid {

class DeviceChangeWatch : public QObject {
public:
    using Handler = std::function<void(const TMessage& Message)>;

    // Create on the main thread; `handler` runs there, once per change.
    DeviceChangeWatch(std::shared_ptr<HidOs> os, Handler handler, QObject* parent);
    ~DeviceChangeWatch() override;

    struct Relay;

protected:
    bool event(QEvent* e) override;

private:
    void Deliver();

    Handler FHandler;
    std::shared_ptr<HidOs> FOs;
    std::shared_ptr<Relay> FRelay;
};

} // namespace hid
