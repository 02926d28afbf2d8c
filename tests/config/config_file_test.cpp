/*
 * Checks how the parameter table is loaded from and saved to an INI file, byte for byte, including
 * the backup made on a save and the errors raised when the disk refuses. The table and the file's
 * location are global variables, so the fixture resets them before each test and points them at a
 * temporary folder. A test first fills the table with PARAM_ADD, usually puts a file in place,
 * then calls LOAD_PARAM or SAVE_PARAM and compares the files and the table with what it expects.
 * Many tests run rows of cases in one loop and have to restore files or entries between rows.
 */
#include "params.h"
#include "temp_env.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace params;
using testsupport::readFile;
using testsupport::writeFile;
namespace fs = std::filesystem;

// A configuration file zenitrak.ini in a fresh folder, and an empty table.
class ConfigFile : public testing::Test {
protected:
    void SetUp() override {
        // The slash at the end is needed: File() and Backup() simply append a name to this folder.
        CONFIGPATH = (env_.dir() / "cfg").string() + "/";
        CONFIGFILE = DEFAULT_INI;
        fs::create_directory(CONFIGPATH);
        // The table outlives a test, so entries of an earlier one would otherwise be saved into
        // this one's file. The length is a variable of its own and has to be reset together with
        // the list.
        PARAM_LIST.clear();
        PARAM_LEN = 0;
    }
    std::string File() const { return CONFIGPATH + CONFIGFILE; }
    // This is the backup's name for the default file name only. Tests that change CONFIGFILE work
    // out their own.
    std::string Backup() const { return CONFIGPATH + "zenitrak.old"; }

    testsupport::TempEnv env_;
};

TEST_F(ConfigFile, MissingFileIsWrittenFromTheDefaults) {
    PARAM_ADD("USB_Vendor_ID", "$04D8", "params", "", "");
    // The first argument does not choose the file: CONFIGPATH and CONFIGFILE do, and nothing named
    // ignored.ini may appear.
    LOAD_PARAM("ignored.ini", "");
    EXPECT_EQ(readFile(File()), "[params]\r\nUSB_Vendor_ID = $04D8\r\n");
    EXPECT_FALSE(fs::exists(Backup()));
    EXPECT_FALSE(fs::exists("ignored.ini"));
    EXPECT_EQ(GET_PARAM("USB_Vendor_ID"), "$04D8");
    EXPECT_FALSE(PARAMLISTMODIFIED);
}

// With no file there is nothing to back up: whatever bears the backup's name (the user's only copy after the
// file was deleted, or an unrelated file) stays as it is and lends nothing to the new file.
TEST_F(ConfigFile, MissingFileLeavesAnExistingBackupAlone) {
    // The backup has another value for A and a section the table lacks, so anything taken from it
    // would show in the new file or in GET_PARAM.
    const std::string backup = "[params]\r\nA = from the backup\r\n[other]\r\nB = 7\r\n";
    struct MissingFileCase {
        const char* what;
        void (*run)();
        std::string written;
    };
    const MissingFileCase cases[] = {
        {"load", [] { LOAD_PARAM("", ""); }, "[params]\r\nA = 1\r\n"},
        {"whole save", [] { SAVE_PARAM(""); }, "[params]\r\nA = 1\r\n"},
        {"section save", [] { SAVE_PARAM("params"); }, "[params]\r\nA = 1\r\n"},
    };
    PARAM_ADD("A", "1", "params", "", "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous row has just written the file, so it must go again for this row to start
        // without one.
        fs::remove(File());
        writeFile(Backup(), backup);
        c.run();
        EXPECT_EQ(readFile(File()), c.written);
        EXPECT_EQ(readFile(Backup()), backup);
        EXPECT_EQ(GET_PARAM("A"), "1");
    }
}

