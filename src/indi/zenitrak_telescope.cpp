#include "zenitrak_telescope.h"

#include "astronomy.h"
#include "calibration_notice.h"
#include "indi_site.h"
#include "mount_simulation.h"
#include "params.h"
#include "settings_fields.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <indilogger.h>
#include <iterator>
#include <libnova/julian_day.h>
#include <thread>

namespace indi_driver {

namespace {

using mount::LoopEnd;
using mount::LoopSnapshot;
using mount::MountCore;
using mount::MountMode;

constexpr const char* kDeviceName = "Zenitrak Mount";
// The driver whose session an exit through the library (indiserver gone) ends; see EndSessionAtExit.
indi_driver::ZenitrakTelescope* endingAtExit = nullptr;
// The event loop's look at the mount: clients get the coordinates a few times a second, not every tick.
constexpr std::uint32_t kPublishMs = 300;
// Smaller changes of the coordinates are not sent (arcseconds; RA as an angle on the axis): the encoder's
// noise alone would send them on every publish.
constexpr double kCoordinatesStepArcsec = 0.5;
// How far the counts may be from where the last connection left them for its sync to hold (arcseconds).
constexpr double kResumeToleranceArcsec = 60.0;
// A controller that gives no positions within this long after the connection is not answering.
constexpr auto kFirstPositionsLimit = std::chrono::seconds(3);
// How long a signal's stop request is given to leave the loop with its full stop before the process ends.
constexpr auto kSignalStopLimit = std::chrono::milliseconds(500);

double JulianDayNow() {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return mount::JulianDayFromUnixSeconds(std::chrono::duration<double>(sinceEpoch).count());
}

bool AtRest(MountMode mode) {
    return mode == MountMode::Idle || mode == MountMode::Parked || mode == MountMode::Tracking;
}

INDI::Telescope::TelescopeStatus ScopeStatusOf(MountMode mode) {
    switch (mode) {
    case MountMode::Idle:
    case MountMode::Fault:
        return INDI::Telescope::SCOPE_IDLE;
    case MountMode::Tracking:
        return INDI::Telescope::SCOPE_TRACKING;
    case MountMode::Parking:
        return INDI::Telescope::SCOPE_PARKING;
    case MountMode::Parked:
        return INDI::Telescope::SCOPE_PARKED;
    case MountMode::Slewing:
    case MountMode::Moving:
    case MountMode::Calibrating:
        break;
    }
    return INDI::Telescope::SCOPE_SLEWING;
}

mount::TrackRate TrackRateOf(int mode) {
    return mode == INDI::Telescope::TRACK_SOLAR    ? mount::TrackRate::Solar
           : mode == INDI::Telescope::TRACK_LUNAR  ? mount::TrackRate::Lunar
           : mode == INDI::Telescope::TRACK_CUSTOM ? mount::TrackRate::Custom
                                                   : mount::TrackRate::Sidereal;
}

// INDI keeps an empty text as a null pointer.
const char* TextOf(const IText& text) {
    return text.text != nullptr ? text.text : "";
}

std::string LoopEndText(const mount::LoopState& loop) {
    std::string text;
    switch (loop.end) {
    case LoopEnd::Running:
    case LoopEnd::Stopped:
        return "the mount loop stopped";
    case LoopEnd::Signal:
        text = "stopped by signal " + std::to_string(loop.signal);
        break;
    case LoopEnd::DeviceLost:
        text = "the controller is gone (unplugged?)";
        break;
    case LoopEnd::WriteFailed:
        text = "a report could not be written to the controller";
        break;
    case LoopEnd::Fault:
        text = "mount fault: " + loop.reason;
        break;
    case LoopEnd::Exception:
        text = "the mount loop failed: " + loop.reason;
        break;
    }
    return text + (loop.fullStopSent ? "; the mount was stopped"
                                     : "; the full stop could not be sent, the controller's watchdog stops "
                                       "the motors within 100 ms");
}

} // namespace

ZenitrakTelescope::ZenitrakTelescope() {
    // The driver's output goes to indiserver through a pipe; once indiserver is gone, writes must fail rather
    // than kill the process before the mount is stopped.
    std::signal(SIGPIPE, SIG_IGN);
    SetTelescopeCapability(TELESCOPE_CAN_GOTO | TELESCOPE_CAN_SYNC | TELESCOPE_CAN_PARK |
                               TELESCOPE_CAN_ABORT | TELESCOPE_HAS_TIME | TELESCOPE_HAS_LOCATION |
                               TELESCOPE_HAS_PIER_SIDE | TELESCOPE_HAS_TRACK_MODE |
                               TELESCOPE_CAN_CONTROL_TRACK | TELESCOPE_HAS_TRACK_RATE,
                           mount::kManualRateCount);
    // The controller is a HID device of our own choosing, not a serial port or a socket.
    setTelescopeConnection(CONNECTION_NONE);
    signals_ = std::make_unique<hid::StopSignals>([this](int signal) { OnSignal(signal); });
}

ZenitrakTelescope::~ZenitrakTelescope() {
    endingAtExit = nullptr;
    signals_.reset();
    // The process ends (main returned): the loop's full stop before anything else goes.
    std::lock_guard lock(sessionMutex_);
    session_.reset();
}

void ZenitrakTelescope::EndAtExit() {
    if (endingAtExit != nullptr)
        endingAtExit->EndSessionAtExit();
}

void ZenitrakTelescope::EndSessionAtExit() {
    // indiserver went (INDI's library calls exit when its pipe closes): the loop's full stop, then where the
    // mount was left is kept for the next session, as a disconnect keeps it, so an indiserver restarted with
    // the controller still powered takes up the sync and tracking. Run by atexit, registered after the
    // configuration was first read, so before the destructors of the parameter table's globals; INDI's
    // logger may be gone by then, so nothing is logged.
    std::lock_guard lock(sessionMutex_);
    if (!session_)
        return;
    const LoopSnapshot last = session_->Loop().Snapshot();
    session_.reset();
    KeepWhereTheMountWasLeft(last);
    SaveConfiguration(false);
}

const char* ZenitrakTelescope::getDefaultName() {
    return kDeviceName;
}

void ZenitrakTelescope::OnSignal(int signal) {
    {
        std::lock_guard lock(sessionMutex_);
        if (session_) {
            session_->Inbox()->RequestStop(signal);
            const auto limit = std::chrono::steady_clock::now() + kSignalStopLimit;
            while (!session_->Loop().Ended() && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::_Exit(128 + signal);
}

// ---------------------------------------------------------------------------------------------------------
// Configuration

void ZenitrakTelescope::LoadConfiguration(const sim::SimProfile* simulated,
                                          const std::optional<mount::MountIdentity>& mount) {
    const mount::MountSettings defaults;
    std::vector<mount::SettingProblem> problems;
    section_ = mount::kMountSection;
    simulated_ = simulated != nullptr;
    try {
        if (!configurationRead_) {
            params::SetCommandLine({"indi_zenitrak_telescope"});
            params::GET_CONF();
            params::PARAM_ADD("USB_Vendor_ID", "$04D8", "params", "", "");
            params::LOAD_PARAM("", "");
            vendorParam_ = params::GET_IPARAM("USB_Vendor_ID");
            configurationRead_ = true;
        }
        if (mount)
            section_ = mount::ChooseMountSection(*mount);
        mount::RegisterMountParams(defaults, section_);
        mount::RegisterSavedPointingParams(section_);
        mount::RegisterSavedTrackingParams(section_);
        settings_ = mount::LoadMountSettings(defaults, &problems, section_);
        pointing_ = mount::SavedPointingFromParams();
        tracking_ = mount::SavedTrackingFromParams();
    } catch (const std::exception& error) {
        LOGF_ERROR("Configuration: %s; the defaults are used.", error.what());
        settings_ = defaults;
        pointing_ = {};
        tracking_ = {};
    }
    keptKeys_.clear();
    for (const mount::SettingProblem& problem : problems) {
        LOGF_WARN("Configuration: %s.", problem.message.c_str());
        if (problem.weight == mount::Weight::MountStays)
            keptKeys_.push_back(problem.key);
    }
    // The simulated mount's encoders are known, each axis its own, and until the user calibrates it its
    // figures are the profile's; a real one's come from the configuration.
    configuredCounts_.reset();
    if (simulated != nullptr) {
        configuredCounts_ = {settings_.ra.scale.countsPerRevolution, settings_.de.scale.countsPerRevolution};
        settings_ = mount::SimulatedMountSettings(*simulated, settings_);
    }
}

bool ZenitrakTelescope::SaveConfiguration(bool tell) {
    try {
        mount::SavedPointingToParams(pointing_, section_);
        mount::SavedTrackingToParams(tracking_, section_);
        mount::MountSettings saved = settings_;
        // The section keeps the counts it holds: a simulated mount takes its profile's at every connection.
        if (configuredCounts_) {
            saved.ra.scale.countsPerRevolution = (*configuredCounts_)[0];
            saved.de.scale.countsPerRevolution = (*configuredCounts_)[1];
        }
        mount::SaveMountSettings(saved, section_, keptKeys_);
        return true;
    } catch (const std::exception& error) {
        if (tell)
            LOGF_ERROR("The configuration cannot be saved: %s", error.what());
        return false;
    }
}

void ZenitrakTelescope::TakeCoreSettings() {
    if (!session_)
        return;
    try {
        settings_ = session_->Loop().Call([](MountCore& core) { return core.Settings(); }).get();
    } catch (const mount::LoopEndedError&) {
        return;
    }
    SaveConfiguration();
    ShowSettings();
}

ZenitrakTelescope::Refusal ZenitrakTelescope::ApplySettings(const mount::MountSettings& settings) {
    if (session_) {
        const LoopSnapshot now = session_->Loop().Snapshot();
        if (now.status.mode != MountMode::Idle && now.status.mode != MountMode::Parked)
            return std::string("the mount must stand still for new settings (abort first; mount is ") +
                   mount::MountModeName(now.status.mode) + ")";
        const mount::SavedPointing pointing = mount::PointingOf(now.status);
        {
            std::lock_guard lock(sessionMutex_);
            session_->RestartLoop(settings);
        }
        interruptionsTold_ = 0;
        settings_ = settings;
        if (!StartFollowing(pointing))
            return std::string("the mount loop did not start again");
        // The new core starts at the defaults: what clients chose goes on as it was.
        GiveChoicesToCore();
    }
    settings_ = settings;
    SaveConfiguration();
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------
// Properties

bool ZenitrakTelescope::initProperties() {
    INDI::Telescope::initProperties();

    // INDI leaves the telescope's aperture and focal length at 0, outside its own ranges, so a configuration
    // saved with them would not load again: a small refractor and its guide scope until the user tells.
    ScopeParametersN[0].value = 100.0;  // aperture, mm
    ScopeParametersN[1].value = 1000.0; // focal length, mm
    ScopeParametersN[2].value = 50.0;   // guide scope's aperture, mm
    ScopeParametersN[3].value = 200.0;  // guide scope's focal length, mm

    IUFillText(&deviceT_[0], "SERIAL_OR_PATH", "Serial number or path", "");
    IUFillTextVector(&deviceTP_, deviceT_, 1, getDeviceName(), "ZENITRAK_DEVICE", "Controller",
                     CONNECTION_TAB, IP_RW, 60, IPS_IDLE);
    // What the simulated mount is made of: a built-in profile's name or a profile file (see the README).
    IUFillText(&simProfileT_[0], "PROFILE", "Name or file (at connect)", "mount");
    IUFillTextVector(&simProfileTP_, simProfileT_, 1, getDeviceName(), "ZENITRAK_SIM_PROFILE",
                     "Simulation profile", OPTIONS_TAB, IP_RW, 60, IPS_IDLE);

    IUFillText(&stateT_[0], "MODE", "Mode", "");
    IUFillText(&stateT_[1], "MESSAGE", "Message", "");
    IUFillText(&stateT_[2], "DEVICE", "Controller", "");
    IUFillText(&stateT_[3], "CALIBRATION", "Calibration", "");
    // The last stall of the computer the mount rode through, as the warning said it.
    IUFillText(&stateT_[4], "STALL", "Last stall", "");
    IUFillTextVector(&stateTP_, stateT_, 5, getDeviceName(), "ZENITRAK_STATE", "Mount", MAIN_CONTROL_TAB,
                     IP_RO, 0, IPS_IDLE);

    // The home where newer INDI clients look for it (its FIND element is for mounts with home switches).
    IUFillSwitch(&homeS_[0], "SET", "Set (it stands at home now)", ISS_OFF);
    IUFillSwitch(&homeS_[1], "GO", "Go home", ISS_OFF);
    IUFillSwitchVector(&homeSP_, homeS_, 2, getDeviceName(), "TELESCOPE_HOME", "Home", SITE_TAB, IP_RW,
                       ISR_ATMOST1, 60, IPS_IDLE);

    // The rates the mount tracks at, and how well it has tracked since tracking began, for scripts and for a
    // look while guiding.
    IUFillNumber(&trackingN_[0], "RA_RATE", "RA rate (arcsec/s)", "%.4f", -1e6, 1e6, 0, 0);
    IUFillNumber(&trackingN_[1], "DE_RATE", "DE rate (arcsec/s)", "%.4f", -1e6, 1e6, 0, 0);
    IUFillNumber(&trackingN_[2], "SAMPLES", "Ticks tracked", "%.0f", 0, 1e18, 0, 0);
    IUFillNumber(&trackingN_[3], "RA_RMS", "RA error rms (arcsec)", "%.3f", 0, 1e9, 0, 0);
    IUFillNumber(&trackingN_[4], "DE_RMS", "DE error rms (arcsec)", "%.3f", 0, 1e9, 0, 0);
    IUFillNumber(&trackingN_[5], "INTERRUPTIONS", "Stalls ridden through", "%.0f", 0, 1e9, 0, 0);
    IUFillNumberVector(&trackingNP_, trackingN_, 6, getDeviceName(), "MOUNT_TRACKING", "Tracking",
                       MAIN_CONTROL_TAB, IP_RO, 0, IPS_IDLE);

    AddTrackMode("TRACK_SIDEREAL", "Sidereal", true);
    AddTrackMode("TRACK_SOLAR", "Solar");
    AddTrackMode("TRACK_LUNAR", "Lunar");
    AddTrackMode("TRACK_CUSTOM", "Custom");
    TrackRateN[AXIS_RA].value = mount::kSiderealArcsecPerSecond;
    TrackRateN[AXIS_DE].value = 0.0;
    // The ranges clients see are the mount's own.
    for (INumber& n : TrackRateN) {
        n.min = params::ranges::kCustomRate.min;
        n.max = params::ranges::kCustomRate.max;
    }
    for (const int element : {LOCATION_LATITUDE, LOCATION_ELEVATION}) {
        const params::NumberRange* range = RangeOfIndiNumber("GEOGRAPHIC_COORD", LocationN[element].name);
        LocationN[element].min = range->min;
        LocationN[element].max = range->max;
    }

    // The park position is the mount's own in encoder counts, kept in [mount].
    SetParkDataType(PARK_RA_DEC_ENCODER);
    for (INumber& n : ParkPositionN) {
        n.min = -2147483648.0;
        n.max = 2147483647.0;
    }

    // The four manual rates of the mount, by the names clients know them by.
    IUFillSwitch(&SlewRateS[0], "SLEW_GUIDE", "Guide rate", ISS_OFF);
    IUFillSwitch(&SlewRateS[1], "SLEW_CENTERING", "16x", ISS_OFF);
    IUFillSwitch(&SlewRateS[2], "SLEW_FIND", "64x", ISS_ON);
    IUFillSwitch(&SlewRateS[3], "SLEW_MAX", "Max", ISS_OFF);

    initGuiderProperties(getDeviceName(), GUIDE_TAB);
    using params::ranges::kGuideRate;
    IUFillNumber(&guideRateN_[0], "GUIDE_RATE_WE", "W/E rate (× sidereal)", "%.2f", kGuideRate.min,
                 kGuideRate.max, 0.1, 0.5);
    IUFillNumber(&guideRateN_[1], "GUIDE_RATE_NS", "N/S rate (× sidereal)", "%.2f", kGuideRate.min,
                 kGuideRate.max, 0.1, 0.5);
    IUFillNumberVector(&guideRateNP_, guideRateN_, 2, getDeviceName(), "GUIDE_RATE", "Guiding rate",
                       GUIDE_TAB, IP_RW, 0, IPS_IDLE);

    IUFillSwitch(&calibrateS_[0], "CALIBRATE", "Calibrate", ISS_OFF);
    IUFillSwitchVector(&calibrateSP_, calibrateS_, 1, getDeviceName(), "MOUNT_CALIBRATE", "Calibration",
                       OPTIONS_TAB, IP_RW, ISR_ATMOST1, 0, IPS_IDLE);
    IUFillText(&calibrationT_[0], "PROGRESS", "Progress", "");
    IUFillTextVector(&calibrationTP_, calibrationT_, 1, getDeviceName(), "MOUNT_CALIBRATION_STATUS",
                     "Calibration status", OPTIONS_TAB, IP_RO, 0, IPS_IDLE);

    // The options tab from the table of settings: one number property per group.
    const auto groups = SettingGroups();
    settingNumbers_.assign(groups.size(), {});
    settingProperties_.assign(groups.size(), INumberVectorProperty{});
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (const SettingField& field : SettingFields()) {
            if (std::strcmp(field.property, groups[g].property) != 0)
                continue;
            INumber number{};
            IUFillNumber(&number, field.element, field.label, field.format, field.Min(), field.Max(), 0, 0);
            settingNumbers_[g].push_back(number);
        }
        IUFillNumberVector(&settingProperties_[g], settingNumbers_[g].data(),
                           static_cast<int>(settingNumbers_[g].size()), getDeviceName(), groups[g].property,
                           groups[g].label, OPTIONS_TAB, IP_RW, 0, IPS_IDLE);
    }

    addDebugControl();
    addSimulationControl();
    addConfigurationControl();
    setDriverInterface(getDriverInterface() | GUIDER_INTERFACE);

    LoadConfiguration(nullptr, std::nullopt);
    ShowSettings();
    return true;
}

void ZenitrakTelescope::ISGetProperties(const char* dev) {
    INDI::Telescope::ISGetProperties(dev);
    defineProperty(&deviceTP_);
    defineProperty(&simProfileTP_);
    // The controller and the simulation profile chosen last time, once: later clients must not reset what a
    // user typed since.
    if (!deviceLoaded_) {
        deviceLoaded_ = true;
        loadConfig(true, deviceTP_.name);
        loadConfig(true, simProfileTP_.name);
    }
    for (INumberVectorProperty& property : settingProperties_)
        defineProperty(&property);
    // Filled only once defined: the first client sees [mount]'s values before any connection.
    ShowSettings();
    defineProperty(&calibrateSP_);
    defineProperty(&calibrationTP_);
}

bool ZenitrakTelescope::updateProperties() {
    INDI::Telescope::updateProperties();
    if (isConnected()) {
        if (session_)
            IUSaveText(&stateT_[0], mount::MountModeName(session_->Loop().Snapshot().status.mode));
        defineProperty(&stateTP_);
        defineProperty(&homeSP_);
        defineProperty(&trackingNP_);
        defineProperty(&GuideNSNP);
        defineProperty(&GuideWENP);
        defineProperty(&guideRateNP_);
        // Where the mount is, as [mount] has it: the one place the site is kept.
        LocationN[LOCATION_LATITUDE].value = settings_.site.latitudeDeg;
        LocationN[LOCATION_LONGITUDE].value = settings_.site.longitudeDeg < 0
                                                  ? settings_.site.longitudeDeg + 360.0
                                                  : settings_.site.longitudeDeg;
        LocationN[LOCATION_ELEVATION].value = settings_.site.elevationM;
        LocationNP.s = IPS_OK;
        IDSetNumber(&LocationNP, nullptr);
        ParkPositionN[AXIS_RA].value = static_cast<double>(settings_.parkRaCounts);
        ParkPositionN[AXIS_DE].value = static_cast<double>(settings_.parkDeCounts);
        IDSetNumber(&ParkPositionNP, nullptr);
        SetParkedState(settings_.parked);
        if (session_)
            Publish(session_->Loop().Snapshot());
    } else {
        deleteProperty(stateTP_.name);
        deleteProperty(homeSP_.name);
        deleteProperty(trackingNP_.name);
        deleteProperty(GuideNSNP.name);
        deleteProperty(GuideWENP.name);
        deleteProperty(guideRateNP_.name);
    }
    return true;
}

bool ZenitrakTelescope::saveConfigItems(FILE* fp) {
    // Only what is INDI's own: the mount's settings and its site are in [mount], never here.
    INDI::DefaultDevice::saveConfigItems(fp);
    IUSaveConfigText(fp, &deviceTP_);
    IUSaveConfigText(fp, &simProfileTP_);
    IUSaveConfigText(fp, &ActiveDeviceTP);
    IUSaveConfigSwitch(fp, &DomePolicySP);
    IUSaveConfigNumber(fp, &ScopeParametersNP);
    IUSaveConfigSwitch(fp, &SlewRateSP);
    IUSaveConfigSwitch(fp, &TrackModeSP);
    IUSaveConfigNumber(fp, &TrackRateNP);
    IUSaveConfigNumber(fp, &guideRateNP_);
    return true;
}

void ZenitrakTelescope::ShowSettings() {
    if (!getProperty(settingProperties_.front().name).isValid())
        return;
    const auto groups = SettingGroups();
    for (std::size_t g = 0; g < settingProperties_.size(); ++g) {
        std::size_t element = 0;
        for (const SettingField& field : SettingFields())
            if (std::strcmp(field.property, groups[g].property) == 0)
                settingNumbers_[g][element++].value = field.get(settings_);
        IDSetNumber(&settingProperties_[g], nullptr);
    }
}

void ZenitrakTelescope::ShowState(const char* mode, const std::string& message) {
    const std::string calibration = CalibrationStateText(settings_, simulated_);
    if (std::strcmp(TextOf(stateT_[0]), mode) == 0 && message == TextOf(stateT_[1]) &&
        calibration == TextOf(stateT_[3]))
        return;
    IUSaveText(&stateT_[0], mode);
    IUSaveText(&stateT_[1], message.c_str());
    IUSaveText(&stateT_[3], calibration.c_str());
    stateTP_.s = std::strcmp(mode, "fault") == 0 ? IPS_ALERT : IPS_OK;
    IDSetText(&stateTP_, nullptr);
}

bool ZenitrakTelescope::ISNewText(const char* dev, const char* name, char* texts[], char* names[], int n) {
    if (dev != nullptr && std::strcmp(dev, getDeviceName()) == 0 && std::strcmp(name, deviceTP_.name) == 0) {
        IUUpdateText(&deviceTP_, texts, names, n);
        deviceTP_.s = IPS_OK;
        IDSetText(&deviceTP_, isConnected() ? "The controller changes at the next connection." : nullptr);
        return true;
    }
    if (dev != nullptr && std::strcmp(dev, getDeviceName()) == 0 &&
        std::strcmp(name, simProfileTP_.name) == 0) {
        IUUpdateText(&simProfileTP_, texts, names, n);
        // Read now for a word on it; the connection reads it again (the file may change in between).
        std::string problem;
        try {
            LoadSimulationProfile(TextOf(simProfileT_[0]));
        } catch (const SessionError& error) {
            problem = error.what();
        }
        simProfileTP_.s = problem.empty() ? IPS_OK : IPS_ALERT;
        if (!problem.empty())
            IDSetText(&simProfileTP_, "Simulation profile: %s", problem.c_str());
        else
            IDSetText(&simProfileTP_,
                      isConnected() ? "The simulation profile applies from the next connection." : nullptr);
        return true;
    }
    return INDI::Telescope::ISNewText(dev, name, texts, names, n);
}

bool ZenitrakTelescope::ISNewNumber(const char* dev, const char* name, double values[], char* names[],
                                    int n) {
    if (dev == nullptr || std::strcmp(dev, getDeviceName()) != 0)
        return INDI::Telescope::ISNewNumber(dev, name, values, names, n);
    // Every number is checked before INDI's handlers or ours take it: nothing of a refused one is used.
    if (RefuseNumbers(name, values, names, n))
        return true;

    if (std::strcmp(name, GuideNSNP.name) == 0 || std::strcmp(name, GuideWENP.name) == 0) {
        processGuiderProperties(name, values, names, n);
        return true;
    }

    if (std::strcmp(name, LocationNP.name) == 0) {
        // Clients (Ekos on every connection) send the site again and again: the same one is taken without a
        // word, where INDI's handler would announce it as new each time.
        double sent[3] = {LocationN[LOCATION_LATITUDE].value, LocationN[LOCATION_LONGITUDE].value,
                          LocationN[LOCATION_ELEVATION].value};
        for (int i = 0; i < n; ++i) {
            const INumber* element = IUFindNumber(&LocationNP, names[i]);
            if (element != nullptr)
                sent[element - LocationN] = values[i];
        }
        if (SameSite(
                SiteFromIndi(sent[LOCATION_LATITUDE], sent[LOCATION_LONGITUDE], sent[LOCATION_ELEVATION]),
                settings_.site)) {
            for (int i = 0; i < 3; ++i)
                LocationN[i].value = sent[i];
            LocationNP.s = IPS_OK;
            IDSetNumber(&LocationNP, nullptr);
            return true;
        }
        return INDI::Telescope::ISNewNumber(dev, name, values, names, n);
    }

    if (std::strcmp(name, guideRateNP_.name) == 0) {
        // One guide rate for both axes: the element that changed wins.
        double rate = guideRateN_[0].value;
        for (int i = 0; i < n; ++i) {
            INumber* element = IUFindNumber(&guideRateNP_, names[i]);
            if (element != nullptr && values[i] != element->value)
                rate = values[i];
        }
        if (Command("Guide rate", [rate](MountCore& core) { return core.SetGuideRate(rate); })) {
            guideRateN_[0].value = guideRateN_[1].value = rate;
            guideRateNP_.s = IPS_OK;
        } else {
            guideRateNP_.s = IPS_ALERT;
        }
        IDSetNumber(&guideRateNP_, nullptr);
        return true;
    }

    if (std::strcmp(name, TrackRateNP.name) == 0) {
        // Like the mode: the custom rates are the mount's as soon as the custom mode is chosen, tracking or
        // not.
        const double before[2] = {TrackRateN[AXIS_RA].value, TrackRateN[AXIS_DE].value};
        bool taken = IUUpdateNumber(&TrackRateNP, values, names, n) == 0;
        if (taken && session_ && IUFindOnSwitchIndex(&TrackModeSP) == TRACK_CUSTOM)
            taken = SetTrackRate(TrackRateN[AXIS_RA].value, TrackRateN[AXIS_DE].value);
        if (!taken) {
            TrackRateN[AXIS_RA].value = before[0];
            TrackRateN[AXIS_DE].value = before[1];
        }
        TrackRateNP.s = taken ? IPS_OK : IPS_ALERT;
        IDSetNumber(&TrackRateNP, nullptr);
        return true;
    }

    if (std::strcmp(name, ParkPositionNP.name) == 0) {
        mount::MountSettings changed = settings_;
        for (int i = 0; i < n; ++i) {
            if (std::strcmp(names[i], ParkPositionN[AXIS_RA].name) == 0)
                changed.parkRaCounts = static_cast<std::int64_t>(std::llround(values[i]));
            else if (std::strcmp(names[i], ParkPositionN[AXIS_DE].name) == 0)
                changed.parkDeCounts = static_cast<std::int64_t>(std::llround(values[i]));
        }
        const Refusal refusal = ApplySettings(changed);
        if (refusal)
            LOGF_ERROR("Park position refused: %s", refusal->c_str());
        ParkPositionN[AXIS_RA].value = static_cast<double>(settings_.parkRaCounts);
        ParkPositionN[AXIS_DE].value = static_cast<double>(settings_.parkDeCounts);
        ParkPositionNP.s = refusal ? IPS_ALERT : IPS_OK;
        IDSetNumber(&ParkPositionNP, nullptr);
        return true;
    }

    for (INumberVectorProperty& property : settingProperties_) {
        if (std::strcmp(name, property.name) != 0)
            continue;
        mount::MountSettings changed = settings_;
        const std::vector<std::string> kept = keptKeys_;
        for (int i = 0; i < n; ++i)
            for (const SettingField& field : SettingFields())
                if (std::strcmp(field.property, name) == 0 && std::strcmp(field.element, names[i]) == 0) {
                    field.set(changed, values[i]);
                    std::erase(keptKeys_, std::string(field.key));
                }
        const Refusal refusal = ApplySettings(changed);
        if (refusal)
            keptKeys_ = kept;
        ShowSettings();
        property.s = refusal ? IPS_ALERT : IPS_OK;
        if (refusal)
            IDSetNumber(&property, "Settings refused: %s", refusal->c_str());
        else if (configuredCounts_ && std::strcmp(name, "MOUNT_ENCODERS") == 0)
            IDSetNumber(&property,
                        "Saved in the configuration's [%s] section, but for the counts per revolution: the "
                        "simulated mount's take them for this connection only.",
                        section_.c_str());
        else
            IDSetNumber(&property, "Saved in the configuration's [%s] section.", section_.c_str());
        return true;
    }

    return INDI::Telescope::ISNewNumber(dev, name, values, names, n);
}

bool ZenitrakTelescope::ISNewSwitch(const char* dev, const char* name, ISState* states, char* names[],
                                    int n) {
    if (dev == nullptr || std::strcmp(dev, getDeviceName()) != 0)
        return INDI::Telescope::ISNewSwitch(dev, name, states, names, n);

    if (std::strcmp(name, calibrateSP_.name) == 0) {
        IUUpdateSwitch(&calibrateSP_, states, names, n);
        const bool wanted = calibrateS_[0].s == ISS_ON;
        if (wanted && Command("Calibration", [](MountCore& core) { return core.StartCalibration(); })) {
            calibrating_ = true;
            calibrateSP_.s = IPS_BUSY;
        } else {
            calibrateS_[0].s = ISS_OFF;
            calibrateSP_.s = wanted ? IPS_ALERT : IPS_IDLE;
        }
        IDSetSwitch(&calibrateSP_, nullptr);
        return true;
    }

    if (std::strcmp(name, homeSP_.name) == 0) {
        IUUpdateSwitch(&homeSP_, states, names, n);
        const int element = IUFindOnSwitchIndex(&homeSP_);
        IUResetSwitch(&homeSP_);
        bool done = true;
        if (element == 0) {
            // The counts of the home are kept with the settings: the pointing follows from them at once.
            done = Command("Home", [](MountCore& core) { return core.SetHomeHere(); });
            if (done) {
                TakeCoreSettings();
                LOGF_INFO("Home set at RA %lld, DE %lld counts; saved in [%s].",
                          static_cast<long long>(settings_.homeRaCounts),
                          static_cast<long long>(settings_.homeDeCounts), section_.c_str());
            }
        } else if (element == 1) {
            coordinatesAlert_ = false;
            gotoPending_ = false;
            done = Command("Going home", [](MountCore& core) { return core.GoHome(); });
            homing_ = done;
            if (done) {
                homeS_[1].s = ISS_ON;
                Publish(session_->Loop().Snapshot());
                LOG_INFO("Slewing home.");
            }
        }
        homeSP_.s = !done ? IPS_ALERT : homing_ ? IPS_BUSY : element == 0 ? IPS_OK : IPS_IDLE;
        IDSetSwitch(&homeSP_, nullptr);
        return true;
    }

    if (std::strcmp(name, TrackModeSP.name) == 0) {
        // The mount takes the mode whether or not it tracks now (INDI's own handler passes it on only while
        // tracking), so tracking starts at it; without a connection, the next connection gives it.
        const int before = IUFindOnSwitchIndex(&TrackModeSP);
        IUUpdateSwitch(&TrackModeSP, states, names, n);
        const int mode = IUFindOnSwitchIndex(&TrackModeSP);
        const bool taken = !session_ || mode < 0 || SetTrackMode(static_cast<uint8_t>(mode));
        if (!taken && before >= 0) {
            IUResetSwitch(&TrackModeSP);
            TrackModeS[before].s = ISS_ON;
        }
        TrackModeSP.s = taken ? IPS_OK : IPS_ALERT;
        IDSetSwitch(&TrackModeSP, nullptr);
        return true;
    }

    if (std::strcmp(name, AbortSP.name) == 0) {
        // INDI's own handler would say Idle on the coordinates at once; they stay Busy while the mount
        // decelerates, and the publishes say Idle once it stands.
        IUResetSwitch(&AbortSP);
        const bool done = Abort();
        if (done) {
            if (ParkSP.s == IPS_BUSY) {
                IUResetSwitch(&ParkSP);
                ParkSP.s = IPS_ALERT;
                IDSetSwitch(&ParkSP, "Parking aborted.");
            }
            for (ISwitchVectorProperty* motion : {&MovementNSSP, &MovementWESP})
                if (motion->s == IPS_BUSY) {
                    IUResetSwitch(motion);
                    motion->s = IPS_IDLE;
                    IDSetSwitch(motion, nullptr);
                }
            last_ns_motion = last_we_motion = -1;
        }
        AbortSP.s = done ? IPS_OK : IPS_ALERT;
        IDSetSwitch(&AbortSP, nullptr);
        return true;
    }

    if (std::strcmp(name, ParkOptionSP.name) == 0) {
        // The park position is kept in [mount]; INDI's own park data file is not used.
        IUUpdateSwitch(&ParkOptionSP, states, names, n);
        const int option = IUFindOnSwitchIndex(&ParkOptionSP);
        IUResetSwitch(&ParkOptionSP);
        bool done = true;
        if (option == PARK_CURRENT)
            done = SetCurrentPark();
        else if (option == PARK_DEFAULT || option == PARK_PURGE_DATA)
            done = SetDefaultPark();
        else if (option == PARK_WRITE_DATA)
            done = SaveConfiguration();
        ParkOptionSP.s = done ? IPS_OK : IPS_ALERT;
        IDSetSwitch(&ParkOptionSP, nullptr);
        ParkPositionN[AXIS_RA].value = static_cast<double>(settings_.parkRaCounts);
        ParkPositionN[AXIS_DE].value = static_cast<double>(settings_.parkDeCounts);
        IDSetNumber(&ParkPositionNP, nullptr);
        return true;
    }

    return INDI::Telescope::ISNewSwitch(dev, name, states, names, n);
}

// ---------------------------------------------------------------------------------------------------------
// Connection

bool ZenitrakTelescope::Connect() {
    // A profile that does not load refuses the connection before anything else changes.
    std::optional<sim::SimProfile> profile;
    if (isSimulation()) {
        try {
            profile = LoadSimulationProfile(TextOf(simProfileT_[0]));
        } catch (const SessionError& error) {
            LOGF_ERROR("Cannot connect: simulation profile: %s", error.what());
            return false;
        }
    }
    try {
        // The controller first: its serial number says which settings are its own.
        std::unique_ptr<MountSession> session =
            std::make_unique<MountSession>(profile, TextOf(deviceT_[0]), vendorParam_);
        LoadConfiguration(profile ? &*profile : nullptr,
                          profile ? mount::MountIdentity{true, profile->name}
                                  : mount::MountIdentity{false, session->Serial()});
        ShowSettings();
        if (!keptKeys_.empty()) {
            std::string keys;
            for (const std::string& key : keptKeys_)
                keys += (keys.empty() ? "" : ", ") + key;
            LOGF_ERROR(
                "Cannot connect: [%s] in %s%s holds values the mount cannot be driven on (%s): set them "
                "in the file, or on the options tab where it has them.",
                section_.c_str(), params::CONFIGPATH.c_str(), params::CONFIGFILE.c_str(), keys.c_str());
            return false;
        }
        session->RestartLoop(settings_);
        std::lock_guard lock(sessionMutex_);
        session_ = std::move(session);
    } catch (const std::exception& error) {
        LOGF_ERROR("Cannot connect: %s", error.what());
        return false;
    }
    const std::string calibration = CalibrationStateText(settings_, simulated_);
    if (profile)
        LOGF_INFO("Connected to the simulated mount of profile %s (calibration: %s; settings in [%s]).",
                  profile->name.c_str(), calibration.c_str(), section_.c_str());
    else
        LOGF_INFO("Connected to the %s (settings in [%s]).", session_->Description().c_str(),
                  section_.c_str());
    if (const auto notice = CalibrationNotice(settings_, simulated_))
        LOGF_WARN("%s", notice->c_str());
    interruptionsTold_ = 0;
    IUSaveText(&stateT_[4], "");
    bool resumed = false;
    if (!StartFollowing(pointing_, &resumed)) {
        const std::string why = LoopEndText(session_->Loop().Snapshot().loop);
        EndSession(false);
        LOGF_ERROR("Cannot connect: %s", why.c_str());
        return false;
    }
    // Tracking goes on only where the sync did: a controller restarted, or a mount moved meanwhile, stands
    // until a client says otherwise.
    const bool resumeTracking = resumed && tracking_.on;
    if (resumeTracking) {
        IUResetSwitch(&TrackModeSP);
        TrackModeS[tracking_.rate == mount::TrackRate::Solar    ? TRACK_SOLAR
                   : tracking_.rate == mount::TrackRate::Lunar  ? TRACK_LUNAR
                   : tracking_.rate == mount::TrackRate::Custom ? TRACK_CUSTOM
                                                                : TRACK_SIDEREAL]
            .s = ISS_ON;
        TrackRateN[AXIS_RA].value = tracking_.customRaArcsecPerSecond;
        TrackRateN[AXIS_DE].value = tracking_.customDeArcsecPerSecond;
    }
    GiveChoicesToCore();
    if (resumeTracking)
        ResumeTracking();
    if (endingAtExit == nullptr && std::atexit(&ZenitrakTelescope::EndAtExit) == 0)
        endingAtExit = this;
    IUSaveText(&stateT_[2], session_->Description().c_str());
    gotoPending_ = calibrating_ = homing_ = false;
    lastMode_ = MountMode::Idle;
    publishTimer_ = SetTimer(kPublishMs);
    return true;
}

bool ZenitrakTelescope::GiveChoicesToCore() {
    const int mode = std::max(0, IUFindOnSwitchIndex(&TrackModeSP));
    const double ra = TrackRateN[AXIS_RA].value;
    const double de = TrackRateN[AXIS_DE].value;
    const double guideRate = guideRateN_[0].value;
    return Command("Track mode", [rate = TrackRateOf(mode), ra,
                                  de](MountCore& core) { return core.SetTrackRate(rate, ra, de); }) &&
           Command("Guide rate", [guideRate](MountCore& core) { return core.SetGuideRate(guideRate); });
}

void ZenitrakTelescope::ResumeTracking() {
    if (!Command("Resuming tracking", [](MountCore& core) { return core.SetTracking(true); }))
        return;
    const int mode = std::max(0, IUFindOnSwitchIndex(&TrackModeSP));
    LOGF_INFO("Tracking as the mount was left: %s.",
              mode == TRACK_CUSTOM ? "custom rates" : TrackModeS[mode].label);
}

void ZenitrakTelescope::KeepWhereTheMountWasLeft(const LoopSnapshot& last) {
    // A mount at rest keeps its relation to the sky for the next connection; one stopped in motion may coast.
    // Tracking counts as rest: it stops within a lag, a count or two.
    const bool kept = last.loop.end == LoopEnd::Running && AtRest(last.status.mode);
    pointing_ = kept ? mount::PointingOf(last.status) : mount::SavedPointing{};
    tracking_ = {};
    if (pointing_.valid && last.status.tracking)
        tracking_ = {true, last.status.trackRate, TrackRateN[AXIS_RA].value, TrackRateN[AXIS_DE].value};
}

bool ZenitrakTelescope::StartFollowing(const mount::SavedPointing& pointing, bool* resumed) {
    if (resumed != nullptr)
        *resumed = false;
    const auto limit = std::chrono::steady_clock::now() + kFirstPositionsLimit;
    const LoopSnapshot first = session_->Loop().WaitFor([&](const LoopSnapshot& s) {
        return s.status.positionsValid || std::chrono::steady_clock::now() >= limit;
    });
    if (first.loop.end != LoopEnd::Running)
        return false;
    if (!first.status.positionsValid) {
        LOG_ERROR("The controller sends no positions.");
        return false;
    }
    const double countsPerArcsec = settings_.ra.scale.countsPerRevolution / 1'296'000.0;
    const auto target = mount::ResumeTarget(pointing, first.status.raCounts, first.status.deCounts,
                                            kResumeToleranceArcsec * countsPerArcsec);
    if (!target) {
        if (pointing.valid)
            LOG_WARN("The mount is not where it was left: sync it on a star.");
        return true;
    }
    const auto side = pointing.side == mount::PierSide::Unknown
                          ? std::nullopt
                          : std::optional<mount::PierSide>(pointing.side);
    if (Command("Resuming the sync",
                [target = *target, side](MountCore& core) { return core.SyncHere(target, side); })) {
        LOG_INFO("Synced as the mount was left.");
        if (resumed != nullptr)
            *resumed = true;
    }
    return true;
}

void ZenitrakTelescope::EndSession(bool askCore) {
    if (publishTimer_ >= 0) {
        RemoveTimer(publishTimer_);
        publishTimer_ = -1;
    }
    for (PulseTimer* pulse : {&pulseNs_, &pulseWe_})
        if (pulse->id >= 0) {
            IERmTimer(pulse->id);
            pulse->id = -1;
            // The mount stopped under it: its client hears that it did not run its length.
            INumberVectorProperty& property = pulse->axis == AXIS_DE ? GuideNSNP : GuideWENP;
            property.s = IPS_ALERT;
            IDSetNumber(&property, "The guide pulse was cut short: the mount stopped.");
        }
    if (!session_)
        return;
    mount::MountLoop& loop = session_->Loop();
    if (askCore)
        TakeCoreSettings();
    const LoopSnapshot last = loop.Snapshot();
    loop.RequestStop();
    loop.WaitFor([](const LoopSnapshot&) { return false; });
    KeepWhereTheMountWasLeft(last);
    {
        std::lock_guard lock(sessionMutex_);
        session_.reset();
    }
    SaveConfiguration();
}

bool ZenitrakTelescope::Disconnect() {
    EndSession(true);
    LOG_INFO("Disconnected; the mount was stopped.");
    return true;
}

void ZenitrakTelescope::OnLoopEnded(const LoopSnapshot& snapshot) {
    const std::string why = LoopEndText(snapshot.loop);
    LOGF_ERROR("%s", why.c_str());
    ShowState("fault", why);
    EqNP.s = IPS_ALERT;
    IDSetNumber(&EqNP, "%s", why.c_str());
    EndSession(false);
    if (calibrating_) {
        calibrating_ = false;
        calibrateSP_.s = IPS_ALERT;
        IDSetSwitch(&calibrateSP_, nullptr);
    }
    setConnected(false, IPS_ALERT, why.c_str());
    updateProperties();
}

// ---------------------------------------------------------------------------------------------------------
// The event loop's look at the mount

void ZenitrakTelescope::TimerHit() {
    if (!isConnected() || !session_)
        return;
    const LoopSnapshot snapshot = session_->Loop().Snapshot();
    if (snapshot.loop.end != LoopEnd::Running) {
        publishTimer_ = -1;
        OnLoopEnded(snapshot);
        return;
    }
    Publish(snapshot);
    publishTimer_ = SetTimer(kPublishMs);
}

bool ZenitrakTelescope::ReadScopeStatus() {
    if (!session_)
        return false;
    Publish(session_->Loop().Snapshot());
    return true;
}

void ZenitrakTelescope::Publish(const LoopSnapshot& snapshot) {
    const mount::MountStatus& status = snapshot.status;

    if (gotoPending_ && status.mode != MountMode::Slewing) {
        gotoPending_ = false;
        if (status.lastGoto.finished && !status.lastGoto.reached) {
            // It tracks on from where it got to; the client must know the target was missed.
            coordinatesAlert_ = true;
            EqNP.s = IPS_ALERT;
            IDSetNumber(&EqNP,
                        "The goto missed its target: %.1f arcsec off after %.1f s (not settled within %.0f "
                        "counts); tracking from there.",
                        status.lastGoto.errorArcsec, status.lastGoto.seconds,
                        status.lastGoto.toleranceCounts);
        } else if (status.lastGoto.finished) {
            LOGF_INFO("Slew complete: %.1f arcsec from the target in %.1f s.", status.lastGoto.errorArcsec,
                      status.lastGoto.seconds);
            // "Slew" means stop there; "track" (and a plain goto) keep tracking, as the core does.
            ISwitch* slew = IUFindSwitch(&CoordSP, "SLEW");
            if (slew != nullptr && slew->s == ISS_ON)
                Command("Stopping after the slew", [](MountCore& core) { return core.SetTracking(false); });
        }
    }
    // A goto taken over the slew home ends it too.
    if (homing_ && (status.mode != MountMode::Slewing || gotoPending_)) {
        homing_ = false;
        const bool reached = status.lastGoto.finished && status.lastGoto.reached;
        IUResetSwitch(&homeSP_);
        homeSP_.s = reached ? IPS_OK : IPS_ALERT;
        if (reached)
            IDSetSwitch(&homeSP_, "At home.");
        else if (status.lastGoto.finished)
            IDSetSwitch(&homeSP_, "The slew home missed by %.1f arcsec.", status.lastGoto.errorArcsec);
        else
            IDSetSwitch(&homeSP_, "The slew home was stopped.");
    }
    if (calibrating_ && status.mode != MountMode::Calibrating) {
        calibrating_ = false;
        const bool done = status.calibration.has_value();
        // Saved and shown before the switch says so.
        if (done)
            TakeCoreSettings();
        calibrateS_[0].s = ISS_OFF;
        calibrateSP_.s = done ? IPS_OK : IPS_ALERT;
        if (done)
            IDSetSwitch(&calibrateSP_, "Calibrated; the figures are saved in [%s].", section_.c_str());
        else
            IDSetSwitch(&calibrateSP_, "The calibration failed: %s", status.calibrationProgress.c_str());
    }
    if (status.mode == MountMode::Calibrating && status.calibrationProgress != TextOf(calibrationT_[0])) {
        IUSaveText(&calibrationT_[0], status.calibrationProgress.c_str());
        calibrationTP_.s = IPS_BUSY;
        IDSetText(&calibrationTP_, nullptr);
    }
    if (status.mode == MountMode::Parked && lastMode_ != MountMode::Parked) {
        SetParkedState(true);
        TakeCoreSettings();
    }
    lastMode_ = status.mode;

    TrackState = ScopeStatusOf(status.mode);
    // The coordinates and the tracking switch are sent only when they change (INDI's NewRaDec is not used:
    // it flips the tracking switch off while a tracking mount moves by hand, which this then flipped back on
    // every publish). INDI's own handlers set the coordinates' state (Ok after a sync, Busy after a goto)
    // and send it, so what is held here is what clients last heard. An Alert (a refused or missed goto)
    // stays until the next command.
    const IPState wanted = coordinatesAlert_                                            ? IPS_ALERT
                           : TrackState == SCOPE_TRACKING                               ? IPS_OK
                           : TrackState == SCOPE_SLEWING || TrackState == SCOPE_PARKING ? IPS_BUSY
                                                                                        : IPS_IDLE;
    const double ra = status.synced ? status.ofDate.raHours : EqN[AXIS_RA].value;
    const double dec = status.synced ? status.ofDate.decDeg : EqN[AXIS_DE].value;
    const bool moved = std::fabs(mount::NormalizeHours12(ra - EqN[AXIS_RA].value)) * 15.0 * 3600.0 >
                           kCoordinatesStepArcsec ||
                       std::fabs(dec - EqN[AXIS_DE].value) * 3600.0 > kCoordinatesStepArcsec;
    if (moved || EqNP.s != wanted) {
        EqN[AXIS_RA].value = ra;
        EqN[AXIS_DE].value = dec;
        EqNP.s = wanted;
        IDSetNumber(&EqNP, nullptr);
    }

    const int trackIndex = status.tracking ? TRACK_ON : TRACK_OFF;
    const IPState trackState = status.tracking ? IPS_BUSY : IPS_IDLE;
    if (TrackStateS[trackIndex].s != ISS_ON || TrackStateSP.s != trackState) {
        IUResetSwitch(&TrackStateSP);
        TrackStateS[trackIndex].s = ISS_ON;
        TrackStateSP.s = trackState;
        IDSetSwitch(&TrackStateSP, nullptr);
    }
    // The rates the mount tracks at (whichever mode chose them) and how well it has tracked.
    const double tracking[] = {status.raRateArcsecPerSecond,
                               status.deRateArcsecPerSecond,
                               static_cast<double>(status.raError.samples),
                               status.raError.rmsArcsec,
                               status.deError.rmsArcsec,
                               static_cast<double>(status.interruptions)};
    bool trackingChanged = false;
    for (std::size_t i = 0; i < std::size(tracking); ++i) {
        trackingChanged = trackingChanged || trackingN_[i].value != tracking[i];
        trackingN_[i].value = tracking[i];
    }
    if (trackingChanged) {
        trackingNP_.s = status.tracking ? IPS_OK : IPS_IDLE;
        IDSetNumber(&trackingNP_, nullptr);
    }
    setPierSide(status.pierSide == mount::PierSide::West   ? PIER_WEST
                : status.pierSide == mount::PierSide::East ? PIER_EAST
                                                           : PIER_UNKNOWN);
    ShowState(mount::MountModeName(status.mode), status.synced ? "" : "not synced: sync on a star first");
    TellInterruptions(status);
}

void ZenitrakTelescope::TellInterruptions(const mount::MountStatus& status) {
    if (status.interruptions == interruptionsTold_)
        return;
    // Several between two looks: the count says how many, the text is the last one's.
    const std::uint32_t more = status.interruptions - interruptionsTold_;
    interruptionsTold_ = status.interruptions;
    if (more > 1)
        LOGF_WARN("%u stalls since the last look; the last: %s", static_cast<unsigned>(more),
                  status.lastInterruption.c_str());
    else
        LOGF_WARN("%s", status.lastInterruption.c_str());
    IUSaveText(&stateT_[4], status.lastInterruption.c_str());
    IDSetText(&stateTP_, nullptr);
}

void ZenitrakTelescope::SetParkedState(bool parked) {
    // Like INDI's SetParked, without its park data file: [mount] keeps the parked flag.
    IsParked = parked;
    IUResetSwitch(&ParkSP);
    ParkS[parked ? 0 : 1].s = ISS_ON;
    ParkSP.s = IPS_OK;
    if (getProperty(ParkSP.name).isValid())
        IDSetSwitch(&ParkSP, nullptr);
    TrackState = parked ? SCOPE_PARKED : SCOPE_IDLE;
}

// ---------------------------------------------------------------------------------------------------------
// Commands

std::optional<ZenitrakTelescope::Refusal>
ZenitrakTelescope::Ask(const std::function<Refusal(MountCore&)>& command) {
    if (!session_)
        return std::nullopt;
    mount::MountLoop& loop = session_->Loop();
    try {
        const std::uint64_t before = loop.Snapshot().loop.ticks;
        Refusal refusal = loop.Call([command](MountCore& core) { return command(core); }).get();
        // The status the next look publishes must already show the command.
        loop.WaitFor([before](const LoopSnapshot& s) { return s.loop.ticks > before + 1; });
        return refusal;
    } catch (const mount::LoopEndedError&) {
        return std::nullopt;
    }
}

bool ZenitrakTelescope::Command(const char* what, const std::function<Refusal(MountCore&)>& command) {
    if (!session_) {
        LOGF_ERROR("%s: not connected.", what);
        return false;
    }
    const std::optional<Refusal> answer = Ask(command);
    if (!answer) {
        LOGF_ERROR("%s: the mount loop has ended.", what);
        return false;
    }
    if (*answer) {
        LOGF_ERROR("%s refused: %s", what, (*answer)->c_str());
        return false;
    }
    return true;
}

bool ZenitrakTelescope::Goto(double ra, double dec) {
    // The place of the date is taken to J2000 on the mount loop's clock, the one its pointing runs on.
    coordinatesAlert_ = false;
    if (!Command("Goto", [ra, dec](MountCore& core) {
            return core.Goto(mount::DateToJ2000({ra, dec}, core.JulianDay()));
        })) {
        coordinatesAlert_ = true;
        return false;
    }
    gotoPending_ = true;
    Publish(session_->Loop().Snapshot());
    LOGF_INFO("Slewing to RA %.4f h, Dec %.4f°.", ra, dec);
    return true;
}

bool ZenitrakTelescope::Sync(double ra, double dec) {
    // As in Goto: on the mount loop's clock.
    coordinatesAlert_ = false;
    if (!Command("Sync", [ra, dec](MountCore& core) {
            return core.Sync(mount::DateToJ2000({ra, dec}, core.JulianDay()));
        }))
        return false;
    Publish(session_->Loop().Snapshot());
    LOGF_INFO("Synced on RA %.4f h, Dec %.4f°.", ra, dec);
    return true;
}

bool ZenitrakTelescope::Abort() {
    gotoPending_ = false;
    coordinatesAlert_ = false;
    if (!Command("Abort", [](MountCore& core) -> Refusal {
            core.Abort();
            return std::nullopt;
        }))
        return false;
    // The core has ended the guide pulses too: their clients hear so now, not when their time is up.
    for (PulseTimer* pulse : {&pulseNs_, &pulseWe_})
        if (pulse->id >= 0) {
            IERmTimer(pulse->id);
            pulse->id = -1;
            GuideComplete(pulse->axis);
        }
    Publish(session_->Loop().Snapshot());
    return true;
}

bool ZenitrakTelescope::Park() {
    coordinatesAlert_ = false;
    if (!Command("Park", [](MountCore& core) { return core.Park(); }))
        return false;
    Publish(session_->Loop().Snapshot());
    LOG_INFO("Parking.");
    return true;
}

bool ZenitrakTelescope::UnPark() {
    if (!Command("Unpark", [](MountCore& core) { return core.Unpark(); }))
        return false;
    IsParked = false;
    TrackState = SCOPE_IDLE;
    lastMode_ = MountMode::Idle;
    TakeCoreSettings();
    LOG_INFO("Unparked.");
    return true;
}

bool ZenitrakTelescope::SetCurrentPark() {
    if (!Command("Park position", [](MountCore& core) { return core.SetParkHere(); }))
        return false;
    TakeCoreSettings();
    LOGF_INFO("The park position is now RA %lld, DE %lld counts.",
              static_cast<long long>(settings_.parkRaCounts), static_cast<long long>(settings_.parkDeCounts));
    return true;
}

bool ZenitrakTelescope::SetDefaultPark() {
    // The default park position is where the controller's counts start: the mount as it was powered up.
    mount::MountSettings changed = settings_;
    changed.parkRaCounts = 0;
    changed.parkDeCounts = 0;
    if (const Refusal refusal = ApplySettings(changed)) {
        LOGF_ERROR("Park position refused: %s", refusal->c_str());
        return false;
    }
    return true;
}

bool ZenitrakTelescope::SetTrackEnabled(bool enabled) {
    return Command(enabled ? "Tracking" : "Tracking off",
                   [enabled](MountCore& core) { return core.SetTracking(enabled); });
}

bool ZenitrakTelescope::SetTrackMode(uint8_t mode) {
    const mount::TrackRate rate = TrackRateOf(mode);
    const double ra = TrackRateN[AXIS_RA].value;
    const double de = TrackRateN[AXIS_DE].value;
    return Command("Track mode", [rate, ra, de](MountCore& core) { return core.SetTrackRate(rate, ra, de); });
}

bool ZenitrakTelescope::SetTrackRate(double raRate, double deRate) {
    // INDI calls this in the custom mode only.
    return Command("Track rate", [raRate, deRate](MountCore& core) {
        return core.SetTrackRate(mount::TrackRate::Custom, raRate, deRate);
    });
}

bool ZenitrakTelescope::MoveNS(INDI_DIR_NS dir, TelescopeMotionCommand command) {
    const mount::Direction direction =
        dir == DIRECTION_NORTH ? mount::Direction::North : mount::Direction::South;
    const int rate = std::max(0, IUFindOnSwitchIndex(&SlewRateSP));
    const bool held = command == MOTION_START;
    return Command("Motion",
                   [direction, rate, held](MountCore& core) { return core.Move(direction, rate, held); });
}

bool ZenitrakTelescope::MoveWE(INDI_DIR_WE dir, TelescopeMotionCommand command) {
    const mount::Direction direction =
        dir == DIRECTION_WEST ? mount::Direction::West : mount::Direction::East;
    const int rate = std::max(0, IUFindOnSwitchIndex(&SlewRateSP));
    const bool held = command == MOTION_START;
    return Command("Motion",
                   [direction, rate, held](MountCore& core) { return core.Move(direction, rate, held); });
}

bool ZenitrakTelescope::RefuseNumbers(const char* name, const double values[], char* names[], int n) {
    INumberVectorProperty* property = getNumber(name);
    if (property == nullptr)
        return false;
    for (int i = 0; i < n; ++i) {
        const INumber* element = IUFindNumber(property, names[i]);
        if (element == nullptr)
            continue;
        if (const auto why = RefuseNumber(name, names[i], values[i], element->min, element->max)) {
            LOGF_ERROR("%s refused: %s; nothing changed.", name, why->c_str());
            // Like a refused goto's, the coordinates' Alert stays until the next command.
            coordinatesAlert_ = coordinatesAlert_ || property == &EqNP;
            property->s = IPS_ALERT;
            IDSetNumber(property, nullptr);
            return true;
        }
    }
    return false;
}

bool ZenitrakTelescope::updateLocation(double latitude, double longitude, double elevation) {
    // The client's numbers were checked on their way in; a site from elsewhere (a GPS) is checked here.
    const std::pair<const char*, double> site[] = {
        {"LAT", latitude}, {"LONG", longitude}, {"ELEV", elevation}};
    for (const auto& [element, value] : site)
        if (const auto why = RefuseNumber("GEOGRAPHIC_COORD", element, value, 0.0, 0.0)) {
            LOGF_ERROR("Location refused: %s.", why->c_str());
            return false;
        }
    // A site that [mount] held unreadable is the client's now, and saved even where it equals the default
    // that stood for it.
    const std::vector<std::string> kept = keptKeys_;
    std::erase(keptKeys_, std::string("MountSiteLatitude"));
    std::erase(keptKeys_, std::string("MountSiteLongitude"));
    mount::MountSettings changed = settings_;
    changed.site = SiteFromIndi(latitude, longitude, elevation);
    changed.limits.latitudeDeg = latitude;
    if (SameSite(changed.site, settings_.site) && kept == keptKeys_)
        return true;
    // The running mount takes the site as it goes: no new loop, so tracking, a slew and the sync go on, and
    // nothing is refused for a mount in motion.
    if (session_ &&
        !Command("Location", [site = changed.site](MountCore& core) { return core.SetSite(site); })) {
        keptKeys_ = kept;
        return false;
    }
    settings_ = changed;
    SaveConfiguration();
    LOGF_INFO("Site %.4f° N, %.4f° E saved in [%s]%s.", changed.site.latitudeDeg, changed.site.longitudeDeg,
              section_.c_str(), session_ ? "; the mount goes on with it" : "");
    return true;
}

bool ZenitrakTelescope::updateTime(ln_date* utc, double /*utc_offset*/) {
    // The mount keeps time by this computer's clock; a client's clock that differs much is worth a word.
    const double sent = ln_get_julian_day(utc);
    const double differenceSeconds = (sent - JulianDayNow()) * 86'400.0;
    if (std::fabs(differenceSeconds) > 5.0)
        LOGF_WARN("The time sent is %.0f s off this computer's clock, which the mount keeps time by; set the "
                  "computer's clock instead.",
                  differenceSeconds);
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Guiding

IPState ZenitrakTelescope::Guide(mount::Direction direction, uint32_t ms) {
    const bool north = direction == mount::Direction::North || direction == mount::Direction::South;
    PulseTimer& pulse = north ? pulseNs_ : pulseWe_;
    if (!Command("Guide pulse",
                 [direction, ms](MountCore& core) { return core.Guide(direction, static_cast<double>(ms)); }))
        return IPS_ALERT;
    if (pulse.id >= 0)
        IERmTimer(pulse.id);
    pulse.id = IEAddTimer(static_cast<int>(ms), &ZenitrakTelescope::PulseEnded, &pulse);
    return IPS_BUSY;
}

void ZenitrakTelescope::PulseEnded(void* pointer) {
    auto* pulse = static_cast<PulseTimer*>(pointer);
    pulse->id = -1;
    pulse->owner->GuideComplete(pulse->axis);
}

IPState ZenitrakTelescope::GuideNorth(uint32_t ms) {
    return Guide(mount::Direction::North, ms);
}
IPState ZenitrakTelescope::GuideSouth(uint32_t ms) {
    return Guide(mount::Direction::South, ms);
}
IPState ZenitrakTelescope::GuideEast(uint32_t ms) {
    return Guide(mount::Direction::East, ms);
}
IPState ZenitrakTelescope::GuideWest(uint32_t ms) {
    return Guide(mount::Direction::West, ms);
}

} // namespace indi_driver

// libindidriver supplies main() and the IS* entry points; they reach the device through this one instance.
// Made before main, so the signal thread it starts comes before any other and every thread blocks them.
static const std::unique_ptr<indi_driver::ZenitrakTelescope> zenitrakTelescope =
    std::make_unique<indi_driver::ZenitrakTelescope>();
