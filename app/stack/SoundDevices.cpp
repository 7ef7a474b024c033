/*
 * Turns the stack's device list into plain entries and looks up the configured names in it. An
 * entry's position in the list serves as its stack device id, so the list has to be passed on
 * whole and in the order it was read.
 */
#include "app/stack/SoundDevices.h"

#include <pjsua-lib/pjsua.h>

#include <cstring>

#include "app/text/PjText.h"

SoundDeviceIds ResolveSoundDeviceIds(const std::vector<SoundDeviceEntry> &devices,
                                     const std::u16string &inputName,
                                     const std::u16string &outputName,
                                     const std::u16string &ringName)
{
    SoundDeviceIds ids;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const SoundDeviceEntry &device = devices[i];
        const int id = static_cast<int>(i);
        // The input count is checked as well as the name: with "USB" at 2 without inputs and at 5
        // with one, capture becomes 5.
        if (device.inputCount > 0 && !inputName.empty() && device.name == inputName)
            ids.captureDeviceId = id;
        if (device.outputCount > 0) {
            if (!outputName.empty() && device.name == outputName)
                ids.playbackDeviceId = id;
            if (!ringName.empty() && device.name == ringName)
                ids.ringDeviceId = id;
        }
    }
    return ids;
}

std::vector<SoundDeviceEntry> EnumerateStackSoundDevices()
{
    std::vector<SoundDeviceEntry> devices;
    std::vector<pjmedia_aud_dev_info> info(128);
    unsigned count = static_cast<unsigned>(info.size());
    // The count goes in as the array's capacity and comes back as the number filled in. A failure
    // gives an empty list, which resolves to the defaults.
    if (pjsua_enum_aud_devs(info.data(), &count) != PJ_SUCCESS)
        return devices;
    for (unsigned i = 0; i < count; ++i) {
        pj_str_t name = pj_str(info[i].name);
        name.slen = static_cast<pj_ssize_t>(strnlen(info[i].name, sizeof info[i].name));
        devices.push_back({TextFromPjStr(name, false), info[i].input_count, info[i].output_count});
    }
    return devices;
}
