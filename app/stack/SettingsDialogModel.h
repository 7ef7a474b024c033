#pragma once
// What the settings dialog shows and stores, without a window: the two codec
// lists and their moves, the device choices, the ringing sound's name and the
// rules by which a save turns the dialog's controls into settings.

#include <string>
#include <vector>

#include "app/stack/SoundDevices.h"

class AppSettings;

// The codecs the dialog offers at all, by identifier.
extern const char16_t kOfferedCodecs[];

// A codec as the stack lists it (in its order, highest priority first).
struct StackCodec {
    std::u16string id;
    int priority = 0;
};

// The Available and Enabled lists, as codec identifiers; the dialog shows
// their labels from the catalogue.
class CodecListModel {
public:
    // catalog: id, label, id, label... as reconciled at the stack's start.
    // Offered codecs that the stack enables (and, with an empty
    // audioCodecs, only PCMA, PCMU and GSM) are Enabled in the stack's
    // order; the other offered codecs are Available in catalogue order.
    CodecListModel(std::vector<std::u16string> catalog, const std::vector<StackCodec> &stackCodecs,
                   const std::u16string &audioCodecs);

    const std::vector<std::u16string> &Available() const { return available_; }
    const std::vector<std::u16string> &Enabled() const { return enabled_; }
    std::vector<std::u16string> AvailableLabels() const { return Labels(available_); }
    std::vector<std::u16string> EnabledLabels() const { return Labels(enabled_); }
    std::u16string LabelOf(const std::u16string &id) const;

    // Moves the item at index to the end of the other list; false (and no
    // change) without a valid index.
    bool MoveToEnabled(int availableIndex);
    bool MoveToAvailable(int enabledIndex);
    // Moves an Enabled item one place up or down; returns its new index
    // (the same index when it is already first or last; -1 without a valid
    // index).
    int MoveUp(int enabledIndex);
    int MoveDown(int enabledIndex);

    // The "audioCodecs" text of a save: the Enabled ids from the top,
    // separated by blanks.
    std::u16string AudioCodecsText() const;

private:
    std::vector<std::u16string> Labels(const std::vector<std::u16string> &ids) const;

    std::vector<std::u16string> catalog_;
    std::vector<std::u16string> available_;
    std::vector<std::u16string> enabled_;
};

// A device list of the dialog: "Default" (translated) first, then the names
// of the stack's devices with input (microphone) or output (speaker, ring)
// channels.
std::vector<std::u16string> DeviceChoices(const std::vector<SoundDeviceEntry> &devices, bool input,
                                          const std::u16string &defaultLabel);
// The item to select for a saved device name: the first item of that exact
// name, else 0 ("Default"), also for a device that is gone.
int DeviceChoiceIndex(const std::vector<std::u16string> &choices, const std::u16string &saved);

// Auto Answer shows "No" (0) and "All Calls" (1): the item of the saved
// value, or -1 (none) for any other value.
int AutoAnswerSelection(int autoAnswer);
// Deny Incoming: "All Calls" (1) exactly for "all", else "No" (0).
int DenyIncomingSelection(const std::u16string &denyIncoming);

// The ringing sound file a file chooser's answer gives: the bare name for a
// file directly in the current directory, else the full path.
std::u16string RingingSoundFromChoice(const std::u16string &fullPath, const std::u16string &currentDirectory);

// The dialog's controls at the moment of a save.
struct SettingsDialogValues {
    int autoAnswerSelection = -1;  // -1: nothing selected
    int denyIncomingSelection = 0;
    bool localDTMF = false;
    bool randomAnswerBox = false;
    bool VAD = false;
    bool EC = false;
    bool forceCodec = false;
    std::u16string inputDevice;
    std::u16string outputDevice;
    std::u16string ringDevice;
    std::u16string audioCodecs;
    std::u16string ringingSound;
};

// Stores what a save writes: autoAnswer is the selected index (-1 when none,
// so that no call is answered automatically), denyIncoming "all" for any
// selection but "No" and otherwise empty (other rules such as "user" are
// replaced), the flags as 1 or 0, a device equal to defaultLabel as the empty
// text.
void StoreSettingsDialogValues(const SettingsDialogValues &values, const std::u16string &defaultLabel,
                               AppSettings &settings);

// The stack's codecs in its order with their priorities; when the stack does
// not run, those of the catalogue with the priorities audioCodecs gives them
// (so that the dialog still shows, and a save keeps, the saved choice).
std::vector<StackCodec> CurrentStackCodecs(const std::vector<std::u16string> &catalog,
                                           const std::u16string &audioCodecs);
// The same order from the settings alone.
std::vector<StackCodec> CodecsFromSettings(const std::vector<std::u16string> &catalog,
                                           const std::u16string &audioCodecs);
// The stack's sound devices; when the stack does not run, the saved devices
// alone (so that a save keeps them).
std::vector<SoundDeviceEntry> CurrentSoundDevices(const std::u16string &inputDevice,
                                                  const std::u16string &outputDevice,
                                                  const std::u16string &ringDevice);
