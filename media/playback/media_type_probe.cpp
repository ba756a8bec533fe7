/*
 * Recognises sounds and movies by their content and reports the result as a framework name, an
 * offered type and a catalogue id. Files and streams are both read into a buffer of at most
 * kProbeBytes and meet in ProbeContent, which skips a leading tag, runs typefind and maps the
 * resulting caps through typeForCaps and FileTypeFromMediaType. Frame sizes take a separate route,
 * through GStreamer's discoverer on the file itself. Both routes start the framework on demand,
 * and failures come back as an empty result, 0 or false.
 */
#include "media/playback/media_type_probe.h"

#include "core/files/data_stream.h"
#include "core/store/graph_media_type.h"
#include "media/playback/playback_runtime.h"

#include <cstring>
#include <fcntl.h>
#include <gst/base/gsttypefindhelper.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quarn {

namespace {

// The size of an ID3v2 tag at the start of the bytes (header, body and footer); 0 when none.
std::size_t id3TagSize(const std::uint8_t* bytes, std::size_t count)
{
    if (count < 10 || std::memcmp(bytes, "ID3", 3) != 0)
        return 0;
    std::size_t body = 0;
    for (int i = 6; i < 10; ++i) {
        if (bytes[i] & 0x80)
            return 0;
        // Each size byte carries 7 bits, highest first: 00 00 02 01 gives 2 * 128 + 1 = 257, so
        // the tag takes 267 bytes, or 277 with a footer, which the stored size leaves out.
        body = (body << 7) | bytes[i];
    }
    const bool footer = (bytes[5] & 0x10) != 0;
    return 10 + body + (footer ? 10 : 0);
}

MediaTypeHolder typeForCaps(const GstStructure* s)
{
    MediaTypeHolder type;
    const std::string_view name = gst_structure_get_name(s);
    if (name == "audio/midi" || name == "audio/riff-midi") {
        type.majortype = kMediaTypeMidi;
        return type;
    }
    type.majortype = kMediaTypeStream;
    // These defaults stand when the caps lack the field: MPEG without a version gets no subtype,
    // and version 1 video without "systemstream" counts as plain video. Other versions also keep
    // subtype none, and so end with type id 0.
    int version = 0;
    gboolean system = FALSE;
    if (name == "audio/x-wav")
        type.subtype = kMediaSubtypeWave;
    else if (name == "audio/x-au")
        type.subtype = kMediaSubtypeAu;
    else if (name == "audio/x-aiff")
        type.subtype = kMediaSubtypeAiff;
    else if (name == "video/x-msvideo")
        type.subtype = kMediaSubtypeAvi;
    else if (name == "video/quicktime")
        type.subtype = kMediaSubtypeQtMovie;
    else if (name == "video/mpeg" && gst_structure_get_int(s, "mpegversion", &version) && version == 1) {
        gst_structure_get_boolean(s, "systemstream", &system);
        type.subtype = system ? kMediaSubtypeMpeg1System : kMediaSubtypeMpeg1Video;
    } else if (name == "audio/mpeg" && gst_structure_get_int(s, "mpegversion", &version) && version == 1)
        type.subtype = kMediaSubtypeMpeg1Audio;
    return type;
}

} // namespace

ContentType ProbeContent(const std::uint8_t* bytes, std::size_t count, const char* extension)
{
    ContentType result;
    if (bytes == nullptr || count == 0 || !PlaybackRuntime::Init())
        return result;
    // A sound behind an ID3 tag is found by what follows the tag.
    const std::size_t tag = id3TagSize(bytes, count);
    // A tag reaching to or past the end of the bytes leaves nothing behind it to probe, so the
    // bytes are then probed from their start.
    if (tag > 0 && tag < count) {
        bytes += tag;
        count -= tag;
    }
    GstTypeFindProbability probability = GST_TYPE_FIND_NONE;
    GstCaps* caps
        = gst_type_find_helper_for_data_with_extension(nullptr, bytes, count, extension, &probability);
    if (caps == nullptr)
        return result;
    if (!gst_caps_is_empty(caps) && probability >= GST_TYPE_FIND_POSSIBLE) {
        const GstStructure* s = gst_caps_get_structure(caps, 0);
        // The structure and its name belong to the caps, so the name must be copied before the
        // unref below.
        result.name = gst_structure_get_name(s);
        result.type = typeForCaps(s);
        result.typeId = FileTypeFromMediaType(result.type);
    }
    gst_caps_unref(caps);
    return result;
}

