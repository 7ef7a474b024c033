/*
 * Decides where the program's files live, loads the settings and the active account from the ini
 * file, and writes the settings back. Construction runs ReadSettings, which first calls
 * PlaceFiles, because every later read and write uses the iniFilePath set there. The account
 * sections are read and written by ReadAccount and WriteAccount; here only the active account's
 * number is kept, with 0 for none.
 */
#include "app/settings/AppSettings.h"

#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/NumberText.h"
#include "platform/Profile.h"
#include "platform/Utf.h"

AppSettings *appSettings = nullptr;
bool iniWasMissing = false;

namespace {

constexpr char16_t kSection[] = u"Settings";
constexpr char16_t kContactsFile[] = u"Contacts.xml";
// Key text of the password cipher when the file names none; every stored
// password so far was enciphered with it.
constexpr char16_t kDefaultPasswordKey[] = u"Xw7Rk3Tq";

// The section "Settings" as read at start-up, each value cut like a read
// through the profile buffer. The file is read once for these keys and for
// the active account's, which are read while the reader lives.
class SettingsReader {
public:
    explicit SettingsReader(const std::u16string &iniFile) : file_(iniFile), batch_(iniFile) {}

    std::u16string Text(const char16_t *key) const { return platform::ReadProfileString(file_, kSection, key); }
    int Decimal(const char16_t *key) const { return platform::DecimalFromText(Text(key)); }
    // Only the exact text "1" switches a flag on; a missing key or any other text gives 0.
    int Flag(const char16_t *key) const { return Text(key) == u"1" ? 1 : 0; }

private:
    std::u16string file_;
    platform::ProfileReadBatch batch_;
};

// Holds the file as it was when constructed and changes it in memory until Save. Keys that are not
// set keep their loaded values. An account section written elsewhere during its life would be
// overwritten by the older content, so it should live no longer than one round of writing.
class SettingsWriter {
public:
    explicit SettingsWriter(const std::u16string &iniFile) : file_(iniFile) { ini_.Load(iniFile); }

    void Text(const char16_t *key, const std::u16string &value) { ini_.Set(kSection, key, value); }
    // An empty value is stored as a pair of quotes, not as an empty text.
    void Quoted(const char16_t *key, const std::u16string &value) { Text(key, u"\"" + value + u"\""); }
    void Decimal(const char16_t *key, int value) { Text(key, platform::TextFromDecimal(value)); }
    void Flag(const char16_t *key, int value) { Text(key, value ? u"1" : u"0"); }
    void Save() { ini_.Save(file_); }

private:
    std::u16string file_;
    platform::IniFile ini_;
};

// Compares the texts alone. The executable's folder is cut before its last slash, so the other
// path must come without a trailing slash to match.
bool SameFolder(const std::u16string &a, const std::u16string &b)
{
    return platform::EqualsNoCase(a, b);
}

// An empty folder would become the root "/", so the caller tests for empty first.
std::u16string WithSlash(const std::u16string &folder)
{
    return (!folder.empty() && folder.back() == u'/') ? folder : folder + u"/";
}

} // namespace

AppSettings::AppSettings() : AppSettings(platform::SystemProgramEnvironment()) {}

// Reads the files at once, so the paths in the environment must be complete before this runs.
AppSettings::AppSettings(const platform::ProgramEnvironment &environment) : environment_(environment)
{
    ReadSettings();
}

AppSettings::~AppSettings() = default;

