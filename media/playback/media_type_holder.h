// MediaTypeHolder: the description of a stream that the pull source offers and that two pins
// agree on when they connect: a major type (a plain byte stream, MIDI, ...), a subtype (the
// container or sample format), whether samples have a fixed size, and an optional format
// block. The holder owns its format block; copies are deep.
//
// Types are named by 32-bit codes: 0 is "none" (matches anything in a partial type),
// four-character codes stand for themselves (little-endian, "YUY2" is 0x32595559), and the
// named subtypes take small numbers that no four-character code can have.
//
// MediaTypeFromFileType maps a catalogue type id to the type a player offers for it;
// FileTypeFromMediaType goes back (the first id of the table with that subtype).
// Values and free functions: any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace quarn {

using MediaTypeCode = std::uint32_t;

constexpr MediaTypeCode FourCc(char a, char b, char c, char d)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(a))
        | static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8
        | static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16
        | static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24;
}

constexpr MediaTypeCode kGuidNull = 0;

// Major types.
constexpr MediaTypeCode kMediaTypeStream = 1;
constexpr MediaTypeCode kMediaTypeMidi = 2;
constexpr MediaTypeCode kMediaTypeAudio = 3;
constexpr MediaTypeCode kMediaTypeVideo = 4;

// Named subtypes (four-character subtypes are written with FourCc).
enum MediaSubtype : MediaTypeCode {
    kMediaSubtypeWave = 1,
    kMediaSubtypeAu,
    kMediaSubtypeAiff,
    kMediaSubtypeMpeg1Video,
    kMediaSubtypeQtMovie,
    kMediaSubtypeAvi,
    kMediaSubtypeRgb1,
    kMediaSubtypeRgb4,
    kMediaSubtypeRgb8,
    kMediaSubtypeRgb565,
    kMediaSubtypeRgb555,
    kMediaSubtypeRgb24,
    kMediaSubtypeRgb32,
    kMediaSubtypeOverlay,
    kMediaSubtypeMpeg1Packet,
    kMediaSubtypeMpeg1Payload,
    kMediaSubtypeMpeg1AudioPayload,
    kMediaSubtypeMpeg1System,
    kMediaSubtypeMpeg1VideoCd,
    kMediaSubtypeMpeg1Audio,
    kMediaSubtypePcmAudioObsolete,
    kMediaSubtypePcm,
    kMediaSubtypeLine21BytePair,
    kMediaSubtypeLine21GopPacket,
    kMediaSubtypeLine21VbiRawData,
    kMediaSubtypeDssVideo,
    kMediaSubtypeDssAudio,
    kMediaSubtypeVpVideo,
    kMediaSubtypeVpVbi,
    kMediaSubtypeAnalogNtscM,
    kMediaSubtypeAnalogPalB,
    kMediaSubtypeAnalogPalD,
    kMediaSubtypeAnalogPalG,
    kMediaSubtypeAnalogPalH,
    kMediaSubtypeAnalogPalI,
    kMediaSubtypeAnalogPalM,
    kMediaSubtypeAnalogPalN,
    kMediaSubtypeAnalogSecamB,
    kMediaSubtypeAnalogSecamD,
    kMediaSubtypeAnalogSecamG,
    kMediaSubtypeAnalogSecamH,
    kMediaSubtypeAnalogSecamK,
    kMediaSubtypeAnalogSecamK1,
    kMediaSubtypeAnalogSecamL,
};

struct MediaTypeHolder {
    MediaTypeCode majortype = kGuidNull;
    MediaTypeCode subtype = kGuidNull;
    bool fixedSizeSamples = true;
    bool temporalCompression = false;
    std::uint32_t sampleSize = 1;
    MediaTypeCode formattype = kGuidNull;
    std::vector<std::uint8_t> format;

    bool operator==(const MediaTypeHolder&) const = default;

    // True when the major type or the format type is none.
    bool isPartiallySpecified() const;
    // True when this type fits the partial one: each of its major type and subtype that is
    // not none must be equal; when its format type is not none, the format types and the
    // format blocks must be equal too.
    bool matchesPartial(const MediaTypeHolder& partial) const;
};

// The type a player offers the pull source for a catalogue type id: MIDI (18) is the MIDI
// major type without a subtype; every other id is a byte stream, with the subtype of the
// table when the id has one.
MediaTypeHolder MediaTypeFromFileType(int typeId);
// The catalogue type id of a type: 18 for MIDI, else the first id whose subtype is the
// type's subtype; 0 when none.
int FileTypeFromMediaType(const MediaTypeHolder& type);

} // namespace quarn
