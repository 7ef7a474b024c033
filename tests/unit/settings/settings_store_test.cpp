/*
 * Checks what loading and writing AppSettings does with the Settings section and with the files
 * around the program. Most tests prepare the ini file or env, call Load and compare the fields,
 * the stored keys or the files left on disk. The order matters because the load itself settles
 * where the files belong, may move or copy them there, and reads the values after that.
 * iniWasMissing is not a member of the loaded object but shared, so it is checked right after the
 * load it belongs to.
 */
#include <functional>

#include "SettingsFixture.h"

namespace {

using Settings = SettingsFixture;

// One line of the ini file and the field it should set. The pointer to member lets a single loop
// check many different fields.
struct IntCase {
    const char *line;
    int AppSettings::*member;
    int expected;
};

} // namespace

TEST_F(Settings, NoFileGivesTheValuesOfEmptyKeys)
{
    const auto s = Load();
    EXPECT_TRUE(iniWasMissing);
    // Most values are 0 or empty without a file, but localDTMF, dialpadCallControl and the two
    // volumes are not, so a plain zeroed object would not do.
    EXPECT_EQ(s->accountId, 0);
    EXPECT_EQ(s->localDTMF, 1);
    EXPECT_EQ(s->volumeOutput, 100);
    EXPECT_EQ(s->volumeInput, 100);
    EXPECT_EQ(s->autoAnswer, 0);
    EXPECT_EQ(s->dialpadCallControl, 1);
    EXPECT_EQ(s->forceLocalAccount, 0);
    EXPECT_EQ(s->enableCommand32786, 0);
    EXPECT_EQ(s->mainW, 0);
    EXPECT_TRUE(s->audioCodecs.empty());
    EXPECT_TRUE(s->currentAccount.username.empty());
    EXPECT_EQ(s->passwordKey, u"Xw7Rk3Tq");
    EXPECT_EQ(s->exePath, root.Path16("bin/parlevox"));
    // dataFolder ends with a slash, although the program folder in env is given without one.
    EXPECT_EQ(s->dataFolder, root.Path16("bin") + u"/");
    EXPECT_EQ(s->iniFilePath, root.Path16("bin/parlevox.ini"));
    EXPECT_EQ(s->logFilePath, root.Path16("bin/parlevox.log"));
    EXPECT_FALSE(Exists(Ini())); // reading writes nothing
}

TEST_F(Settings, EachKeyIsConvertedByItsRule)
{
    // The rules differ by key. localDTMF is on unless the text is "0", while VAD, EC and
    // randomAnswerBox need exactly "1", so "true", "2" and "01" give 0. autoAnswer takes 1 or 2
    // and turns 3 into 0. An empty volume gives 100, but "abc" gives 0, and 150 is not cut down.
    // Numbers may have a space before them and text after them, so " -40px" gives -40.
    const IntCase cases[] = {
        {"localDTMF=yes", &AppSettings::localDTMF, 1},
        {"localDTMF=0", &AppSettings::localDTMF, 0},
        {"localDTMF=", &AppSettings::localDTMF, 1},
        {"VAD=true", &AppSettings::VAD, 0},
        {"VAD=1", &AppSettings::VAD, 1},
        {"EC=2", &AppSettings::EC, 0},
        {"forceCodec=1", &AppSettings::forceCodec, 1},
        {"silent=1", &AppSettings::silent, 1},
        {"randomAnswerBox=01", &AppSettings::randomAnswerBox, 0},
        {"volumeOutput=", &AppSettings::volumeOutput, 100},
        {"volumeOutput=0", &AppSettings::volumeOutput, 0},
        {"volumeInput=abc", &AppSettings::volumeInput, 0},
        {"volumeInput=150", &AppSettings::volumeInput, 150},
        {"autoAnswer=1", &AppSettings::autoAnswer, 1},
        {"autoAnswer=2", &AppSettings::autoAnswer, 2},
        {"autoAnswer=3", &AppSettings::autoAnswer, 0},
        {"sourcePort=5062", &AppSettings::sourcePort, 5062},
        {"mainX= -40px", &AppSettings::mainX, -40},
        {"callsWidth4=120", &AppSettings::callsWidth4, 120},
        {"autoHangUpTime=90", &AppSettings::autoHangUpTime, 90},
        {"alwaysOnTop=1", &AppSettings::alwaysOnTop, 1},
    };
    for (const auto &c : cases) {
        WriteIni(std::string("[Settings]\n") + c.line + "\n");
        // get() is needed because unique_ptr has no ->* operator. The temporary object lives until
        // the end of the statement, so the field can still be read.
        EXPECT_EQ(Load().get()->*c.member, c.expected) << c.line;
    }

    // Section and key names are written in another letter case on purpose and must still be found.
    // Quotes around a value protect its outer spaces and are not part of it.
    WriteIni("[settings]\nUSERAGENT=Desk/2\ndenyIncoming=rdomain\naudioCodecs=opus/16000/1 PCMA/8000/1\n"
             "audioRingDevice=\"  Speaker \"\ncmdCallEnd=/usr/bin/logger end\npasswordKey=\n");
    const auto s = Load();
    EXPECT_FALSE(iniWasMissing);
    EXPECT_EQ(s->userAgent, u"Desk/2");
    EXPECT_EQ(s->denyIncoming, u"rdomain");
    EXPECT_EQ(s->audioCodecs, u"opus/16000/1 PCMA/8000/1");
    EXPECT_EQ(s->audioRingDevice, u"  Speaker ");
    EXPECT_EQ(s->cmdCallEnd, u"/usr/bin/logger end");
    EXPECT_EQ(s->passwordKey, u"Xw7Rk3Tq"); // empty gives the default
}

