/*
 * Translates between saved settings and the controls of a settings dialog, in both directions.
 * CurrentStackCodecs and CurrentSoundDevices supply the raw lists, from the running stack or,
 * without one, from the settings; CodecListModel and DeviceChoices narrow them to what can be
 * chosen, and the selection functions find the item for a saved value. On a save, the text from
 * AudioCodecsText and the other controls' values go through StoreSettingsDialogValues into the
 * settings. Codec catalogues are flat id, label lists, so loops over them step by two.
 */
#include "app/stack/SettingsDialogModel.h"

#include <algorithm>
#include <utility>

#include "app/settings/AppSettings.h"
#include "app/stack/CodecCatalog.h"
#include "app/stack/SipStack.h"
#include "app/text/PjText.h"

const char16_t kOfferedCodecs[] = u"PCMA/8000/1 PCMU/8000/1 GSM/8000/1 opus/16000/1 G729/8000/1";

namespace {

// Identifiers are compared whole: a codec id that is only a part of an
// offered one is not offered.
bool ListedIn(const std::u16string &id, const std::u16string &idList)
{
    const std::vector<std::u16string> ids = SplitAudioCodecs(idList);
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The index of the catalogue pair whose id is this, or npos.
std::size_t PairOf(const std::vector<std::u16string> &catalog, const std::u16string &id)
{
    // The test of i + 1 leaves out a last id without a label, so a caller can read the label at
    // the returned index plus one.
    for (std::size_t i = 0; i + 1 < catalog.size(); i += 2)
        if (catalog[i] == id)
            return i;
    return std::u16string::npos;
}

bool ValidIndex(int index, const std::vector<std::u16string> &list)
{
    return index >= 0 && static_cast<std::size_t>(index) < list.size();
}

// Moves the item at index to the end of the other list; false when there is none.
bool MoveAcross(std::vector<std::u16string> &from, std::vector<std::u16string> &to, int index)
{
    if (!ValidIndex(index, from))
        return false;
    to.push_back(from[static_cast<std::size_t>(index)]);
    from.erase(from.begin() + index);
    return true;
}

// Swaps the item at index with its neighbour step places away; returns the
// item's new index (unchanged at either end), or -1 when there is no item.
int MoveAlong(std::vector<std::u16string> &list, int index, int step)
{
    if (!ValidIndex(index, list))
        return -1;
    // At index 0 with step -1 the target is -1, which ValidIndex refuses, so the item stays and
    // its own index comes back.
    const int target = index + step;
    if (!ValidIndex(target, list))
        return index;
    std::swap(list[static_cast<std::size_t>(index)], list[static_cast<std::size_t>(target)]);
    return target;
}

} // namespace

CodecListModel::CodecListModel(std::vector<std::u16string> catalog, const std::vector<StackCodec> &stackCodecs,
                               const std::u16string &audioCodecs)
    : catalog_(std::move(catalog))
{
    // The codecs that are not enabled are collected here in the stack's order and then picked out
    // by a walk over the catalogue, which gives available_ the catalogue's order.
    std::vector<std::u16string> remembered;
    for (const StackCodec &codec : stackCodecs) {
        // An offered codec can be absent from the catalogue, since ReconcileCodecs removes pairs
        // without parameters; it then appears in neither list.
        if (!ListedIn(codec.id, kOfferedCodecs) || PairOf(catalog_, codec.id) == std::u16string::npos)
            continue;
        // With an empty audioCodecs, opus/16000/1 at priority 128 still goes to remembered,
        // because kDefaultAudioCodecs does not list it. With a non-empty text any priority but 0
        // enables a codec, whether or not the text names it.
        if (codec.priority != 0 && (!audioCodecs.empty() || ListedIn(codec.id, kDefaultAudioCodecs)))
            enabled_.push_back(codec.id);
        else
            remembered.push_back(codec.id);
    }
    for (std::size_t i = 0; i + 1 < catalog_.size(); i += 2)
        if (std::find(remembered.begin(), remembered.end(), catalog_[i]) != remembered.end())
            available_.push_back(catalog_[i]);
}

std::u16string CodecListModel::LabelOf(const std::u16string &id) const
{
    const std::size_t pair = PairOf(catalog_, id);
    return pair == std::u16string::npos ? id : catalog_[pair + 1];
}

std::vector<std::u16string> CodecListModel::Labels(const std::vector<std::u16string> &ids) const
{
    std::vector<std::u16string> labels;
    for (const std::u16string &id : ids)
        labels.push_back(LabelOf(id));
    return labels;
}

bool CodecListModel::MoveToEnabled(int availableIndex)
{
    return MoveAcross(available_, enabled_, availableIndex);
}

bool CodecListModel::MoveToAvailable(int enabledIndex)
{
    return MoveAcross(enabled_, available_, enabledIndex);
}

int CodecListModel::MoveUp(int enabledIndex)
{
    return MoveAlong(enabled_, enabledIndex, -1);
}

int CodecListModel::MoveDown(int enabledIndex)
{
    return MoveAlong(enabled_, enabledIndex, 1);
}

std::u16string CodecListModel::AudioCodecsText() const
{
    std::u16string text;
    for (const std::u16string &id : enabled_) {
        if (!text.empty())
            text += u' ';
        text += id;
    }
    return text;
}

std::vector<std::u16string> DeviceChoices(const std::vector<SoundDeviceEntry> &devices, bool input,
                                          const std::u16string &defaultLabel)
{
    std::vector<std::u16string> choices {defaultLabel};
    for (const SoundDeviceEntry &device : devices)
        if ((input ? device.inputCount : device.outputCount) > 0)
            choices.push_back(device.name);
    return choices;
}

int DeviceChoiceIndex(const std::vector<std::u16string> &choices, const std::u16string &saved)
{
    if (saved.empty())
        return 0;
    for (std::size_t i = 1; i < choices.size(); ++i)
        if (choices[i] == saved)
            return static_cast<int>(i);
    return 0;
}

int AutoAnswerSelection(int autoAnswer)
{
    return autoAnswer == 0 || autoAnswer == 1 ? autoAnswer : -1;
}

int DenyIncomingSelection(const std::u16string &denyIncoming)
{
    return denyIncoming == u"all" ? 1 : 0;
}

std::u16string RingingSoundFromChoice(const std::u16string &fullPath, const std::u16string &currentDirectory)
{
    // The slash at the end keeps /home/ab/ring.wav from matching the directory /home/a.
    std::u16string prefix = currentDirectory;
    if (prefix.empty() || prefix.back() != u'/')
        prefix += u'/';
    // For the directory /home/a, /home/a/ring.wav gives ring.wav, while /home/a/x/ring.wav has a
    // further slash and stays whole. The length test keeps the directory itself from giving an
    // empty name.
    if (fullPath.size() > prefix.size() && fullPath.compare(0, prefix.size(), prefix) == 0 &&
        fullPath.find(u'/', prefix.size()) == std::u16string::npos)
        return fullPath.substr(prefix.size());
    return fullPath;
}

void StoreSettingsDialogValues(const SettingsDialogValues &values, const std::u16string &defaultLabel,
                               AppSettings &settings)
{
    settings.autoAnswer = values.autoAnswerSelection < 0 ? -1 : values.autoAnswerSelection;
    settings.denyIncoming = values.denyIncomingSelection != 0 ? u"all" : u"";
    settings.localDTMF = values.localDTMF ? 1 : 0;
    settings.randomAnswerBox = values.randomAnswerBox ? 1 : 0;
    settings.VAD = values.VAD ? 1 : 0;
    settings.EC = values.EC ? 1 : 0;
    settings.forceCodec = values.forceCodec ? 1 : 0;
    // The label is translated, so saving it would tie the setting to one language;
    // DeviceChoiceIndex maps the empty text back to item 0.
    auto device = [&defaultLabel](const std::u16string &text) {
        return text == defaultLabel ? std::u16string() : text;
    };
    settings.audioInputDevice = device(values.inputDevice);
    settings.audioOutputDevice = device(values.outputDevice);
    settings.audioRingDevice = device(values.ringDevice);
    settings.audioCodecs = values.audioCodecs;
    settings.ringingSound = values.ringingSound;
}

std::vector<StackCodec> CodecsFromSettings(const std::vector<std::u16string> &catalog,
                                           const std::u16string &audioCodecs)
{
    std::vector<StackCodec> codecs;
    int priority = 128;
    for (const std::u16string &id : SplitAudioCodecs(audioCodecs)) {
        // An id that the catalogue lacks is left out but still uses up a priority step.
        if (PairOf(catalog, id) != std::u16string::npos)
            codecs.push_back({id, priority});
        // Stops at 1, because CodecListModel takes priority 0 as not enabled.
        priority = std::max(priority - 1, 1);
    }
    for (std::size_t i = 0; i + 1 < catalog.size(); i += 2)
        if (!ListedIn(catalog[i], audioCodecs))
            codecs.push_back({catalog[i], 0});
    return codecs;
}

std::vector<StackCodec> CurrentStackCodecs(const std::vector<std::u16string> &catalog,
                                           const std::u16string &audioCodecs)
{
    if (!sipStackRunning)
        return CodecsFromSettings(catalog, audioCodecs);
    std::vector<StackCodec> codecs;
    pjsua_codec_info info[64];
    // Going in, count is the room in info; coming back, it is the number of entries filled, so
    // codecs past 64 are not listed.
    unsigned count = PJ_ARRAY_SIZE(info);
    // A failure gives an empty list, and a CodecListModel built from it has both its lists empty.
    if (pjsua_enum_codecs(info, &count) != PJ_SUCCESS)
        return codecs;
    for (unsigned i = 0; i < count; ++i)
        codecs.push_back({TextFromPjStr(info[i].codec_id, false), info[i].priority});
    return codecs;
}

std::vector<SoundDeviceEntry> CurrentSoundDevices(const std::u16string &inputDevice,
                                                  const std::u16string &outputDevice,
                                                  const std::u16string &ringDevice)
{
    if (sipStackRunning)
        return EnumerateStackSoundDevices();
    std::vector<SoundDeviceEntry> devices;
    // The counts 1 and 0 only mark the direction: DeviceChoices tests no more than whether they
    // are above 0, so this entry is offered as an input alone.
    if (!inputDevice.empty())
        devices.push_back({inputDevice, 1, 0});
    for (const std::u16string *name : {&outputDevice, &ringDevice})
        if (!name->empty() && (devices.empty() || devices.back().name != *name))
            devices.push_back({*name, 0, 1});
    return devices;
}