// Sets dataFolder, iniFilePath and logFilePath, and brings files from earlier places along when
// the program does not run from its install folder.
void AppSettings::PlaceFiles()
{
    exePath = environment_.exePath;
    const auto slash = exePath.rfind(u'/');
    const std::u16string exeFolder = slash == std::u16string::npos ? std::u16string() : exePath.substr(0, slash);
    const std::u16string exeName = slash == std::u16string::npos ? exePath : exePath.substr(slash + 1);
    // The name without the part from its last '.' on; a name without one (or
    // with a leading '.' only) is used whole.
    const auto dot = exeName.rfind(u'.');
    // For "/opt/app/phone.bin" the folder is "/opt/app" and the base "phone", which gives
    // "phone.ini" and "phone.log".
    const std::u16string base = (dot == std::u16string::npos || dot == 0) ? exeName : exeName.substr(0, dot);
    const std::u16string iniName = base + u".ini";
    const std::u16string logName = base + u".log";

    const std::u16string &installFolder = environment_.installFolder;
    // Without a known install folder, or when started from elsewhere, the program keeps its data
    // beside the executable; the installed one uses the per-user folders.
    if (installFolder.empty() || !SameFolder(installFolder, exeFolder)) {
        dataFolder = exeFolder + u"/";
        const std::u16string &current = environment_.currentDirectory;
        // (An unknown current directory, such as one removed meanwhile, is skipped.)
        if (!current.empty() && !SameFolder(current, exeFolder)) {
            const std::u16string here = WithSlash(current);
            // The source is deleted only when the copy reports success, so a file that could not
            // be moved stays where it is.
            for (const std::u16string &name : {iniName, std::u16string(kContactsFile)})
                if (platform::CopyFileIfAbsent(here + name, dataFolder + name))
                    platform::DeleteFile(here + name);
            // The log is not carried over, only removed.
            platform::DeleteFile(here + logName);
        }
        // These come second, so files from the current directory win over them. The originals
        // stay. Names are appended directly, so the folder must end in a slash.
        const std::u16string &roaming = environment_.roamingDataFolder;
        for (const std::u16string &name : {iniName, std::u16string(kContactsFile)})
            platform::CopyFileIfAbsent(roaming + name, dataFolder + name);
        logFilePath = dataFolder + logName;
    } else {
        platform::CreateDirectory(environment_.localDataFolder);
        platform::CreateDirectory(environment_.roamingDataFolder);
        logFilePath = environment_.localDataFolder + logName;
        dataFolder = environment_.roamingDataFolder;
    }
    iniFilePath = dataFolder + iniName;
    // Tested after the copying: an ini file brought from another folder counts as present.
    iniWasMissing = !platform::PathExists(iniFilePath);
}

void AppSettings::ReadSettings()
{
    PlaceFiles();
    // Created only now that iniFilePath is set, and alive until the return, so the ReadAccount
    // calls below fall within its batch.
    const SettingsReader in(iniFilePath);

    accountId = 0;
    forceLocalAccount = 0;
    const std::u16string answer = in.Text(u"autoAnswer");
    autoAnswer = answer == u"1" ? 1 : answer == u"2" ? 2 : 0;
    // userAgent, sourcePort and passwordKey are read here but not written by WriteSettings; they
    // change only through the file.
    userAgent = in.Text(u"userAgent");
    denyIncoming = in.Text(u"denyIncoming");
    // On unless the file says "0", the reverse of Flag, so a missing key leaves it on.
    localDTMF = in.Text(u"localDTMF") == u"0" ? 0 : 1;
    ringingSound = in.Text(u"ringingSound");
    audioInputDevice = in.Text(u"audioInputDevice");
    audioOutputDevice = in.Text(u"audioOutputDevice");
    audioRingDevice = in.Text(u"audioRingDevice");
    audioCodecs = in.Text(u"audioCodecs");
    sourcePort = in.Decimal(u"sourcePort");
    VAD = in.Flag(u"VAD");
    EC = in.Flag(u"EC");
    forceCodec = in.Flag(u"forceCodec");
    mainX = in.Decimal(u"mainX");
    mainY = in.Decimal(u"mainY");
    mainW = in.Decimal(u"mainW");
    mainH = in.Decimal(u"mainH");
    messagesX = in.Decimal(u"messagesX");
    messagesY = in.Decimal(u"messagesY");
    messagesW = in.Decimal(u"messagesW");
    messagesH = in.Decimal(u"messagesH");
    callsWidth0 = in.Decimal(u"callsWidth0");
    callsWidth1 = in.Decimal(u"callsWidth1");
    callsWidth2 = in.Decimal(u"callsWidth2");
    callsWidth3 = in.Decimal(u"callsWidth3");
    callsWidth4 = in.Decimal(u"callsWidth4");
    // An empty text means no level was saved and gives 100, while a stored "0" stays 0.
    const std::u16string output = in.Text(u"volumeOutput");
    volumeOutput = output.empty() ? 100 : platform::DecimalFromText(output);
    const std::u16string input = in.Text(u"volumeInput");
    volumeInput = input.empty() ? 100 : platform::DecimalFromText(input);
    activeTab = in.Decimal(u"activeTab");
    alwaysOnTop = in.Decimal(u"alwaysOnTop");
    autoHangUpTime = in.Decimal(u"autoHangUpTime");
    cmdCallStart = in.Text(u"cmdCallStart");
    cmdCallEnd = in.Text(u"cmdCallEnd");
    cmdIncomingCall = in.Text(u"cmdIncomingCall");
    cmdCallAnswer = in.Text(u"cmdCallAnswer");
    enableCommand32786 = 0;
    randomAnswerBox = in.Flag(u"randomAnswerBox");
    startHidden = 0;
    dialpadCallControl = 1;
    silent = in.Flag(u"silent");
    // Must be settled before any ReadAccount call below, which deciphers the stored password with
    // it.
    passwordKey = in.Text(u"passwordKey");
    if (passwordKey.empty())
        passwordKey = kDefaultPasswordKey;

    const std::u16string id = in.Text(u"accountId");
    // No number stored: the file may have the older layout. ReadAccount(-1) moves its account to
    // section "Account1", or keeps one already there. Storing 1 at once spares the next start this
    // step; when nothing is found, accountId stays 0 and the key stays absent.
    if (id.empty()) {
        if (ReadAccount(-1, currentAccount)) {
            accountId = 1;
            platform::WritePrivateProfileString(kSection, u"accountId", u"1", iniFilePath);
        }
        return;
    }
    accountId = platform::DecimalFromText(id);
    // A stored 0 still tries account 1, so an account that exists becomes active; if it cannot be
    // read, the number returns to 0.
    if (accountId == 0) {
        accountId = 1;
        if (!ReadAccount(1, currentAccount))
            accountId = 0;
    } else if (accountId > 0) {
        // A missing section or an empty domain makes the read fail. The file keeps its number
        // until WriteSettings runs.
        if (!ReadAccount(accountId, currentAccount))
            accountId = 0;
    }
}

