#pragma once
// The built-in table of codec identifiers with their display labels, and the
// rules that match it against the codecs the stack really has.

#include <functional>
#include <string>
#include <utility>
#include <vector>

// Codec id, label, codec id, label... separated by ';'.
extern const char16_t kCodecCatalog[];

// The codec order used when the settings name none.
extern const char16_t kDefaultAudioCodecs[];

// The table split at ';' into id, label, id, label...
std::vector<std::u16string> SplitCodecCatalog(const char16_t *catalogText = kCodecCatalog);

// The codec ids of an "audioCodecs" text: split at blanks, runs of blanks
// count as one, leading and trailing blanks skipped.
std::vector<std::u16string> SplitAudioCodecs(const std::u16string &audioCodecs);

struct CodecPriorityCall {
    std::u16string codecId;
    int priority;
    bool operator==(const CodecPriorityCall &other) const
    {
        return codecId == other.codecId && priority == other.priority;
    }
};

struct CodecPlan {
    // Every stack codec at priority 0 first, then the chosen order from 128 down.
    std::vector<CodecPriorityCall> priorityCalls;
};

// Brings catalog (id, label pairs) in line with the stack: stack codecs the
// table lacks are appended as (id, id + "~"), pairs whose codec the stack has
// no parameters for (hasParameters false) are removed. Returns the priority
// calls that disable every stack codec and then enable those of audioCodecs in
// their order.
CodecPlan ReconcileCodecs(std::vector<std::u16string> &catalog,
                          const std::vector<std::u16string> &stackCodecIds,
                          const std::function<bool(const std::u16string &)> &hasParameters,
                          const std::u16string &audioCodecs);
