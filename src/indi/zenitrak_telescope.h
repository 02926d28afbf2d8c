#pragma once
// The INDI telescope driver: the standard telescope and guider properties mapped onto commands of the mount
// core, which runs in a MountLoop on its own 10 ms thread. This class runs on INDI's event loop only; it
// never ticks the mount itself. A timer there publishes the loop's status three times a second.
//
// The mount's settings live in the connected controller's section of the configuration file
// (mount_section.h: [mount] for the controller the file was written for, others by serial number, the
// simulated mount per profile), the same the command-line program reads: the options tab shows and edits
// them there, and INDI's own configuration file keeps none of them. INDI's configuration keeps the driver's
// own choices: the controller, and the simulation profile the simulated mount is made of when simulation is
// on (taken at each connection). The simulated mount's encoders are its profile's, and so are its figures
// until the user calibrates it, so it is ready at connect.
#include "mount_section.h"
#include "mount_session.h"
#include "mount_settings.h"
#include "saved_pointing.h"
#include "sim_profile.h"
#include "stop_signals.h"

#include <array>
#include <cstdint>
#include <functional>
#include <indiguiderinterface.h>
#include <inditelescope.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace indi_driver {

class ZenitrakTelescope : public INDI::Telescope, public INDI::GuiderInterface {
public:
    ZenitrakTelescope();
    ~ZenitrakTelescope() override;

    const char* getDefaultName() override;
    bool initProperties() override;
    void ISGetProperties(const char* dev) override;
    bool updateProperties() override;
    bool ISNewNumber(const char* dev, const char* name, double values[], char* names[], int n) override;
    bool ISNewText(const char* dev, const char* name, char* texts[], char* names[], int n) override;
    bool ISNewSwitch(const char* dev, const char* name, ISState* states, char* names[], int n) override;

protected:
    bool Connect() override;
    bool Disconnect() override;
    void TimerHit() override;
    bool ReadScopeStatus() override;
    bool saveConfigItems(FILE* fp) override;

    bool Goto(double ra, double dec) override;
    bool Sync(double ra, double dec) override;
    bool Abort() override;
    bool Park() override;
    bool UnPark() override;
    bool SetCurrentPark() override;
    bool SetDefaultPark() override;
    bool SetTrackEnabled(bool enabled) override;
    bool SetTrackMode(uint8_t mode) override;
    bool SetTrackRate(double raRate, double deRate) override;
    bool MoveNS(INDI_DIR_NS dir, TelescopeMotionCommand command) override;
    bool MoveWE(INDI_DIR_WE dir, TelescopeMotionCommand command) override;
    bool updateLocation(double latitude, double longitude, double elevation) override;
    bool updateTime(ln_date* utc, double utc_offset) override;

    IPState GuideNorth(uint32_t ms) override;
    IPState GuideSouth(uint32_t ms) override;
    IPState GuideEast(uint32_t ms) override;
    IPState GuideWest(uint32_t ms) override;

private:
    // A pulse's end on INDI's timer, to tell the client it is done.
    struct PulseTimer {
        ZenitrakTelescope* owner = nullptr;
        INDI_EQ_AXIS axis = AXIS_RA;
        int id = -1;
    };
    static void PulseEnded(void* pulse);

    using Refusal = std::optional<std::string>;
    // Runs `command` on the loop thread, waits for its answer and for a status published after it. None
    // when there is no loop or it ended first.
    std::optional<Refusal> Ask(const std::function<Refusal(mount::MountCore&)>& command);
    // Ask with the refusal logged as "`what` refused: ..."; true when the command was taken.
    bool Command(const char* what, const std::function<Refusal(mount::MountCore&)>& command);
    IPState Guide(mount::Direction direction, uint32_t ms);