TEST_F(ConfigFile, LineForms) {
    // Two blanks and 198 letters make 200 characters. The expected 126 letters are what remains of
    // the first 128 characters after the equals sign once the two blanks are trimmed.
    const std::string longValue = "  " + std::string(198, 'v');
    struct LineCase {
        std::string line;
        std::string expected;
    };
    // A line is split at its first equals sign, so "b = c" is a value, and blanks and control
    // characters are trimmed from both parts. Nothing after the sign sets an empty value, whereas
    // a line without the sign leaves the default. Names in the file must match in case and in
    // full, and bytes beyond ASCII pass unchanged.
    const LineCase cases[] = {
        {"USB_Vendor_ID = $1234", "$1234"},
        {"USB_Vendor_ID=$04D8", "$04D8"},
        {"USB_Vendor_ID   =   $04D8", "$04D8"},
        {" \tUSB_Vendor_ID\t= x \t\x01", "x"},
        {"USB_Vendor_ID = b = c", "b = c"},
        {"USB_Vendor_ID==", "="},
        {"USB_Vendor_ID =", ""},
        {"USB_Vendor_ID =" + longValue, std::string(126, 'v')},
        {"USB_Vendor_ID = Z\xC3\xBCrich \xC3\xA4", "Z\xC3\xBCrich \xC3\xA4"},
        {"usb_vendor_id = 5", "default"},
        {"USB_Vendor_ID", "default"},
        {"USB_Vendor_ID2 = 5", "default"},
        {"", "default"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("line \"" + c.line + "\"");
        // Adding a name that is already in the table resets that entry instead of appending
        // another, which is why entry 0 can be read in every round.
        PARAM_ADD("USB_Vendor_ID", "default", "params", "", "");
        writeFile(File(), "[params]\r\n" + c.line + "\r\n");
        LOAD_PARAM("", "");
        EXPECT_EQ(PARAM_LIST[0].VALUE, c.expected);
        EXPECT_EQ(readFile(File()), "[params]\r\n" + c.line + "\r\n")
            << "loading never writes an existing file";
    }
    // Looking a name up ignores case, unlike the matching of names in the file above.
    EXPECT_EQ(GET_PARAM("usb_vendor_id"), "default");
}

TEST_F(ConfigFile, LoadBySection) {
    // Line feed, carriage return and the pair of them all end a line, here mixed in one file. X
    // and Y occur more than once, so the results show which blocks were read.
    writeFile(File(), "[a]\nX = 1\n[b]\rX = 2\rY = 3\r[c]\r\nY = 4\r\n[a]\r\nZ = 5\r\n[b] \r\nY = 6\r\n");
    struct SectionCase {
        std::string section;
        std::string x, y, z;
    };
    // For section b, X = 2 is passed over because X belongs to a, Y = 3 is taken, and Y = 6 is
    // not, as it stands under the header with the trailing blank. Without a section, Y goes
    // through 3 and 4 and ends at 6.
    const SectionCase cases[] = {
        {"", "2", "6", "5"},     // every line counts, whichever section it is in; the last one wins
        {"a", "1", "-", "5"},    // only the [a] blocks, only entries of section a
        {"b", "-", "3", "-"},    // "[b] " is another header, not [b]
        {"c", "-", "-", "-"},    // Y belongs to b
        {"none", "-", "-", "-"}, // no block at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("section \"" + c.section + "\"");
        PARAM_ADD("X", "-", "a", "", "");
        PARAM_ADD("Y", "-", "b", "", "");
        PARAM_ADD("Z", "-", "a", "", "");
        // Cleared so that the check below sees only what this load did. Loading marks an entry
        // that got a value from the file, but not the table as a whole.
        PARAM_LIST[0].MODIFIED = false;
        LOAD_PARAM("", c.section);
        EXPECT_EQ(GET_PARAM("X"), c.x);
        EXPECT_EQ(GET_PARAM("Y"), c.y);
        EXPECT_EQ(GET_PARAM("Z"), c.z);
        EXPECT_EQ(PARAM_LIST[0].MODIFIED, c.x != "-");
        EXPECT_FALSE(PARAMLISTMODIFIED);
    }
    EXPECT_EQ(PARAM_LEN, 3) << "loading never adds entries";
}

TEST_F(ConfigFile, WholeTableSaveKeepsThePreviousFileAsBackup) {
    // None of these lines survives a whole save, which writes the table alone. The lone line feed
    // at the end shows that the backup keeps the old bytes as they were.
    const std::string previous = "; comment\r\n[params]\r\nUnknown = 1\n";
    writeFile(File(), previous);
    writeFile(Backup(), "older");
    // P1 and P2 are added apart but end up in one block, and sections follow the order of their
    // first entry. Loose has no section and is not written; a name starting with a hyphen does not
    // keep a section out of the file.
    PARAM_ADD("P1", "1", "params", "", "");
    PARAM_ADD("H", "h", "-hidden", "", "");
    PARAM_ADD("Loose", "l", "", "", "");
    PARAM_ADD("P2", "$04D8", "params", "", "");
    SAVE_PARAM("");
    EXPECT_EQ(readFile(File()), "[params]\r\nP1 = 1\r\nP2 = $04D8\r\n[-hidden]\r\nH = h\r\n");
    EXPECT_EQ(readFile(Backup()), previous);
    EXPECT_EQ(SECTION_LIST, (SECTION_LIST_T{"params", "-hidden"}));
    EXPECT_FALSE(PARAMLISTMODIFIED);
}

TEST_F(ConfigFile, WholeTableSaveWritesEverySection) {
    std::string expected;
    for (int i = 0; i < 13; ++i) {
        const std::string n = std::to_string(i);
        PARAM_ADD("p" + n, n, "s" + n, "", "");
        expected += "[s" + n + "]\r\np" + n + " = " + n + "\r\n";
    }
    SAVE_PARAM("");
    EXPECT_EQ(readFile(File()), expected);
}

TEST_F(ConfigFile, SingleSectionSaveReplacesOnlyThatBlock) {
    struct SaveCase {
        std::string before; // empty: no file
        std::string section;
        std::string after;
    };
    // In the second row the first [params] block receives the entries while the later one loses
    // its lines and keeps its header. Lines outside the section stay, but with CR LF ends. A
    // section the file lacks is appended, even as a bare header when the table has no entries for
    // it.
    const SaveCase cases[] = {
        {"[other]\r\nx = 1\r\n[params]\r\ny = 2\r\n; comment\r\n[last]\r\n", "params",
         "[other]\r\nx = 1\r\n[params]\r\nA = 1\r\nB = 2\r\n[last]\r\n"},
        {"top\n[params]\nold\n[z]\nz = 9\n[params]\nold2\n", "params",
         "top\r\n[params]\r\nA = 1\r\nB = 2\r\n[z]\r\nz = 9\r\n[params]\r\n"},
        {"[params]", "params", "[params]\r\nA = 1\r\nB = 2\r\n"},
        {"[other]\r\nx = 1\r\n", "new", "[other]\r\nx = 1\r\n[new]\r\nN = 3\r\n"},
        {"", "new", "[new]\r\nN = 3\r\n"},
        {"[params]\r\n", "missing", "[params]\r\n[missing]\r\n"},
    };
    PARAM_ADD("A", "1", "params", "", "");
    // N stands between A and B so that the entries of params are not neighbours in the table.
    PARAM_ADD("N", "3", "new", "", "");
    PARAM_ADD("B", "2", "params", "", "");
    for (const auto& c : cases) {
        SCOPED_TRACE("before \"" + c.before + "\", section " + c.section);
        fs::remove(File());
        // A backup left by the previous row could otherwise hide that this row made none.
        fs::remove(Backup());
        if (!c.before.empty())
            writeFile(File(), c.before);
        SAVE_PARAM(c.section);
        EXPECT_EQ(readFile(File()), c.after);
        if (!c.before.empty()) {
            EXPECT_EQ(readFile(Backup()), c.before);
        }
    }
}

TEST_F(ConfigFile, BackupLiesBesideTheFileAndEndsAtTheFirstDotOfItsName) {
    struct BackupCase {
        std::string folder; // below the configuration folder
        std::string file;
        std::string backup; // in the same folder
    };
    const BackupCase cases[] = {
        {"", "zenitrak.ini", "zenitrak.old"},
        {"", "test.cfg.ini", "test.old"},
        {"", "noext", ".old"},
        // A dot in a folder name is no dot of the file's name.
        {"v1.2/", "zenitrak.ini", "zenitrak.old"},
        {"my.dir/", "noext", ".old"},
    };
    PARAM_ADD("A", "1", "params", "", "");
    // CONFIGPATH changes in each row, so the folders are built from this copy; otherwise each
    // would lie inside the one before.
    const std::string base = CONFIGPATH;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder + c.file);
        fs::create_directories(base + c.folder);
        CONFIGPATH = base + c.folder;
        CONFIGFILE = c.file;
        writeFile(File(), "previous " + c.file);
        SAVE_PARAM("");
        EXPECT_EQ(readFile(CONFIGPATH + c.backup), "previous " + c.file);
        EXPECT_EQ(readFile(File()), "[params]\r\nA = 1\r\n");
    }
    // Searching the whole path for the first dot would cut "v1.2/zenitrak.ini" to "v1" and put the
    // backup here.
    EXPECT_FALSE(fs::exists(base + "v1.old"));
    EXPECT_FALSE(fs::exists(base + "my.old"));
}