void AppSettings::WriteSettings()
{
    SettingsWriter out(iniFilePath);
    // After a failed read this stores 0. For example, a stored 5 without its section becomes 0,
    // and the next start then tries account 1.
    out.Decimal(u"accountId", accountId);
    out.Flag(u"randomAnswerBox", randomAnswerBox);
    // Written as one of the three texts ReadSettings tells apart.
    out.Text(u"autoAnswer", autoAnswer == 1 ? u"1" : autoAnswer == 2 ? u"2" : u"0");
    out.Text(u"denyIncoming", denyIncoming);
    out.Flag(u"silent", silent);
    // Off has to be written as "0", since leaving the key out would read as on.
    out.Flag(u"localDTMF", localDTMF);
    out.Text(u"ringingSound", ringingSound);
    out.Quoted(u"audioInputDevice", audioInputDevice);
    out.Quoted(u"audioOutputDevice", audioOutputDevice);
    out.Quoted(u"audioRingDevice", audioRingDevice);
    out.Text(u"audioCodecs", audioCodecs);
    out.Flag(u"VAD", VAD);
    out.Flag(u"EC", EC);
    out.Flag(u"forceCodec", forceCodec);
    out.Decimal(u"mainX", mainX);
    out.Decimal(u"mainY", mainY);
    out.Decimal(u"mainW", mainW);
    out.Decimal(u"mainH", mainH);
    out.Decimal(u"messagesX", messagesX);
    out.Decimal(u"messagesY", messagesY);
    out.Decimal(u"messagesW", messagesW);
    out.Decimal(u"messagesH", messagesH);
    out.Decimal(u"callsWidth0", callsWidth0);
    out.Decimal(u"callsWidth1", callsWidth1);
    out.Decimal(u"callsWidth2", callsWidth2);
    out.Decimal(u"callsWidth3", callsWidth3);
    out.Decimal(u"callsWidth4", callsWidth4);
    out.Decimal(u"volumeOutput", volumeOutput);
    out.Decimal(u"volumeInput", volumeInput);
    out.Decimal(u"activeTab", activeTab);
    out.Decimal(u"alwaysOnTop", alwaysOnTop);
    out.Decimal(u"autoHangUpTime", autoHangUpTime);
    out.Text(u"cmdCallStart", cmdCallStart);
    out.Text(u"cmdCallEnd", cmdCallEnd);
    out.Text(u"cmdIncomingCall", cmdIncomingCall);
    out.Text(u"cmdCallAnswer", cmdCallAnswer);
    // Nothing set above reaches the file before this call.
    out.Save();
}
