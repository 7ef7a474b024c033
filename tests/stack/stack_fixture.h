#pragma once
// A test of the program's stack on this machine: settings in a folder of
// their own with account 1 (alice at 127.0.0.1, no server) active, and no
// sound device at all (the stack runs on its null device).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/calls/StackCallbacks.h"
#include "app/settings/AppSettings.h"
#include "app/settings/StackSettings.h"
#include "app/stack/SipStack.h"
#include "tests/support/TempSettings.h"

class StackFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty ALSA configuration: the stack sees no sound device at all.
        const std::string noDevices = settings_.folder().File("no-sound-devices.conf");
        std::fclose(std::fopen(noDevices.c_str(), "w"));
        setenv("ALSA_CONFIG_PATH", noDevices.c_str(), 1);
        appSettings->accountId = 1;
        appSettings->currentAccount.username = u"alice";
        appSettings->currentAccount.domain = u"127.0.0.1";
        appSettings->currentAccount.server.clear();
        appSettings->currentAccount.proxy.clear();
        PublishStackSettings(StackSettingsFrom(*settings_));
    }
    void TearDown() override
    {
        StopSipStack(state_);
        PublishStackSettings(StackSettings());
    }
    // Starts the stack with the settings as they are now, which the stack's
    // threads see too.
    bool Start()
    {
        PublishStackSettings(StackSettingsFrom(*settings_));
        pjsua_callback callbacks;
        InstallStackCallbacks(callbacks);
        return StartSipStack(state_, *settings_, callbacks);
    }

    TempSettings settings_;
    SipStackState state_;
};