TEST_F(ConfigFile, FileThatIsItsOwnBackupIsReplacedWhole) {
    const std::string previous = "; kept\r\n[params]\r\nA = old\r\n[other]\r\nB = 1\r\n";
    struct SelfCase {
        std::string section;
        std::string before; // empty: no file
        std::string after;
    };
    // In the second row the lines outside [params] have to come from the old file, although its
    // name is also the backup's. The old contents must therefore not be lost before the new file
    // is complete.
    const SelfCase saves[] = {
        {"", previous, "[params]\r\nA = new\r\n"},
        {"params", previous, "; kept\r\n[params]\r\nA = new\r\n[other]\r\nB = 1\r\n"},
        {"params", "", "[params]\r\nA = new\r\n"},
    };
    PARAM_ADD("A", "new", "params", "", "");
    // Cutting at the first dot and adding .old gives each of these names back: "settings.old"
    // becomes "settings" and then "settings.old", and ".old" has nothing before its dot.
    for (const std::string name : {"settings.old", ".old", "x.old"}) {
        CONFIGFILE = name;
        for (const auto& c : saves) {
            SCOPED_TRACE(name + ", section \"" + c.section + "\", before \"" + c.before + "\"");
            fs::remove_all(CONFIGPATH);
            fs::create_directory(CONFIGPATH);
            if (!c.before.empty())
                writeFile(File(), c.before);
            SAVE_PARAM(c.section);
            EXPECT_EQ(readFile(File()), c.after);
            // Nothing else is left in the folder: no copy under another name, no temporary file.
            EXPECT_EQ(std::distance(fs::directory_iterator(CONFIGPATH), fs::directory_iterator()), 1);
        }
    }
}

