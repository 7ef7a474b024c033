// Drives the program's stack control without a window, for the registration
// tests against real registrars.
//
//   registration_harness write DIR key=value...   writes DIR/parlevox.ini with
//       account 1 active (keys of the account section; the password is stored
//       enciphered as the program stores it; sourcePort=N for the settings)
//   registration_harness run DIR SECONDS           starts the stack from
//       DIR/parlevox.ini, registers the active account, prints
//       "registration CODE" once a response came (or "registration timeout"),
//       then waits for a line or the end of standard input (at most 60 s),
//       checks that the stack still runs, stops it and prints "stopped".
#include <pjsua-lib/pjsua.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include <poll.h>
#include <unistd.h>

#include "app/settings/AppSettings.h"
#include "app/settings/StackSettings.h"
#include "app/stack/SipStack.h"
#include "app/calls/StackCallbacks.h"
#include "app/stack/AccountGlobals.h"
#include "tests/support/TempSettings.h"

namespace {

std::u16string Wide(const std::string &s)
{
    std::u16string out;
    for (unsigned char c : s)
        out += static_cast<char16_t>(c);
    return out;
}

int Write(const std::string &folder, int argc, char **argv)
{
    AppSettings settings(PortableEnvironment(folder));
    AccountRecord account;
    account.transport = u"udp";
    account.rememberDetails = 1;
    int sourcePort = 0;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto eq = arg.find('=');
        if (eq == std::string::npos)
            return 2;
        const std::string key = arg.substr(0, eq);
        const std::u16string value = Wide(arg.substr(eq + 1));
        if (key == "server") account.server = value;
        else if (key == "proxy") account.proxy = value;
        else if (key == "domain") account.domain = value;
        else if (key == "username") account.username = value;
        else if (key == "password") account.password = value;
        else if (key == "authID") account.authID = value;
        else if (key == "displayName") account.displayName = value;
        else if (key == "transport") account.transport = value;
        else if (key == "label") account.label = value;
        else if (key == "sourcePort") sourcePort = std::stoi(arg.substr(eq + 1));
        else return 2;
    }
    settings.accountId = 1;
    settings.WriteSettings();
    settings.WriteAccount(1, account);
    if (sourcePort != 0) {
        // "sourcePort" is never written by the program: it is set by editing the file.
        FILE *ini = std::fopen((folder + "/parlevox.ini").c_str(), "r");
        std::string text;
        char buffer[4096];
        std::size_t n;
        while (ini && (n = std::fread(buffer, 1, sizeof buffer, ini)) > 0)
            text.append(buffer, n);
        if (ini)
            std::fclose(ini);
        const auto at = text.find("[Settings]");
        if (at == std::string::npos)
            return 1;
        text.insert(text.find('\n', at) + 1, "sourcePort=" + std::to_string(sourcePort) + "\n");
        ini = std::fopen((folder + "/parlevox.ini").c_str(), "w");
        std::fwrite(text.data(), 1, text.size(), ini);
        std::fclose(ini);
    }
    return 0;
}

void WaitForStopRequest()
{
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, 60000) > 0) {
        char c;
        while (read(STDIN_FILENO, &c, 1) == 1 && c != '\n') {
        }
    }
}

int Run(const std::string &folder, int seconds)
{
    AppSettings settings(PortableEnvironment(folder));
    PublishStackSettings(StackSettingsFrom(settings));
    SipStackState state;
    pjsua_callback callbacks;
    InstallStackCallbacks(callbacks);
    if (!StartSipStack(state, settings, callbacks)) {
        std::cout << "start failed" << std::endl;
        return 2;
    }
    const RegisterResult result = RegisterAccount(state, settings);
    if (result.outcome != RegisterResult::Outcome::Added) {
        std::cout << "register outcome " << static_cast<int>(result.outcome) << std::endl;
        StopSipStack(state);
        return 3;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    RegistrationOutcome outcome;
    while ((outcome = LastRegistrationOutcome()).responses == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (outcome.responses == 0)
        std::cout << "registration timeout" << std::endl;
    else
        std::cout << "registration " << outcome.code << std::endl;

    WaitForStopRequest();
    const bool running = sipStackRunning && pjsua_acc_is_valid(registeredAccountId);
    StopSipStack(state);
    appSettings = nullptr;
    std::cout << (running ? "stopped" : "not running") << std::endl;
    return running ? 0 : 4;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "write") == 0)
        return Write(argv[2], argc - 3, argv + 3);
    if (argc == 4 && std::strcmp(argv[1], "run") == 0)
        return Run(argv[2], std::stoi(argv[3]));
    std::cerr << "usage: registration_harness write DIR key=value... | run DIR SECONDS\n";
    return 2;
}
