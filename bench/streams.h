#pragma once
// The report streams of one benchmark run into the console's controller, one at a time, with the console's
// probe following each. Sequence numbers go on from one stream to the next, so a late report of an earlier
// stream is never taken for one of the current stream. Main thread only.

#include <cstdint>
#include <memory>

namespace bench {

class ConsoleRig;
class StreamFeeder;

class Streams {
public:
    explicit Streams(ConsoleRig& rig);
    ~Streams();
    Streams(const Streams&) = delete;
    Streams& operator=(const Streams&) = delete;

    // Starts a stream at `rate` (StreamFeeder::TopRate: as fast as the reader takes them) for about `ms`.
    void Start(double rate, int ms);
    // Starts a stream of `bytes` of text without line breaks at the reader's top rate.
    void StartText(std::size_t bytes);
    // Stops the stream and waits (at most 10 s) until every report it queued has been handled or dropped.
    void Stop();
    // The stream last started, until Forget.
    const StreamFeeder& Feeder() const { return *feeder_; }
    // Ends the probe's following and lets the stream go.
    void Forget();

private:
    ConsoleRig& rig_;
    std::unique_ptr<StreamFeeder> feeder_;
    std::uint64_t next_ = 0;
};

} // namespace bench