ContentType ProbeFile(const char* path)
{
    if (path == nullptr)
        return {};
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the fstat check then
    // turns away whatever is not a regular file.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    struct stat st { };
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {};
    }
    std::vector<std::uint8_t> bytes(kProbeBytes);
    std::size_t have = 0;
    // A read may deliver less than asked, so this repeats until the buffer is full or a read
    // brings nothing; bytes already read are still probed after an error.
    while (have < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (n <= 0)
            break;
        have += static_cast<std::size_t>(n);
    }
    ::close(fd);
    const char* slash = std::strrchr(path, '/');
    // Searching from the last slash keeps a dot in a directory name out: "/a.b/song" has no
    // extension, and neither has "song.".
    const char* dot = std::strrchr(slash ? slash : path, '.');
    return ProbeContent(bytes.data(), have, dot && dot[1] ? dot + 1 : nullptr);
}

ContentType ProbeStream(DataStream& stream)
{
    if (stream.seek(0) != 0)
        return {};
    std::vector<std::uint8_t> bytes(kProbeBytes);
    std::size_t have = 0;
    while (have < bytes.size()) {
        const std::int64_t n
            = stream.read(bytes.data() + have, static_cast<std::int64_t>(bytes.size() - have));
        if (n <= 0)
            break;
        have += static_cast<std::size_t>(n);
    }
    return ProbeContent(bytes.data(), have);
}

int MediaTypeFromFile(const char* path, MediaTypeHolder* type)
{
    const ContentType content = ProbeFile(path);
    // Recognised content without a catalogue id, such as Ogg, still fills the type while the
    // answer is 0, so 0 does not mean the type was left alone.
    if (type != nullptr && !content.name.empty())
        *type = content.type;
    return content.typeId;
}

namespace {

int graphProbe(const char* path, int)
{
    return MediaTypeFromFile(path, nullptr);
}

// How long finding a movie's frame size may take.
constexpr GstClockTime kSizeProbeTimeout = 10 * GST_SECOND;

// Answers with the first video stream whose width and height are both positive. The outputs may be
// overwritten even when the answer is false, so only the return value tells whether they hold a
// size.
bool graphFrameSize(const char* path, int* width, int* height)
{
    if (!PlaybackRuntime::Init())
        return false;
    GError* error = nullptr;
    gchar* uri = gst_filename_to_uri(path, &error);
    if (uri == nullptr) {
        if (error != nullptr)
            g_error_free(error);
        return false;
    }
    bool found = false;
    if (GstDiscoverer* discoverer = gst_discoverer_new(kSizeProbeTimeout, &error)) {
        if (GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri, &error)) {
            GList* streams = gst_discoverer_info_get_video_streams(info);
            for (GList* s = streams; s != nullptr && !found; s = s->next) {
                auto* video = static_cast<GstDiscovererVideoInfo*>(s->data);
                // The discoverer lists still images, such as cover art, among the video streams;
                // their size is not the movie's.
                if (gst_discoverer_video_info_is_image(video))
                    continue;
                *width = static_cast<int>(gst_discoverer_video_info_get_width(video));
                *height = static_cast<int>(gst_discoverer_video_info_get_height(video));
                found = *width > 0 && *height > 0;
            }
            gst_discoverer_stream_info_list_free(streams);
            g_object_unref(info);
        }
        g_object_unref(discoverer);
    }
    if (error != nullptr)
        g_error_free(error);
    g_free(uri);
    return found;
}

} // namespace

bool InstallGraphMediaTypeProbe()
{
    // The framework starts with the first file probed, not with the program.
    GraphMediaType::SetProbe(&graphProbe);
    GraphMediaType::SetSizeProbe(&graphFrameSize);
    return true;
}

} // namespace quarn