TEST_F(Settings, WriteProducesTheKeysInOrderAndNeverTheReadOnlyOnes)
{
    // The file starts with three keys that are read but not written, and with an autoAnswer
    // outside the accepted range.
    WriteIni("[Settings]\nuserAgent=UA\nsourcePort=5070\npasswordKey=k\nautoAnswer=3\n");
    auto s = Load();
    s->accountId = 1;
    s->WriteSettings();
    // Keys already in the file keep their places, so its four come first in their old order and
    // the rest follow. userAgent, sourcePort and passwordKey are listed just because the file had
    // them; other read-only settings, such as forceLocalAccount, do not appear.
    const std::vector<std::u16string> expected = {
        u"userAgent",   u"sourcePort",  u"passwordKey", u"autoAnswer",   u"accountId",
        u"randomAnswerBox", u"denyIncoming", u"silent", u"localDTMF", u"ringingSound",
        u"audioInputDevice", u"audioOutputDevice", u"audioRingDevice", u"audioCodecs", u"VAD",
        u"EC", u"forceCodec", u"mainX", u"mainY", u"mainW", u"mainH", u"messagesX", u"messagesY",
        u"messagesW", u"messagesH", u"callsWidth0", u"callsWidth1", u"callsWidth2", u"callsWidth3",
        u"callsWidth4", u"volumeOutput", u"volumeInput", u"activeTab", u"alwaysOnTop",
        u"autoHangUpTime", u"cmdCallStart", u"cmdCallEnd", u"cmdIncomingCall", u"cmdCallAnswer",
    };
    EXPECT_EQ(Keys(u"Settings"), expected);
    // The 3 became 0 while loading, and that 0 is what gets written back.
    EXPECT_EQ(Value(u"Settings", u"autoAnswer"), u"0");
    EXPECT_EQ(Value(u"Settings", u"userAgent"), u"UA");
    EXPECT_EQ(Value(u"Settings", u"passwordKey"), u"k");
    // This key was not in the file: the default used while loading is now stored as an explicit
    // value.
    EXPECT_EQ(Value(u"Settings", u"localDTMF"), u"1");
    EXPECT_EQ(Value(u"Settings", u"volumeOutput"), u"100");
}

TEST_F(Settings, ValuesSurviveWriteAndRead)
{
    auto s = Load();
    s->autoAnswer = 2;
    // Outer spaces and quotes of its own are what a value could lose in an ini file, so the device
    // names contain both.
    s->audioInputDevice = u"USB Mic ";
    s->audioOutputDevice = u" Headset \"A\"";
    s->cmdIncomingCall = u"notify-send \u00e9";
    s->mainX = -12;
    // Differs from the default of 1, as the volumes below differ from 100; a value lost on the way
    // would otherwise look correct.
    s->localDTMF = 0;
    s->volumeOutput = 80;
    s->volumeInput = 30;
    s->WriteSettings();
    EXPECT_EQ(Value(u"Settings", u"autoAnswer"), u"2");
    // A second object reads the file again, so these checks do not depend on what s still holds in
    // memory.
    const auto t = Load();
    EXPECT_EQ(t->autoAnswer, 2);
    EXPECT_EQ(t->audioInputDevice, u"USB Mic ");
    EXPECT_EQ(t->audioOutputDevice, u" Headset \"A\"");
    EXPECT_EQ(t->cmdIncomingCall, u"notify-send \u00e9");
    EXPECT_EQ(t->mainX, -12);
    EXPECT_EQ(t->localDTMF, 0);
    EXPECT_EQ(t->volumeOutput, 80);
    EXPECT_EQ(t->volumeInput, 30);
}

