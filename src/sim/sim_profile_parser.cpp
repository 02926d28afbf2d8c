/*
 * Turns a user's choice into a simulation profile, either a built-in one or one read from NAME =
 * VALUE lines. LoadSimProfile tries the built-in names first, then opens the choice as a file for
 * ParseSimProfile, which feeds a Reader line by line. The Reader starts from the default profile
 * and overwrites it value by value, so a later line wins over an earlier one. The first refused
 * line ends the reading, and the result then holds the error and no profile.
 */
#include "sim_profile_parser.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string_view>

namespace sim {

namespace {

// The result points into the caller's text and is valid as long as that is. Carriage returns count
// as blanks because LoadSimProfile opens files in binary mode, which keeps them.
std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string Lowered(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// from_chars ignores the locale, so the decimal sign is a point everywhere. It takes no leading
// plus, which is therefore skipped first, but it does take "inf" and "nan", which isfinite turns
// away. Text left over, as in "1.5x", refuses the whole value.
std::optional<double> Number(std::string_view text) {
    double value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+')
        ++first;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (first == last || ec != std::errc{} || end != last || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// For an unsigned type from_chars takes no sign, so "-1" and "+1" are both refused, as are "1e3"
// and a number beyond 64 bits.
std::optional<std::uint64_t> WholeNumber(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A value's allowed range, as the message says it.
struct Range {
    double low;
    bool lowIncluded;
    double high = HUGE_VAL;
    const char* wording;

    // The upper end belongs to the range, so a drop-out of exactly 1 is accepted; NaN fails the
    // comparisons and is outside every range.
    bool Holds(double v) const { return (lowIncluded ? v >= low : v > low) && v <= high; }
};

constexpr Range AtLeastZero{0, true, HUGE_VAL, "0 or more"};
constexpr Range AboveZero{0, false, HUGE_VAL, "above 0"};
constexpr Range ZeroToOne{0, true, 1, "from 0 to 1"};
// Up to the controller's one-second backlog: a report later than that is a lost link, not a busy host.
constexpr Range JitterRange{0, true, 1000, "from 0 to 1000"};

using AxisField = double AxisProfile::*;

struct AxisValue {
    std::vector<AxisField> fields; // `gain` sets both gains
    Range range;
};

// Keys must be in lower case, since Take lowers a name before it is looked up. std::less<> lets
// find take a string_view without building a string.
const std::map<std::string, AxisValue, std::less<>>& AxisValues() {
    static const std::map<std::string, AxisValue, std::less<>> values = {
        {"counts_per_revolution", {{&AxisProfile::countsPerRevolution}, AboveZero}},
        {"gain", {{&AxisProfile::gainPositive, &AxisProfile::gainNegative}, AtLeastZero}},
        {"gain_positive", {{&AxisProfile::gainPositive}, AtLeastZero}},
        {"gain_negative", {{&AxisProfile::gainNegative}, AtLeastZero}},
        {"dead_band", {{&AxisProfile::deadBand}, AtLeastZero}},
        {"top_speed", {{&AxisProfile::topSpeed}, AboveZero}},
        {"slow_factor", {{&AxisProfile::slowFactor}, AtLeastZero}},
        {"lag_seconds", {{&AxisProfile::lagSeconds}, AtLeastZero}},
        {"backlash_counts", {{&AxisProfile::backlashCounts}, AtLeastZero}},
        {"periodic_error_arcsec", {{&AxisProfile::periodicErrorArcsec}, AtLeastZero}},
        {"periodic_error_period_seconds", {{&AxisProfile::periodicErrorPeriodSeconds}, AboveZero}},
    };
    return values;
}

// Small enough for the cast to int in SetAxisValue. The message there spells the number out, so
// both must change together.
constexpr std::uint64_t MaxNoiseCounts = 1'000'000;

// Takes the lines in file order and keeps the first error. Result comes last, as it moves the
// profile out.
class Reader {
public:
    explicit Reader(const std::string& source) : source_(source) { profile_.name = source; }

    // False, with error_ set, when the line is refused.
    bool Take(std::string_view line, int number) {
        line_ = number;
        // A comment after a value needs a space before its hash sign, so a hash inside a value
        // stays: "gain = 10 # note" is read as "gain = 10".
        const std::size_t hash = line.find(" #");
        if (hash != std::string_view::npos)
            line = line.substr(0, hash);
        line = Trimmed(line);
        if (line.empty() || line.front() == '#' || line.front() == ';')
            return true;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            return Refuse("\"" + std::string(line) + "\" is not NAME = VALUE");
        const std::string name = Lowered(Trimmed(line.substr(0, equals)));
        const std::string_view value = Trimmed(line.substr(equals + 1));
        if (value.empty())
            return Refuse(name + " has no value");
        // Blank lines and comments have returned by now, so they may stand before based_on.
        const bool first = !anyValue_;
        anyValue_ = true;
        if (name == "based_on")
            return BaseOn(value, first);
        if (name == "seed") {
            const auto seed = WholeNumber(value);
            if (!seed)
                return RefuseValue(name, value, "a whole number, 0 or more");
            profile_.seed = *seed;
            return true;
        }
        if (name == "report_jitter_ms")
            return SetNumber(name, value, JitterRange, profile_.reportJitterMs);
        if (name == "report_dropout")
            return SetNumber(name, value, ZeroToOne, profile_.reportDropout);
        return SetAxisValue(name, value);
    }

    SimProfileResult Result() && {
        if (!error_.empty())
            return {std::nullopt, error_};
        return {std::move(profile_), {}};
    }
    void Fail(std::string error) { error_ = std::move(error); }

private:
    bool Refuse(const std::string& why) {
        error_ = source_ + " line " + std::to_string(line_) + ": " + why;
        return false;
    }
    bool RefuseValue(const std::string& name, std::string_view value, const std::string& wanted) {
        return Refuse(name + " = " + std::string(value) + ": needs " + wanted);
    }

    // The base replaces the whole profile and would wipe out values set before it, so it must come
    // first; a second based_on is refused for the same reason. The name is carried over, so the
    // profile keeps that of its source.
    bool BaseOn(std::string_view value, bool first) {
        if (!first)
            return Refuse("based_on must come before every other value");
        auto base = BuiltInSimProfile(value);
        if (!base)
            return RefuseValue("based_on", value, "a built-in profile (demo or mount)");
        base->name = profile_.name;
        profile_ = std::move(*base);
        return true;
    }

    // The field is written after both checks, so a refused value leaves it as it was.
    bool SetNumber(const std::string& name, std::string_view value, const Range& range, double& field) {
        const auto number = Number(value);
        if (!number)
            return RefuseValue(name, value, std::string("a number ") + range.wording);
        if (!range.Holds(*number))
            return RefuseValue(name, value, std::string("a value ") + range.wording);
        field = *number;
        return true;
    }

    // Without a prefix a name sets both axes. "gain = 10" followed by "ra.gain = 12" gives RA 12
    // and DE 10; the other way round both end at 10. Messages use the full name, prefix included.
    bool SetAxisValue(const std::string& fullName, std::string_view value) {
        std::string_view name = fullName;
        std::vector<AxisProfile*> axes{&profile_.axes[0], &profile_.axes[1]};
        if (name.starts_with("ra.")) {
            axes = {&profile_.axes[0]};
            name.remove_prefix(3);
        } else if (name.starts_with("de.")) {
            axes = {&profile_.axes[1]};
            name.remove_prefix(3);
        }
        // The encoder side and the noise are no doubles, so they are handled here and not through
        // the table.
        if (name == "encoder") {
            const std::string side = Lowered(value);
            if (side != "motor" && side != "axis")
                return RefuseValue(fullName, value, "motor or axis");
            for (AxisProfile* axis : axes)
                axis->encoder = side == "motor" ? EncoderSide::Motor : EncoderSide::Axis;
            return true;
        }
        if (name == "noise_counts") {
            const auto noise = WholeNumber(value);
            if (!noise || *noise > MaxNoiseCounts)
                return RefuseValue(fullName, value, "a whole number from 0 to 1000000");
            for (AxisProfile* axis : axes)
                axis->noiseCounts = static_cast<int>(*noise);
            return true;
        }
        const auto known = AxisValues().find(name);
        if (known == AxisValues().end())
            return Refuse("unknown name \"" + fullName + "\"");
        // Read into a local first, because one value can go to as many as four fields: a plain
        // "gain" sets two gains on two axes.
        double number = 0;
        if (!SetNumber(fullName, value, known->second.range, number))
            return false;
        for (AxisProfile* axis : axes) {
            for (const AxisField field : known->second.fields)
                axis->*field = number;
        }
        return true;
    }

    std::string source_;
    SimProfile profile_;
    std::string error_;
    int line_ = 0;
    bool anyValue_ = false;
};

} // namespace

SimProfileResult ParseSimProfile(std::istream& in, const std::string& source) {
    Reader reader(source);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!reader.Take(line, number))
            return std::move(reader).Result();
    }
    // getline stops in the same way at the end of the file and at a read error. Without this check
    // a profile read halfway would pass as complete.
    if (in.bad())
        reader.Fail(source + ": cannot be read to its end");
    return std::move(reader).Result();
}

SimProfileResult LoadSimProfile(const std::string& choice) {
    if (choice.empty())
        return {DemoSimProfile(), {}};
    // Built-in names win over files, so a file called mount has to be given with a path, such as
    // ./mount.
    if (auto builtIn = BuiltInSimProfile(choice))
        return {std::move(builtIn), {}};
    // A path built from char8_t is read as UTF-8 on every platform; from plain char, Windows would
    // use its own code page.
    const std::u8string utf8(choice.begin(), choice.end());
    std::ifstream file(std::filesystem::path(utf8), std::ios::binary);
    if (!file)
        return {std::nullopt,
                "no built-in simulation profile (demo, mount) and no readable file named \"" + choice + "\""};
    return ParseSimProfile(file, choice);
}

} // namespace sim
