#pragma once
// The soak run's schedule on the console window: while it runs, another device is plugged or unplugged every
// 2 s, the console connects or disconnects every 5 s, logging goes on or off every 7 s and, while connected,
// the terminal asks the controller for its positions every 3 s. Everything happens on the main thread through
// the window's own controls, as an operator would do it.
#include "demo_bus.h"
#include "dev_int.h"

#include <QObject>
#include <QTimer>
#include <cstddef>

namespace soak {

class SoakRun : public QObject {
public:
    SoakRun(hal::Tdev_int& console, sim::DemoBus& demo);

    void Start();
    // Stops the schedule and brings the console back to rest: disconnected, not logging, the other device
    // unplugged.
    void Rest();

    std::size_t Cycles() const { return connects_; }

private:
    void TogglePlug();
    void ToggleConnection();
    void ToggleLog();
    void AskPositions();

    hal::Tdev_int& console_;
    sim::DemoBus& demo_;
    bool otherPlugged_ = false;
    std::size_t connects_ = 0;
    QTimer plug_;
    QTimer connection_;
    QTimer log_;
    QTimer ask_;
};

} // namespace soak