    // The settings of `mount` from its section (none: [mount], before any connection); with a `simulated`
    // profile, its counts per revolution and, unless the user calibrated it, its figures.
    void LoadConfiguration(const sim::SimProfile* simulated,
                           const std::optional<mount::MountIdentity>& mount);
    // Writes the section; `tell`: a failure is logged (not while the process ends, when INDI's logger is
    // gone).
    bool SaveConfiguration(bool tell = true);
    // The settings the core holds now (after a calibration or a park), kept and saved.
    void TakeCoreSettings();
    // New settings: saved, and taken by a new loop when connected (the mount must stand still), which is
    // given what clients chose.
    Refusal ApplySettings(const mount::MountSettings& settings);
    // Waits for the loop's first positions and syncs on the pointing kept from before, when it still holds
    // (`resumed` says whether it did). False when the loop gives no positions.
    bool StartFollowing(const mount::SavedPointing& pointing, bool* resumed = nullptr);
    // Tracking as the last session left it (its mode and rates into the properties, then on), after the
    // sync was taken up.
    void ResumeTracking();
    // Where the mount points and how it tracks when a session ends (`last`: its loop's last snapshot), kept
    // for the next one when it stood or tracked.
    void KeepWhereTheMountWasLeft(const mount::LoopSnapshot& last);
    // What clients chose that the core holds (the track mode, its custom rates, the guide rate), given to a
    // new core; false when it refused them.
    bool GiveChoicesToCore();
    // Stops the loop (its full stop), keeps where the mount points when it stood still, and saves.
    void EndSession(bool askCore);
    // The same when the process ends through exit, without INDI (registered with atexit at a connection).
    static void EndAtExit();
    void EndSessionAtExit();
    void OnLoopEnded(const mount::LoopSnapshot& snapshot);
    void Publish(const mount::LoopSnapshot& snapshot);
    // A stall of the computer the mount rode through: a warning and ZENITRAK_STATE, once each.
    void TellInterruptions(const mount::MountStatus& status);
    void SetParkedState(bool parked);
    void ShowSettings();
    void ShowState(const char* mode, const std::string& message);
    // Refuses a client's numbers for `name` when one lies outside its range (RefuseNumber): the property
    // goes Alert showing the values it had, the reason goes to the log. True when refused.
    bool RefuseNumbers(const char* name, const double values[], char* names[], int n);
    void OnSignal(int signal);

    // The configuration.
    bool configurationRead_ = false;
    bool deviceLoaded_ = false;
    std::int32_t vendorParam_ = 0;
    mount::MountSettings settings_;
    // [mount]'s parameters whose values did not read or lay outside their range, where the default would be a
    // guess at the mount: the mount is not connected while any is left, and saving leaves their text in the
    // file until a client sets them.
    std::vector<std::string> keptKeys_;
    // The section of the configuration that settings_ come from and go to.
    std::string section_ = mount::kMountSection;
    bool simulated_ = false;
    // The section's counts per revolution (RA, DE) while settings_ holds a simulated mount's: saved instead.
    std::optional<std::array<double, 2>> configuredCounts_;
    mount::SavedPointing pointing_;
    mount::SavedTracking tracking_;

    // The connection. Replaced or reset only with sessionMutex_ held, which the signal thread takes too.
    std::mutex sessionMutex_;
    std::unique_ptr<MountSession> session_;
    int publishTimer_ = -1;
    bool gotoPending_ = false;
    bool coordinatesAlert_ =
        false; // a goto refused or missed: the coordinates say Alert until the next command
    bool calibrating_ = false;
    bool homing_ = false; // a slew home runs: the home switch says Busy until it ends
    mount::MountMode lastMode_ = mount::MountMode::Idle;
    std::uint32_t interruptionsTold_ = 0; // of the session's core
    PulseTimer pulseNs_{this, AXIS_DE};
    PulseTimer pulseWe_{this, AXIS_RA};

    // Properties of our own.
    IText deviceT_[1]{};
    ITextVectorProperty deviceTP_{};
    IText simProfileT_[1]{};
    ITextVectorProperty simProfileTP_{};
    IText stateT_[5]{};
    ITextVectorProperty stateTP_{};
    INumber guideRateN_[2]{};
    INumberVectorProperty guideRateNP_{};
    INumber trackingN_[6]{};
    INumberVectorProperty trackingNP_{};
    // INDI's standard home: SET (the mount stands at home now) and GO (slew there).
    ISwitch homeS_[2]{};
    ISwitchVectorProperty homeSP_{};
    ISwitch calibrateS_[1]{};
    ISwitchVectorProperty calibrateSP_{};
    IText calibrationT_[1]{};
    ITextVectorProperty calibrationTP_{};
    std::vector<std::vector<INumber>> settingNumbers_;
    std::vector<INumberVectorProperty> settingProperties_;

    // Last, so the first to go: no signal reaches the session once it is being torn down.
    std::unique_ptr<hid::StopSignals> signals_;
};

} // namespace indi_driver