TEST_F(ConfigFile, FileThatCannotBeBackedUpIsLeftAlone) {
    const std::string previous = "[params]\r\nA = kept\r\n[other]\r\nB = 1\r\n";
    // A folder under the backup's name makes the rename fail, since a file cannot be renamed onto
    // a directory. The entry inside keeps it from being removed as an empty folder.
    fs::create_directories(Backup() + "/inside");
    PARAM_ADD("A", "new", "params", "", "");
    for (const std::string section : {"", "params"}) {
        writeFile(File(), previous);
        try {
            SAVE_PARAM(section);
            ADD_FAILURE() << "the save must fail, section \"" << section << "\"";
        } catch (const EInOutError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "cannot rename \"" + File() + "\" to \"" + Backup() + "\": Is a directory");
        }
        // The backup comes before any change to the file, so a failed one leaves the old contents
        // in place for both kinds of save.
        EXPECT_EQ(readFile(File()), previous);
        EXPECT_TRUE(fs::exists(Backup() + "/inside"));
    }
}

TEST_F(ConfigFile, MissingFolderRaisesOnLoad) {
    // Loading writes a missing file from the defaults but does not create its folder, so the error
    // is about creating the file. The table keeps its value.
    CONFIGPATH += "absent/";
    PARAM_ADD("A", "1", "params", "", "");
    try {
        LOAD_PARAM("", "");
        ADD_FAILURE() << "loading must fail";
    } catch (const EInOutError& e) {
        EXPECT_EQ(std::string(e.what()), "cannot create \"" + File() + "\": No such file or directory");
    }
    EXPECT_EQ(GET_PARAM("A"), "1");
}

TEST_F(ConfigFile, UnreadableFileRaisesOnLoadAndIsNotReplaced) {
    // A directory in the file's place exists but cannot be read as a file, and this holds even for
    // a user whom permission bits do not stop. It must raise an error and not count as missing,
    // which would lead to writing the defaults.
    fs::create_directory(File());
    PARAM_ADD("A", "1", "params", "", "");
    EXPECT_THROW(LOAD_PARAM("", ""), EInOutError);
    EXPECT_TRUE(fs::is_directory(File()));
    EXPECT_FALSE(fs::exists(Backup()));
}

} // namespace
