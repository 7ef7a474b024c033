// The account sections "Account%d" of the settings file, and the move of the
// single account of the older layout out of the section "Settings".

#include "app/settings/AppSettings.h"

#include "app/settings/PasswordText.h"
#include "app/text/HasIniSection.h"
#include "platform/IniFile.h"
#include "platform/NumberText.h"
#include "platform/Profile.h"

namespace {

constexpr char16_t kLegacySection[] = u"Settings";

std::u16string SectionName(int accountNumber)
{
    if (accountNumber == -1)
        return kLegacySection;
    return u"Account" + platform::TextFromDecimal(accountNumber);
}

// The keys of the older layout, in the order they are removed.
constexpr const char16_t *kLegacyKeys[] = {
    u"server", u"proxy", u"SRTP", u"transport", u"publicAddr", u"publish", u"STUN", u"ICE",
    u"allowRewrite", u"domain", u"authID", u"username", u"passwordSize", u"password", u"id",
    u"displayName",
};

} // namespace

bool AppSettings::ReadAccount(int accountNumber, AccountRecord &record)
{
    // One reading of the file for all the keys below.
    const platform::ProfileReadBatch batch(iniFilePath);
    const std::u16string section = SectionName(accountNumber);
    auto text = [&](const char16_t *key, const char16_t *defaultValue) {
        return platform::ReadProfileString(iniFilePath, section, key, defaultValue);
    };
    auto flag = [&](const char16_t *key) { return text(key, u"0") == u"1" ? 1 : 0; };

    record.label = text(u"label", u"");
    record.server = text(u"server", kDefaultServerHost);
    record.proxy = text(u"proxy", kDefaultProxyHost);
    record.domain = text(u"domain", kDefaultServerHost);

    const std::u16string username = text(u"username", u"");
    // Read whole: a cut cipher text would be taken for a clear-text password.
    std::u16string password = platform::ReadProfileStringWhole(iniFilePath, section, u"password");
    if (!password.empty())
        password = ReadStoredPassword(iniFilePath, section, password, passwordKey);
    record.rememberDetails = (username.empty() || !password.empty()) ? 1 : 0;
    record.username = username;
    record.password = password;

    record.authID = text(u"authID", u"");
    record.displayName = text(u"displayName", u"");
    record.SRTP = text(u"SRTP", u"");
    record.transport = text(u"transport", u"udp");
    record.publicAddr.clear();
    record.publish = flag(u"publish");
    record.STUN = text(u"STUN", u"");
    record.ICE = flag(u"ICE");
    record.allowRewrite = flag(u"allowRewrite");

    const bool exists = HasIniSection(section, iniFilePath);
    if (accountNumber == -1) {
        platform::IniFile ini;
        if (ini.Load(iniFilePath)) {
            for (const char16_t *key : kLegacyKeys)
                ini.DeleteKey(kLegacySection, key);
            ini.Save(iniFilePath);
        }
        if (exists && !record.domain.empty()) {
            // A file that already has account 1 keeps it: the older keys are
            // stale then, and account 1 is the active one.
            if (HasIniSection(SectionName(1), iniFilePath))
                return ReadAccount(1, record);
            WriteAccount(1, record);
        }
    }
    return exists && !record.domain.empty();
}

void AppSettings::WriteAccount(int accountNumber, const AccountRecord &record)
{
    const std::u16string section = SectionName(accountNumber);
    platform::IniFile ini;
    ini.Load(iniFilePath);
    auto put = [&](const char16_t *key, const std::u16string &value) { ini.Set(section, key, value); };
    auto flag = [&](const char16_t *key, int value) { put(key, value ? u"1" : u"0"); };

    put(u"label", record.label);
    put(u"server", record.server);
    put(u"proxy", record.proxy);
    put(u"domain", record.domain);
    if (!record.rememberDetails) {
        put(u"username", u"");
        put(u"password", u"");
    } else {
        put(u"username", record.username);
        put(u"password", StoredPasswordText(record.password, passwordKey));
    }
    put(u"authID", record.authID);
    put(u"displayName", record.displayName);
    put(u"transport", record.transport);
    put(u"STUN", record.STUN);
    put(u"SRTP", record.SRTP);
    flag(u"publish", record.publish);
    flag(u"ICE", record.ICE);
    flag(u"allowRewrite", record.allowRewrite);
    ini.Save(iniFilePath);
}

void AppSettings::RemoveAccountSection(int accountNumber)
{
    platform::WritePrivateProfileStruct(SectionName(accountNumber).c_str(), nullptr, nullptr, 0, iniFilePath);
}
