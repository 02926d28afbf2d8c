#pragma once
// The benchmark's application object: the ordinary QApplication, which also keeps the longest time the main
// thread spent on one event since the last look, by the wall clock and on a CPU. A long event that spent
// little of its time on a CPU was held up by the machine (another thread or process had the CPU), not by
// the console's own work.

#include "distribution.h"
#include "reference.h"

#include <QApplication>

namespace bench {

class BenchApplication : public QApplication {
public:
    BenchApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    bool notify(QObject* receiver, QEvent* event) override;

    struct Longest {
        double wallMs = 0;   // the longest by the wall clock
        double cpuMs = 0;    // the longest on a CPU (not necessarily the same event)
        TimedEvent cpuEvent; // when that longest on a CPU ran, to hold it against the reference
    };
    // The longest events handled since the last call.
    Longest TakeLongestEvent();

private:
    int depth_ = 0; // events sent from inside an event count with it
    Longest longest_;
};

} // namespace bench
