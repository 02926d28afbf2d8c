// The parameter table and the configuration file: section headers "[name]" and parameter lines "NAME =
// VALUE".
#include "file_system.h"
#include "line_reader.h"
#include "line_writer.h"
#include "params.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

namespace params {

std::vector<PARAM_T> PARAM_LIST;
std::int32_t PARAM_LEN = 0;
SECTION_LIST_T SECTION_LIST;
bool PARAMLISTMODIFIED = false;

namespace {

constexpr std::size_t kMaxValueRead = 128;
// What the loader keeps of a line: a name of up to 128 characters, its "=" and a whole value. Longer names
// are not registered by anyone, so the rest of a line is read past, whatever its length.
constexpr std::size_t kLineKeep = 128 + 1 + kMaxValueRead;

#ifdef _WIN32
constexpr std::string_view kSeparators = "/\\";
#else
constexpr std::string_view kSeparators = "/";
#endif

std::string ToUpperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

// Blanks, tabs and control characters; bytes of UTF-8 sequences are above and stay.
bool IsTrimmed(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

std::string Trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsTrimmed(text[begin]))
        ++begin;
    while (end > begin && IsTrimmed(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

// Name: the text before the first "=", trimmed. Value: the text after it, cut to 128 characters, trimmed.
// A line without "=" has an empty name and is its own value.
std::pair<std::string, std::string> SplitParamLine(std::string_view line) {
    const auto eq = line.find('=');
    if (eq == std::string_view::npos)
        return {std::string(), Trim(line.substr(0, kMaxValueRead))};
    return {Trim(line.substr(0, eq)), Trim(line.substr(eq + 1, kMaxValueRead))};
}

std::string Header(std::string_view section) {
    return "[" + std::string(section) + "]";
}

std::string ParamLine(const PARAM_T& p) {
    return p.NAME + " = " + p.VALUE;
}

bool IsHeaderLike(std::string_view line) {
    return !line.empty() && line.front() == '[';
}

// The backup of "folder/name.ext" is "folder/name.old": the file's own name up to its first "." (never a dot
// of a folder in front of it), in the same folder; a name without "." has ".old".
std::string BackupPath(const std::string& file) {
    const auto slash = file.find_last_of(kSeparators);
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const auto dot = file.find('.', nameStart);
    return file.substr(0, dot == std::string::npos ? nameStart : dot) + ".old";
}

// A file called "x.old" is its own backup. Windows compares names without regard to letter case.
bool SameName(const std::string& a, const std::string& b) {
#ifdef _WIN32
    return a.size() == b.size() && ToUpperAscii(a) == ToUpperAscii(b);
#else
    return a == b;
#endif
}

// Every distinct non-empty section in order of first occurrence, hidden ones included. Unlike a section list
// it has no limit, so a save of the whole table never leaves a section out.
std::vector<std::string> AllSections() {
    std::vector<std::string> sections;
    for (const auto& p : PARAM_LIST)
        if (!p.SECTION.empty() && std::find(sections.begin(), sections.end(), p.SECTION) == sections.end())
            sections.push_back(p.SECTION);
    return sections;
}

void WriteSection(LineWriter& out, const std::string& section) {
    out.Write(Header(section));
    for (const auto& p : PARAM_LIST)
        if (p.SECTION == section)
            out.Write(ParamLine(p));
}

// Copies the backup, putting the table's parameters of `section` in place of that section's block. Reading or
// writing trouble just ends the copy. Answers whether the section's parameters were written.
bool CopyReplacingSection(const std::string& backup, LineWriter& out, const std::string& section) {
    const std::string header = Header(section);
    bool written = false;
    try {
        LineReader in(backup);
        bool inBlock = false;
        std::string line;
        while (in.Next(line)) {
            if (line == header) {
                if (!out.TryWrite(line))
                    return written;
                if (!written) {
                    for (const auto& p : PARAM_LIST)
                        if (p.SECTION == section && !out.TryWrite(ParamLine(p)))
                            return written;
                    written = true;
                }
                inBlock = true;
            } else if (IsHeaderLike(line)) {
                inBlock = false;
                if (!out.TryWrite(line))
                    return written;
            } else if (!inBlock && !out.TryWrite(line)) {
                return written;
            }
        }
    } catch (const EInOutError&) {
    }
    return written;
}

} // namespace

void PARAM_ADD(const std::string& NAME, const std::string& VALUE, const std::string& SECTION,
               const std::string& POS_VAL, const std::string& UNITS) {
    auto it =
        std::find_if(PARAM_LIST.begin(), PARAM_LIST.end(), [&](const PARAM_T& p) { return p.NAME == NAME; });
    if (it == PARAM_LIST.end()) {
        PARAM_LIST.emplace_back();
        PARAM_LEN = static_cast<std::int32_t>(PARAM_LIST.size());
        it = PARAM_LIST.end() - 1;
    }
    it->NAME = NAME;
    it->VALUE = VALUE;
    it->SECTION = SECTION;
    it->POS_VAL = POS_VAL;
    it->UNITS = UNITS;
    it->MODIFIED = true;
    PARAMLISTMODIFIED = true;
}

std::int32_t GET_PARAM_INDEX(std::string_view NAME) {
    const std::string wanted = ToUpperAscii(NAME);
    std::int32_t found = -1;
    for (std::int32_t i = 0; i < PARAM_LEN; ++i)
        if (ToUpperAscii(PARAM_LIST[static_cast<std::size_t>(i)].NAME) == wanted)
            found = i;
    return found;
}

std::string GET_PARAM(std::string_view NAME) {
    const std::int32_t index = GET_PARAM_INDEX(NAME);
    return index < 0 ? std::string() : PARAM_LIST[static_cast<std::size_t>(index)].VALUE;
}

std::int32_t GET_IPARAM(std::string_view NAME) {
    // Numbers beyond 32 bits keep their low 32 bits, read as signed.
    const auto value = ParseInt64Text(GET_PARAM(NAME));
    return value ? static_cast<std::int32_t>(static_cast<std::uint32_t>(*value)) : 0;
}

void GET_SECTIONS(SECTION_LIST_T& SECT_LIST, bool HIDDEN) {
    SECT_LIST.fill(std::string());
    std::size_t next = 0;
    for (const auto& p : PARAM_LIST) {
        if (std::find(SECT_LIST.begin(), SECT_LIST.end(), p.SECTION) != SECT_LIST.end())
            continue;
        if (next < SECT_LIST.size() && (HIDDEN || !p.SECTION.starts_with('-')))
            SECT_LIST[next++] = p.SECTION;
    }
}

void LOAD_PARAM(const std::string& /*FILENAME*/, const std::string& SECTION) {
    const std::string file = CONFIGPATH + CONFIGFILE;
    LineReader in(file, kLineKeep);
    if (!in.IsOpen()) {
        // Only a file that is not there is written afresh; one that is there but cannot be opened now keeps
        // the user's values, and the table keeps its defaults.
        if (in.OpenError() != std::errc::no_such_file_or_directory)
            throw EInOutError("cannot open", file, in.OpenError());
        SAVE_PARAM("");
    } else {
        const std::string header = Header(SECTION);
        bool inBlock = false;
        std::string line;
        while (in.Next(line)) {
            if (SECTION.empty() || line == header)
                inBlock = true;
            else if (IsHeaderLike(line))
                inBlock = false;
            if (!inBlock)
                continue;
            const auto [name, value] = SplitParamLine(line);
            for (auto& p : PARAM_LIST) {
                if (p.NAME == name && (SECTION.empty() || p.SECTION == SECTION)) {
                    p.VALUE = value;
                    p.MODIFIED = true;
                }
            }
        }
    }
    PARAMLISTMODIFIED = false;
}

namespace {

// The new content of the file: the table's sections, or with a section given, the previous content (the file
// named `previous`, if any) with that section's block replaced.
void WriteContent(LineWriter& out, const std::optional<std::string>& previous, const std::string& SECTION) {
    const bool written = !SECTION.empty() && previous && CopyReplacingSection(*previous, out, SECTION);
    if (!written) {
        if (SECTION.empty()) {
            GET_SECTIONS(SECTION_LIST, true);
            for (const auto& section : AllSections())
                WriteSection(out, section);
        } else {
            WriteSection(out, SECTION);
        }
    }
    out.Close();
}

// No separate backup can exist: the new content goes to a fresh file in the same folder, which then replaces
// the file in one step. The previous content is gone only once the new one is complete on the disk.
void SaveInPlace(const std::string& file, const std::string& SECTION) {
    namespace fs = std::filesystem;
    std::string temporary;
    std::optional<LineWriter> out;
    for (int attempt = 0; !out; ++attempt) {
        temporary = file + "." + std::to_string(attempt) + ".new";
        try {
            out.emplace(temporary, LineWriter::Create::New);
        } catch (const EInOutError&) {
            std::error_code ec;
            if (attempt == 99 || !fs::exists(fs::symlink_status(PathFromUtf8(temporary), ec)))
                throw;
        }
    }
    try {
        WriteContent(*out, file, SECTION);
        std::error_code ec;
        const auto perms = fs::status(PathFromUtf8(file), ec).permissions();
        if (!ec)
            fs::permissions(PathFromUtf8(temporary), perms, ec);
        if (const auto error = RenameReplacing(temporary, file))
            throw EInOutError("cannot rename", temporary, error, " to \"" + file + "\"");
    } catch (...) {
        out.reset();
        std::error_code ignored;
        fs::remove(PathFromUtf8(temporary), ignored);
        throw;
    }
}

} // namespace

void SAVE_PARAM(const std::string& SECTION) {
    namespace fs = std::filesystem;
    const std::string file = CONFIGPATH + CONFIGFILE;
    const std::string backup = BackupPath(file);
    const fs::path filePath = PathFromUtf8(file);
    const fs::path backupPath = PathFromUtf8(backup);

    if (SameName(file, backup)) {
        SaveInPlace(file, SECTION);
        PARAMLISTMODIFIED = false;
        return;
    }
    // Only a file that is there may push out the backup. With none (deleted, or a new location), whatever
    // bears the backup's name may be the user's only copy or an unrelated file: it stays, and lends nothing
    // to the new content. Some run times fail the rename of a missing file with a general input/output error
    // rather than "no such file", so the file is looked for first.
    std::error_code ec;
    bool previousKept = false;
    if (fs::exists(fs::symlink_status(filePath, ec))) {
        if (!fs::is_directory(fs::symlink_status(backupPath, ec)))
            fs::remove(backupPath, ec);
        // The previous file must reach the backup name before the new one is created: when it cannot be
        // moved, it stays untouched and the save fails rather than overwrite it.
        fs::rename(filePath, backupPath, ec);
        if (ec && ec != std::errc::no_such_file_or_directory)
            throw EInOutError("cannot rename", file, ec, " to \"" + backup + "\"");
        previousKept = !ec;
    }

    LineWriter out(file);
    WriteContent(out, previousKept ? std::optional<std::string>(backup) : std::nullopt, SECTION);
    PARAMLISTMODIFIED = false;
}

} // namespace params
