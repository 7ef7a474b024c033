/*
 * Turns the built-in codec table and the user's codec order into the priority calls the stack
 * needs. The table text is split into a flat list with ids at even positions and labels at odd
 * ones; ReconcileCodecs then edits that list in place to match the stack's codecs and plans the
 * calls. The plan is only data: the caller has to make the calls, in the order given.
 */
#include "app/stack/CodecCatalog.h"

#include <algorithm>

const char16_t kCodecCatalog[] =
    u"opus/16000/1;Opus 16 kHz;"
    u"PCMA/8000/1;G.711 A-law;"
    u"PCMU/8000/1;G.711 u-law;"
    u"G722/16000/1;G.722 16 kHz;"
    u"G729/8000/1;G.729 8 kHz;"
    u"GSM/8000/1;GSM 8 kHz;"
    u"AMR/8000/1;AMR 8 kHz;"
    u"iLBC/8000/1;iLBC 8 kHz;"
    u"speex/32000/1;Speex 32 kHz;"
    u"speex/16000/1;Speex 16 kHz;"
    u"speex/8000/1;Speex 8 kHz;"
    u"SILK/24000/1;SILK 24 kHz;"
    u"SILK/16000/1;SILK 16 kHz;"
    u"SILK/12000/1;SILK 12 kHz;"
    u"SILK/8000/1;SILK 8 kHz;"
    u"L16/44100/1;LPCM 44 kHz;"
    u"L16/44100/2;LPCM 44 kHz Stereo;"
    u"L16/16000/1;LPCM 16 kHz;"
    u"L16/16000/2;LPCM 16 kHz Stereo;"
    u"L16/8000/1;LPCM 8 kHz;"
    u"L16/8000/2;LPCM 8 kHz Stereo";

const char16_t kDefaultAudioCodecs[] = u"PCMA/8000/1 PCMU/8000/1 GSM/8000/1";

std::vector<std::u16string> SplitCodecCatalog(const char16_t *catalogText)
{
    std::vector<std::u16string> parts;
    std::u16string text(catalogText);
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(u';', start);
        if (end == std::u16string::npos)
            end = text.size();
        // Empty fields are skipped, so a ';' at the end of the text adds nothing.
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        // After the last field end is text.size(), so start goes one past it and the loop ends.
        start = end + 1;
    }
    return parts;
}

std::vector<std::u16string> SplitAudioCodecs(const std::u16string &audioCodecs)
{
    std::vector<std::u16string> ids;
    std::size_t pos = 0;
    while (pos < audioCodecs.size()) {
        std::size_t begin = audioCodecs.find_first_not_of(u' ', pos);
        if (begin == std::u16string::npos)
            break;
        std::size_t end = audioCodecs.find(u' ', begin);
        if (end == std::u16string::npos)
            end = audioCodecs.size();
        ids.push_back(audioCodecs.substr(begin, end - begin));
        // pos now stands on a blank or at the end of the text; the next search skips the whole run
        // of blanks.
        pos = end;
    }
    return ids;
}

static bool CatalogHasId(const std::vector<std::u16string> &catalog, const std::u16string &id)
{
    for (std::size_t i = 0; i < catalog.size(); i += 2)
        if (catalog[i] == id)
            return true;
    return false;
}

CodecPlan ReconcileCodecs(std::vector<std::u16string> &catalog,
                          const std::vector<std::u16string> &stackCodecIds,
                          const std::function<bool(const std::u16string &)> &hasParameters,
                          const std::u16string &audioCodecs)
{
    CodecPlan plan;
    for (const std::u16string &id : stackCodecIds) {
        plan.priorityCalls.push_back({id, 0});
        if (!CatalogHasId(catalog, id)) {
            catalog.push_back(id);
            catalog.push_back(id + u"~");
        }
    }

    std::vector<std::u16string> kept;
    kept.reserve(catalog.size());
    // Runs after the additions above, so an appended codec without parameters is dropped again.
    for (std::size_t i = 0; i + 1 < catalog.size(); i += 2) {
        if (hasParameters(catalog[i])) {
            kept.push_back(catalog[i]);
            kept.push_back(catalog[i + 1]);
        }
    }
    catalog.swap(kept);

    // For "PCMA/8000/1 PCMU/8000/1 GSM/8000/1" the calls get 128, 127 and 126. The ids are not
    // checked against the catalog or the stack here.
    int priority = 128;
    for (const std::u16string &id : SplitAudioCodecs(audioCodecs))
        plan.priorityCalls.push_back({id, priority--});
    return plan;
}
