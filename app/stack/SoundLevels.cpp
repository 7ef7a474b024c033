/*
 * Splits the speaker level at 100: below it the device volume moves, above it the device stays at
 * full and the calls' received audio is amplified in the conference bridge. The microphone level
 * acts wholly as a gain on bridge slot 0, the sound device.
 */
#include "app/stack/SoundLevels.h"

#include <pjsua-lib/pjsua.h>

#include <algorithm>
#include <cmath>

float CallReceiveLevel(int speakerLevel)
{
    if (speakerLevel <= 100)
        return 1.0f;
    // Meets the flat part at 1.0 without a jump; 150 gives (450 - 200) / 100 = 2.5.
    return static_cast<float>(3 * speakerLevel - 200) / 100.0f;
}

float MicrophoneGain(int microphoneLevel)
{
    if (microphoneLevel <= 100)
        return static_cast<float>(microphoneLevel) / 100.0f;
    const float power = std::pow(static_cast<float>(microphoneLevel - 100), 1.4f);
    return (power + 100.0f) / 100.0f;
}

void ApplySpeakerLevel(int speakerLevel, bool muted)
{
    const int volume = muted ? 0 : std::min(speakerLevel, 100);
    if (pjsua_snd_set_setting(PJMEDIA_AUD_DEV_CAP_OUTPUT_VOLUME_SETTING, &volume, PJ_TRUE) !=
        PJ_SUCCESS)
        pjsua_conf_adjust_tx_level(0, static_cast<float>(volume) / 100.0f);
    // Volume 0 already silences the output, so the calls keep their received levels.
    if (muted)
        return;
    const float level = CallReceiveLevel(speakerLevel);
    pjsua_call_id calls[32];
    unsigned count = PJ_ARRAY_SIZE(calls);
    if (pjsua_enum_calls(calls, &count) != PJ_SUCCESS)
        return;
    // Reaches only calls that exist now; a later one needs the level applied again.
    for (unsigned i = 0; i < count; ++i) {
        pjsua_call_info info;
        if (pjsua_call_get_info(calls[i], &info) != PJ_SUCCESS)
            continue;
        if (info.media_status == PJSUA_CALL_MEDIA_ACTIVE ||
            info.media_status == PJSUA_CALL_MEDIA_REMOTE_HOLD)
            pjsua_conf_adjust_rx_level(info.conf_slot, level);
    }
}

void ApplyMicrophoneLevel(int microphoneLevel, bool muted)
{
    pjsua_conf_adjust_rx_level(0, muted ? 0.0f : MicrophoneGain(microphoneLevel));
}