TEST_F(Settings, FileNamesFollowTheProgramName)
{
    // Just the last extension is cut off: "phone.beta.exe" becomes "phone.beta". A dot at the very
    // start does not begin an extension, so ".parlevox" keeps its whole name.
    const struct {
        const char *program;
        const char16_t *ini;
        const char16_t *log;
    } cases[] = {
        {"parlevox", u"parlevox.ini", u"parlevox.log"},
        {"phone.beta.exe", u"phone.beta.ini", u"phone.beta.log"},
        {".parlevox", u".parlevox.ini", u".parlevox.log"},
    };
    for (const auto &c : cases) {
        env.exePath = root.Path16(std::string("bin/") + c.program);
        const auto s = Load();
        EXPECT_EQ(s->iniFilePath, root.Path16("bin/") + c.ini) << c.program;
        EXPECT_EQ(s->logFilePath, root.Path16("bin/") + c.log) << c.program;
    }
}

TEST_F(Settings, PortableStartMovesFilesFromTheCurrentDirectory)
{
    // installFolder is left unset, which makes this a portable start, and the current directory
    // now differs from the program's folder.
    env.currentDirectory = root.Path16("work");
    WriteBytes(root.File("work/parlevox.ini"), "[Settings]\nmainX=7\n");
    WriteBytes(root.File("work/Contacts.xml"), "<contacts/>");
    WriteBytes(root.File("work/parlevox.log"), "old log");
    const auto s = Load();
    EXPECT_EQ(s->mainX, 7);
    EXPECT_FALSE(iniWasMissing);
    // The files are moved, not copied: they have to be gone from the current directory after the
    // load.
    EXPECT_FALSE(Exists(root.File("work/parlevox.ini")));
    EXPECT_FALSE(Exists(root.File("work/Contacts.xml")));
    EXPECT_FALSE(Exists(root.File("work/parlevox.log")));
    EXPECT_EQ(ReadBytes(root.File("bin/Contacts.xml")), "<contacts/>");
}

TEST_F(Settings, PortableStartKeepsTheFileBesideTheProgram)
{
    env.currentDirectory = root.Path16("work");
    // Each of the three files has its own mainX, so the value that is read tells which file was
    // used: 1 beside the program, 7 in the current directory, 9 in the user folder.
    WriteIni("[Settings]\nmainX=1\n");
    WriteBytes(root.File("work/parlevox.ini"), "[Settings]\nmainX=7\n");
    WriteBytes(root.File("config/Parlevox/parlevox.ini"), "[Settings]\nmainX=9\n");
    EXPECT_EQ(Load()->mainX, 1);
    // With a file beside the program nothing is taken from elsewhere, and the other two stay in
    // place.
    EXPECT_TRUE(Exists(root.File("work/parlevox.ini")));
    EXPECT_TRUE(Exists(root.File("config/Parlevox/parlevox.ini")));
}

TEST_F(Settings, PortableStartCopiesFromTheUserFolder)
{
    WriteBytes(root.File("config/Parlevox/parlevox.ini"), "[Settings]\nmainY=9\n");
    WriteBytes(root.File("config/Parlevox/Contacts.xml"), "<c/>");
    EXPECT_EQ(Load()->mainY, 9);
    // From the user folder the file is copied, so the source remains, unlike files found in the
    // current directory.
    EXPECT_TRUE(Exists(root.File("config/Parlevox/parlevox.ini")));
    EXPECT_EQ(Value(u"Settings", u"mainY"), u"9");
    EXPECT_EQ(ReadBytes(root.File("bin/Contacts.xml")), "<c/>");
}

