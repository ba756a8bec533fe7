/*
 * Translates between catalogue type ids and stream descriptions, and decides whether a description
 * fits a partly filled one. Both directions scan one constant table from the top, by id going
 * forward and by subtype coming back. MIDI stays outside the table, because its major type alone
 * identifies it. The way back is not a strict inverse: ids can share a subtype, and then the
 * catalogue's name for each id decides.
 */
#include "media/playback/media_type_holder.h"

#include "catalogue/media_type.h"

#include <array>
#include <cstring>
#include <utility>

namespace quarn {

namespace {

constexpr int kMidiTypeId = 18;

// An id occurs once in the table, so a search by id can stop at its first hit; a subtype may occur
// twice, as kMediaSubtypeWave does under 12 and 78.
struct IdSubtype {
    int id;
    MediaTypeCode subtype;
};

// Catalogue type ids and the subtype a byte stream of that type carries, in id order.
constexpr IdSubtype kSubtypes[] = {
    { 12, kMediaSubtypeWave },
    { 14, kMediaSubtypeAu },
    { 16, kMediaSubtypeAiff },
    { 23, kMediaSubtypeMpeg1Video },
    { 24, kMediaSubtypeQtMovie },
    { 25, kMediaSubtypeAvi },
    { 35, FourCc('Y', 'V', 'U', '9') },
    { 36, FourCc('Y', '4', '1', '1') },
    { 37, FourCc('Y', '4', '1', 'P') },
    { 38, FourCc('Y', 'U', 'Y', '2') },
    { 39, FourCc('Y', 'V', 'Y', 'U') },
    { 40, FourCc('U', 'Y', 'V', 'Y') },
    { 41, FourCc('Y', '2', '1', '1') },
    { 42, FourCc('Y', 'V', '1', '2') },
    { 43, FourCc('C', 'L', 'J', 'R') },
    { 44, FourCc('I', 'F', '0', '9') },
    { 45, FourCc('C', 'P', 'L', 'A') },
    { 46, FourCc('M', 'J', 'P', 'G') },
    { 47, FourCc('T', 'V', 'M', 'J') },
    { 48, FourCc('W', 'A', 'K', 'E') },
    { 49, FourCc('C', 'F', 'C', 'C') },
    { 50, FourCc('I', 'J', 'P', 'G') },
    { 51, FourCc('P', 'l', 'u', 'm') },
    { 52, FourCc('D', 'V', 'C', 'S') },
    { 53, 0x44535644u },
    { 54, FourCc('M', 'D', 'V', 'F') },
    { 55, kMediaSubtypeRgb1 },
    { 56, kMediaSubtypeRgb4 },
    { 57, kMediaSubtypeRgb8 },
    { 58, kMediaSubtypeRgb565 },
    { 59, kMediaSubtypeRgb555 },
    { 60, kMediaSubtypeRgb24 },
    { 61, kMediaSubtypeRgb32 },
    { 62, kMediaSubtypeOverlay },
    { 63, kMediaSubtypeMpeg1Packet },
    { 64, kMediaSubtypeMpeg1Payload },
    { 65, kMediaSubtypeMpeg1AudioPayload },
    { 66, kMediaSubtypeMpeg1System },
    { 67, kMediaSubtypeMpeg1VideoCd },
    { 68, kMediaSubtypeMpeg1Video },
    { 69, kMediaSubtypeMpeg1Audio },
    { 70, kMediaSubtypeAvi },
    { 71, kMediaSubtypeQtMovie },
    { 72, FourCc('r', 'p', 'z', 'a') },
    { 73, FourCc('s', 'm', 'c', ' ') },
    { 74, FourCc('r', 'l', 'e', ' ') },
    { 75, FourCc('j', 'p', 'e', 'g') },
    { 76, kMediaSubtypePcmAudioObsolete },
    { 77, kMediaSubtypePcm },
    { 78, kMediaSubtypeWave },
    { 79, kMediaSubtypeAu },
    { 80, kMediaSubtypeAiff },
    { 81, 0x64737664u },
    { 82, 0x64687664u },
    { 83, 0x6c737664u },
    { 84, kMediaSubtypeLine21BytePair },
    { 85, kMediaSubtypeLine21GopPacket },
    { 86, kMediaSubtypeLine21VbiRawData },
    { 87, kMediaSubtypeDssVideo },
    { 88, kMediaSubtypeDssAudio },
    { 89, kMediaSubtypeVpVideo },
    { 90, kMediaSubtypeVpVbi },
    { 91, kMediaSubtypeAnalogNtscM },
    { 92, kMediaSubtypeAnalogPalB },
    { 93, kMediaSubtypeAnalogPalD },
    { 94, kMediaSubtypeAnalogPalG },
    { 95, kMediaSubtypeAnalogPalH },
    { 96, kMediaSubtypeAnalogPalI },
    { 97, kMediaSubtypeAnalogPalM },
    { 98, kMediaSubtypeAnalogPalN },
    { 99, kMediaSubtypeAnalogSecamB },
    { 100, kMediaSubtypeAnalogSecamD },
    { 101, kMediaSubtypeAnalogSecamG },
    { 102, kMediaSubtypeAnalogSecamH },
    { 103, kMediaSubtypeAnalogSecamK },
    { 104, kMediaSubtypeAnalogSecamK1 },
    { 105, kMediaSubtypeAnalogSecamL },
};

} // namespace

// The subtype does not count here. What MediaTypeFromFileType returns is partial by this test,
// since it never sets a format type.
bool MediaTypeHolder::isPartiallySpecified() const
{
    return majortype == kGuidNull || formattype == kGuidNull;
}

// The two sides are not interchangeable: none is a wildcard only in the partial type, so a none in
// this type fails against a named code. Sample size and the two sample flags are not compared.
bool MediaTypeHolder::matchesPartial(const MediaTypeHolder& partial) const
{
    if (partial.majortype != kGuidNull && partial.majortype != majortype)
        return false;
    if (partial.subtype != kGuidNull && partial.subtype != subtype)
        return false;
    // The format block is compared only once the partial type names a format type; under none it
    // is ignored.
    if (partial.formattype != kGuidNull)
        return partial.formattype == formattype && partial.format == format;
    return true;
}

MediaTypeHolder MediaTypeFromFileType(int typeId)
{
    MediaTypeHolder type;
    if (typeId == kMidiTypeId) {
        type.majortype = kMediaTypeMidi;
        return type;
    }
    // An id missing from the table still yields a stream, with subtype none, which
    // FileTypeFromMediaType turns into 0 rather than the original id.
    type.majortype = kMediaTypeStream;
    for (const IdSubtype& row : kSubtypes)
        if (row.id == typeId) {
            type.subtype = row.subtype;
            break;
        }
    return type;
}

int FileTypeFromMediaType(const MediaTypeHolder& type)
{
    if (type.majortype == kMediaTypeMidi)
        return kMidiTypeId;
    if (type.subtype == kGuidNull)
        return 0;
    // A subtype found under several ids (the AVI container under the extension's 25 and the
    // type table's "AVI Media") takes the one the type table names, so that what is catalogued
    // shows a type rather than "other".
    int found = 0;
    for (const IdSubtype& row : kSubtypes)
        if (row.subtype == type.subtype) {
            // The first matching row with a real name wins; a nameless one is only kept as a
            // fallback. If 25 is named "other" and 70 is not, AVI sets found to 25 and then
            // returns 70.
            if (std::strcmp(fileTypeName(row.id), "other") != 0)
                return row.id;
            if (found == 0)
                found = row.id;
        }
    return found;
}

} // namespace quarn