TEST_F(Settings, InstalledStartUsesTheUserFolders)
{
    // Turns the ASCII letters of the path into capitals, which lie 32 below the small ones. The
    // result differs from the program's folder in letter case alone.
    std::u16string upper = root.Path16("bin");
    for (auto &c : upper)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - 32);
    env.installFolder = upper; // the letter case does not matter
    WriteIni("[Settings]\nmainX=5\n");
    const auto s = Load();
    // The fixture created just bin, so both user folders must have been made by the load.
    EXPECT_TRUE(std::filesystem::is_directory(root.File("config/Parlevox")));
    EXPECT_TRUE(std::filesystem::is_directory(root.File("state/Parlevox")));
    EXPECT_EQ(s->dataFolder, root.Path16("config/Parlevox/"));
    EXPECT_EQ(s->iniFilePath, root.Path16("config/Parlevox/parlevox.ini"));
    EXPECT_EQ(s->logFilePath, root.Path16("state/Parlevox/parlevox.log"));
    EXPECT_EQ(s->mainX, 0); // the file beside the program is not used
    EXPECT_TRUE(iniWasMissing);

    // The folder is compared as text: the slash at the end already makes it differ from the
    // program's folder, and the start counts as portable.
    env.installFolder = root.Path16("bin/"); // not the same text: portable
    EXPECT_EQ(Load()->iniFilePath, root.Path16("bin/parlevox.ini"));
}

TEST_F(Settings, InstallFoundOnDiskLeavesTheCurrentDirectoryAlone)
{
    // An install (its marker in the prefix's data folder) started from
    // another folder that holds files of a portable copy's names.
    WriteBytes(root.File("share/parlevox/installed"), "");
    // Has to come after the marker is written, because the install folder is found by looking for
    // that file on disk.
    env.installFolder = platform::InstallFolderOf(env.exePath);
    env.currentDirectory = root.Path16("work");
    WriteBytes(root.File("work/parlevox.ini"), "[Settings]\nmainX=7\n");
    WriteBytes(root.File("work/Contacts.xml"), "<contacts/>");
    WriteBytes(root.File("work/parlevox.log"), "old log");
    const auto s = Load();
    EXPECT_EQ(s->iniFilePath, root.Path16("config/Parlevox/parlevox.ini"));
    EXPECT_EQ(s->mainX, 0);
    EXPECT_EQ(ReadBytes(root.File("work/parlevox.ini")), "[Settings]\nmainX=7\n");
    EXPECT_EQ(ReadBytes(root.File("work/Contacts.xml")), "<contacts/>");
    EXPECT_EQ(ReadBytes(root.File("work/parlevox.log")), "old log");
    // Nothing may arrive beside the program either; an installed start takes no files from the
    // current directory.
    EXPECT_FALSE(Exists(root.File("bin/parlevox.ini")));
    EXPECT_FALSE(Exists(root.File("bin/Contacts.xml")));
}

TEST_F(Settings, ActiveAccountRule)
{
    // With accountId=0 and a usable Account1, account 1 becomes the active one.
    WriteIni("[Settings]\naccountId=0\n[Account1]\ndomain=example.com\n");
    auto s = Load();
    EXPECT_EQ(s->accountId, 1);
    EXPECT_EQ(s->currentAccount.domain, u"example.com");

    WriteIni("[Settings]\naccountId=-2\n[Account1]\ndomain=example.com\n");
    s = Load();
    // A negative number is kept as it is and no account is read for it: the domain stays empty
    // instead of taking the default host.
    EXPECT_EQ(s->accountId, -2);
    EXPECT_TRUE(s->currentAccount.domain.empty());

    WriteIni("[Settings]\naccountId=5\n[Account1]\ndomain=example.com\n");
    s = Load();
    // Account 5 does not exist, so the number falls back to 0 and not to account 1, although that
    // one is there. The current account then holds the default values.
    EXPECT_EQ(s->accountId, 0);
    EXPECT_EQ(s->currentAccount.server, kDefaultServerHost);
    EXPECT_EQ(s->currentAccount.transport, u"udp");

    // The section exists, but without a domain it counts like a missing account and also gives 0.
    WriteIni("[Settings]\naccountId=2\n[Account2]\nlabel=x\ndomain=\n");
    EXPECT_EQ(Load()->accountId, 0);

    WriteIni("[Settings]\naccountId=2\n[Account2]\ndomain=b.example\n");
    s = Load();
    EXPECT_EQ(s->accountId, 2);
    EXPECT_EQ(s->currentAccount.domain, u"b.example");
}
