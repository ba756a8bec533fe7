#include "media/readers/jpeg_image.h"

#include "catalogue/media_type.h"
#include "core/debug_printf.h"
#include "core/files/data_stream.h"
#include "media/readers/decode_budget.h"
#include "media/readers/decode_hints.h"
#include "media/readers/decode_room.h"
#include "media/readers/exif_orientation.h"
#include "media/readers/palette.h"
#include "media/readers/picture_type_seek.h"
#include "media/readers/stream_thunk.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <unistd.h>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

namespace quarn {

namespace {

constexpr int kBlockSize = 2044;
// The library decodes entropy-coded data on its fast path only while the bytes left in the
// source's buffer hold the largest run of blocks it may need (512 bytes a block, up to ten
// blocks a unit): with the small blocks a stream used to be read in it never took that path
// and a large photo decoded at about half speed. The source reads up to this much at a time
// (less for a smaller file), so the fast path is left only near the end of each buffer.
constexpr std::int64_t kSourceBufferMost = 256 * 1024;
constexpr std::int64_t kSourceBufferLeast = 4096;
// Application markers are kept this long for the comment text.
constexpr unsigned kCommentMarkerBytes = 200;
// The Exif block (APP1) is kept whole: its orientation tag may lie anywhere in it.
constexpr unsigned kExifMarkerBytes = 0xFFFF;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    int fatalCode; // the message code of the error that ended the operation
    // The library's own handler of its messages, which keeps its count of warnings.
    void (*libraryEmit)(j_common_ptr, int);
    // The entropy decoder needed bits past a marker: the scan's data ended before its blocks did.
    bool dataRanOut;
};

struct SourceManager {
    jpeg_source_mgr pub;
    DataStream* stream;
    bool atStart;
    bool ended; // the data ended and the library was given a synthetic end marker
    std::unique_ptr<JOCTET[]> buffer; // made with the first decode, of bufferSize bytes
    std::int64_t bufferSize;
};

struct DestinationManager {
    jpeg_destination_mgr pub;
    DataStream* stream;
    JOCTET buffer[kBlockSize];
};

// The coefficient buffers of a picture in several scans, kept in the thread's decode room
// (DecodeRoomScope) rather than made by the library for this picture alone. Installed over the
// library's own virtual block arrays on a thread with a room; an array the room cannot take
// (too large, or more of them than kMost) stays the library's. The decompressor's client_data
// points here.
//
// A thumbnail put out from the first scan alone (see firstScanCarriesEveryDc) needs no room:
// each row of blocks is put out right after that scan has filled it, and no later scan is read,
// so each array is a ring of as many rows of blocks as the library reads at once, row n kept
// at n modulo the ring's rows. Its memory is a few rows of blocks whatever the picture's size
// (the whole buffer is two bytes per sample: 72 MB for 24 megapixels at 4:2:0, made, faulted
// in and zeroed for each picture). A row is cleared when the scan takes it for writing, as the
// library clears its own arrays before their first use.
struct RoomArrays {
    static constexpr int kMost = MAX_COMPONENTS;
    struct Array {
        JDIMENSION blocksPerRow = 0;
        JDIMENSION rows = 0;
        bool preZero = false;
        JBLOCKARRAY rowPointers = nullptr;
        // A ring's rows; its row pointers run twice round it, so that any run of up to ringRows
        // rows starting in the ring is contiguous.
        JDIMENSION ringRows = 0;
    };
    jvirt_barray_ptr (*request)(j_common_ptr, int, boolean, JDIMENSION, JDIMENSION, JDIMENSION) = nullptr;
    void (*realize)(j_common_ptr) = nullptr;
    JBLOCKARRAY (*access)(j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION, boolean) = nullptr;
    Array arrays[kMost];
    int count = 0;
    size_t bytes = 0;
    bool realized = false;
    bool lent = false; // the room is lent to this picture
    bool ring = false; // every array is a ring (the picture is read from its first scan alone)
};

constexpr size_t kRoomAlignment = 64;

size_t roomBytesOf(JDIMENSION blocksPerRow, JDIMENSION rows)
{
    const size_t bytes = static_cast<size_t>(blocksPerRow) * rows * sizeof(JBLOCK);
    return (bytes + kRoomAlignment - 1) / kRoomAlignment * kRoomAlignment;
}

RoomArrays& roomArraysOf(j_common_ptr cinfo)
{
    return *static_cast<RoomArrays*>(cinfo->client_data);
}

jvirt_barray_ptr requestRoomArray(j_common_ptr cinfo, int pool, boolean preZero, JDIMENSION blocksPerRow,
    JDIMENSION rows, JDIMENSION maxAccess)
{
    RoomArrays& r = roomArraysOf(cinfo);
    if (r.ring) {
        // Every array of the picture must be a ring: one the library kept would be filled by
        // no scan of the rows put out.
        if (pool != JPOOL_IMAGE || r.realized || r.count == RoomArrays::kMost || maxAccess < 1 || rows < 1)
            ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
        RoomArrays::Array& a = r.arrays[r.count++];
        a = RoomArrays::Array { blocksPerRow, rows, true, nullptr, std::min(maxAccess, rows) };
        r.bytes += roomBytesOf(blocksPerRow, a.ringRows);
        return reinterpret_cast<jvirt_barray_ptr>(&a);
    }
    const size_t bytes = roomBytesOf(blocksPerRow, rows);
    if (pool != JPOOL_IMAGE || r.realized || r.count == RoomArrays::kMost || bytes == 0
        || bytes > DecodeRoomScope::kMostBytes - r.bytes)
        return r.request(cinfo, pool, preZero, blocksPerRow, rows, maxAccess);
    RoomArrays::Array& a = r.arrays[r.count++];
    a = RoomArrays::Array { blocksPerRow, rows, preZero != FALSE, nullptr };
    r.bytes += bytes;
    return reinterpret_cast<jvirt_barray_ptr>(&a);
}

// A ring's memory, of this picture's own (freed with it): its row pointers go twice round it.
void realizeRing(j_common_ptr cinfo, RoomArrays& r)
{
    for (int i = 0; i < r.count; ++i) {
        RoomArrays::Array& a = r.arrays[i];
        const size_t bytes = roomBytesOf(a.blocksPerRow, a.ringRows);
        auto* blocks = static_cast<JBLOCKROW>((*cinfo->mem->alloc_large)(cinfo, JPOOL_IMAGE, bytes));
        a.rowPointers = static_cast<JBLOCKARRAY>(
            (*cinfo->mem->alloc_small)(cinfo, JPOOL_IMAGE, 2 * a.ringRows * sizeof(JBLOCKROW)));
        for (JDIMENSION row = 0; row < 2 * a.ringRows; ++row)
            a.rowPointers[row] = blocks + static_cast<size_t>(row % a.ringRows) * a.blocksPerRow;
    }
}

void realizeRoomArrays(j_common_ptr cinfo)
{
    RoomArrays& r = roomArraysOf(cinfo);
    r.realize(cinfo); // the library's own arrays
    if (r.realized || r.count == 0)
        return;
    r.realized = true;
    if (r.ring) {
        realizeRing(cinfo, r);
        return;
    }
    // The room, or (lent already, or not to be had) memory of this picture's own, which the
    // library frees with the picture and reports when it cannot be had.
    std::uint8_t* base = DecodeRoomScope::Lend(r.bytes);
    r.lent = base != nullptr;
    if (base == nullptr)
        base = static_cast<std::uint8_t*>((*cinfo->mem->alloc_large)(cinfo, JPOOL_IMAGE, r.bytes));
    for (int i = 0; i < r.count; ++i) {
        RoomArrays::Array& a = r.arrays[i];
        a.rowPointers = static_cast<JBLOCKARRAY>(
            (*cinfo->mem->alloc_small)(cinfo, JPOOL_IMAGE, a.rows * sizeof(JBLOCKROW)));
        auto* blocks = reinterpret_cast<JBLOCKROW>(base);
        for (JDIMENSION row = 0; row < a.rows; ++row)
            a.rowPointers[row] = blocks + static_cast<size_t>(row) * a.blocksPerRow;
        // What an earlier picture left in the room is cleared, as the library clears its own.
        const size_t bytes = roomBytesOf(a.blocksPerRow, a.rows);
        if (a.preZero)
            std::memset(base, 0, bytes);
        base += bytes;
    }
}

JBLOCKARRAY accessRoomArray(
    j_common_ptr cinfo, jvirt_barray_ptr ptr, JDIMENSION start, JDIMENSION rows, boolean writable)
{
    RoomArrays& r = roomArraysOf(cinfo);
    for (int i = 0; i < r.count; ++i) {
        RoomArrays::Array& a = r.arrays[i];
        if (reinterpret_cast<jvirt_barray_ptr>(&a) != ptr)
            continue;
        if (a.rowPointers == nullptr || start > a.rows || rows > a.rows - start)
            ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
        if (a.ringRows == 0)
            return a.rowPointers + start;
        if (rows > a.ringRows)
            ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
        JBLOCKARRAY at = a.rowPointers + start % a.ringRows;
        // Taken by the scan: cleared first (what the ring's earlier rows left is not this row's).
        if (writable)
            for (JDIMENSION row = 0; row < rows; ++row)
                std::memset(at[row], 0, static_cast<size_t>(a.blocksPerRow) * sizeof(JBLOCK));
        return at;
    }
    return r.access(cinfo, ptr, start, rows, writable);
}

// Puts the room's arrays in place of the library's for this decompressor (made just before).
void installRoomArrays(jpeg_decompress_struct& d, RoomArrays& r)
{
    r = RoomArrays();
    r.request = d.mem->request_virt_barray;
    r.realize = d.mem->realize_virt_arrays;
    r.access = d.mem->access_virt_barray;
    d.client_data = &r;
    d.mem->request_virt_barray = requestRoomArray;
    d.mem->realize_virt_arrays = realizeRoomArrays;
    d.mem->access_virt_barray = accessRoomArray;
}

// After the decompressor is destroyed: the room goes back to the thread.
void returnRoom(RoomArrays& r)
{
    if (r.lent)
        DecodeRoomScope::Return();
    r = RoomArrays();
}

void outputMessage(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    DebugPrintf("JPEG6b: %s\n", text);
}

// Notes the one warning that says the data of a scan ran out (its decoder reads ahead, so reaching
// a marker alone says nothing: a short scan is read to its end marker while its first rows are
// decoded), then lets the library handle the message as it does.
void emitMessage(j_common_ptr cinfo, int level)
{
    auto* error = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (level < 0 && cinfo->err->msg_code == JWRN_HIT_MARKER)
        error->dataRanOut = true;
    error->libraryEmit(cinfo, level);
}

[[noreturn]] void errorExit(j_common_ptr cinfo)
{
    reinterpret_cast<ErrorManager*>(cinfo->err)->fatalCode = cinfo->err->msg_code;
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void progressMonitor(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor) {
        auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
        if (d->input_scan_number > JpegImage::kMaxScans) {
            DebugPrintf("JPEG6b: more than %d scans\n", JpegImage::kMaxScans);
            std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
        }
        // The library calls this between rows of blocks while it reads a progressive file's
        // scans, long before the first output row.
        if (DecodeBudget::ShouldStop()) {
            DebugPrintf("JPEG6b: decode stopped\n");
            std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
        }
    }
}

void initSource(j_decompress_ptr cinfo)
{
    reinterpret_cast<SourceManager*>(cinfo->src)->atStart = true;
}

boolean fillInputBuffer(j_decompress_ptr cinfo)
{
    auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
    std::int64_t n = StreamThunk::Read(src->buffer.get(), src->bufferSize, src->stream);
    if (n <= 0) {
        if (src->atStart)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->ended = true;
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        n = 2;
    }
    src->pub.next_input_byte = src->buffer.get();
    src->pub.bytes_in_buffer = static_cast<size_t>(n);
    src->atStart = false;
    return TRUE;
}

void skipInputData(j_decompress_ptr cinfo, long count)
{
    auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
    if (count <= 0)
        return;
    while (count > static_cast<long>(src->pub.bytes_in_buffer)) {
        count -= static_cast<long>(src->pub.bytes_in_buffer);
        fillInputBuffer(cinfo);
    }
    src->pub.next_input_byte += count;
    src->pub.bytes_in_buffer -= static_cast<size_t>(count);
}

void termSource(j_decompress_ptr) { }

void initDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<DestinationManager*>(cinfo->dest);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kBlockSize;
}

boolean emptyOutputBuffer(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<DestinationManager*>(cinfo->dest);
    if (StreamThunk::Write(dest->buffer, kBlockSize, dest->stream) != kBlockSize)
        ERREXIT(cinfo, JERR_FILE_WRITE);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kBlockSize;
    return TRUE;
}

void termDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<DestinationManager*>(cinfo->dest);
    auto n = static_cast<std::int64_t>(kBlockSize - dest->pub.free_in_buffer);
    if (n > 0 && StreamThunk::Write(dest->buffer, n, dest->stream) != n)
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

// True when every component's DC coefficients are in, to within the lowest bit.
bool hasDc(const jpeg_decompress_struct& d)
{
    if (d.coef_bits == nullptr)
        return false;
    for (int c = 0; c < d.num_components; ++c)
        if (d.coef_bits[c][0] < 0 || d.coef_bits[c][0] > 1)
            return false;
    return true;
}

// True when the scan the header ended at (the first) carries the DC of every component, to
// within its lowest bit, and nothing else.
bool firstScanCarriesEveryDc(const jpeg_decompress_struct& d)
{
    return d.comps_in_scan == d.num_components && d.Ss == 0 && d.Se == 0 && d.Ah == 0 && d.Al <= 1;
}

// The rows of blocks (iMCU rows) that data of this many bytes can reach in any scan of a
// sequential picture with Huffman codes, counting the one it ends in; -1 when there is no such
// bound. Every block a scan covers costs at least two bits (a DC code and an end-of-block
// code, each at least one bit), and a row of blocks of a scan holds every block of at least
// one component in that row (width in blocks times its vertical sampling factor).
std::int64_t iMcuRowsDataCanReach(const jpeg_decompress_struct& d, std::int64_t dataBytes)
{
    if (d.progressive_mode || d.arith_code || dataBytes < 0)
        return -1;
    std::int64_t fewest = -1;
    for (int c = 0; c < d.num_components; ++c) {
        const std::int64_t blocks = static_cast<std::int64_t>(d.comp_info[c].width_in_blocks)
            * static_cast<std::int64_t>(d.comp_info[c].v_samp_factor);
        if (fewest < 0 || blocks < fewest)
            fewest = blocks;
    }
    if (fewest < 1)
        return -1;
    return 4 * dataBytes / fewest + 1;
}

// True when the entropy data stopped at a marker other than a restart marker (an end marker
// or another segment inside the only scan): the data has ended, although bytes may follow,
// and the library makes every further row up from nothing.
// A whole picture meets its end marker in its last row of blocks (or, read whole before its
// output as for two-pass colour quantising, after all of them): only a marker met before the
// last row counts. The decoder reads ahead, so a whole picture whose last rows take a few bytes
// (a flat one) meets it earlier: the caller also asks that the decoder needed bits past it.
bool scanStoppedAtMarker(const jpeg_decompress_struct& d)
{
    const int marker = d.unread_marker;
    return marker != 0 && !(marker >= JPEG_RST0 && marker < JPEG_RST0 + 8)
        && d.input_iMCU_row + 1 < d.total_iMCU_rows;
}

// Makes the picture end after the given number of rows (a whole number of rows of blocks, less
// than its height), before decompression starts: the height and what the library derives from
// it when it reads the frame header.
void endPictureAt(jpeg_decompress_struct& d, JDIMENSION rows)
{
    const long bandRows = static_cast<long>(d.max_v_samp_factor) * DCTSIZE;
    d.image_height = rows;
    d.total_iMCU_rows = static_cast<JDIMENSION>((rows + bandRows - 1) / bandRows);
    for (int c = 0; c < d.num_components; ++c) {
        jpeg_component_info& component = d.comp_info[c];
        const long scaled = static_cast<long>(rows) * component.v_samp_factor;
        component.height_in_blocks = static_cast<JDIMENSION>((scaled + bandRows - 1) / bandRows);
        component.downsampled_height
            = static_cast<JDIMENSION>((scaled + d.max_v_samp_factor - 1) / d.max_v_samp_factor);
    }
}

bool isPrintable(std::uint8_t c)
{
    return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\r' || c == '\n';
}

// The turn the first Exif block among the saved markers asks for.
UprightTurn savedOrientation(const jpeg_decompress_struct& d)
{
    for (jpeg_saved_marker_ptr m = d.marker_list; m != nullptr; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 5
            && std::memcmp(m->data, kExifIdentifier, 5) == 0)
            return exifOrientation(m->data, m->data_length);
    return UprightTurn::kNone;
}

// Reads the picture from the stream through the source manager (the library's callbacks above).
void attachSource(jpeg_decompress_struct& d, SourceManager& source, DataStream* stream)
{
    source.pub.init_source = initSource;
    source.pub.fill_input_buffer = fillInputBuffer;
    source.pub.skip_input_data = skipInputData;
    source.pub.resync_to_restart = jpeg_resync_to_restart;
    source.pub.term_source = termSource;
    source.pub.bytes_in_buffer = 0;
    source.pub.next_input_byte = nullptr;
    source.stream = stream;
    source.ended = false;
    // The whole of a small file in one read; a large one in pieces big enough for the fast path.
    const std::int64_t size = stream->size();
    const std::int64_t wanted
        = size > 0 ? std::clamp(size + 2, kSourceBufferLeast, kSourceBufferMost) : kSourceBufferMost;
    if (source.buffer == nullptr || source.bufferSize < wanted) {
        source.buffer.reset(new JOCTET[static_cast<size_t>(wanted)]);
        source.bufferSize = wanted;
    }
    d.src = &source.pub;
}

// Keeps the Exif block (for the orientation) and, for the comment, the comment and application
// markers.
void keepMarkers(jpeg_decompress_struct& d, bool wantComment)
{
    if (wantComment) {
        jpeg_save_markers(&d, JPEG_COM, 10000);
        for (int m = 0; m < 16; ++m)
            jpeg_save_markers(&d, JPEG_APP0 + m, kCommentMarkerBytes);
    }
    jpeg_save_markers(&d, JPEG_APP0 + 1, kExifMarkerBytes);
}

// The colours the library quantized to, as a colour table of at most 256 entries; their count.
int quantizedColours(const jpeg_decompress_struct& d, RgbQuad* table)
{
    const int count = std::min(d.actual_number_of_colors, 256);
    const bool grey = d.out_color_components == 1;
    for (int i = 0; i < count && d.colormap != nullptr; ++i)
        table[i] = RgbQuad { d.colormap[grey ? 0 : 2][i], d.colormap[grey ? 0 : 1][i], d.colormap[0][i], 0 };
    return count;
}

// Asks the library for the colours the depth holds: 2^depth, less 16 above 16; all colours from
// 24 bits on (no quantizing).
void chooseColours(jpeg_decompress_struct& d, int depth)
{
    long colours = depth >= 24 ? 16777216L : (1L << depth);
    if (depth < 24 && colours > 16)
        colours -= 16;
    if (colours >= 1 && colours <= 4096) {
        d.quantize_colors = TRUE;
        d.desired_number_of_colors = static_cast<int>(colours);
        d.two_pass_quantize = TRUE;
        d.dither_mode = JDITHER_FS;
    } else {
        d.quantize_colors = FALSE;
        d.two_pass_quantize = FALSE;
        d.dither_mode = JDITHER_NONE;
    }
}

// The decode quality (0 fastest .. 4 best) as the library's DCT, upsampling, smoothing and
// dithering choices; another value keeps the library's defaults.
void applyQuality(jpeg_decompress_struct& d, int quality)
{
    switch (quality) {
    case 0:
        d.dct_method = JDCT_IFAST;
        d.do_fancy_upsampling = FALSE;
        d.do_block_smoothing = FALSE;
        d.two_pass_quantize = FALSE;
        d.dither_mode = JDITHER_NONE;
        break;
    case 1:
        d.dct_method = JDCT_IFAST;
        d.do_fancy_upsampling = FALSE;
        d.do_block_smoothing = TRUE;
        d.two_pass_quantize = FALSE;
        d.dither_mode = JDITHER_ORDERED;
        break;
    case 2:
        d.dct_method = JDCT_ISLOW;
        d.do_fancy_upsampling = FALSE;
        d.do_block_smoothing = FALSE;
        d.two_pass_quantize = TRUE;
        d.dither_mode = JDITHER_ORDERED;
        break;
    case 3:
        d.dct_method = JDCT_ISLOW;
        d.do_fancy_upsampling = TRUE;
        d.do_block_smoothing = TRUE;
        d.two_pass_quantize = TRUE;
        d.dither_mode = JDITHER_FS;
        break;
    case 4:
        d.dct_method = JDCT_FLOAT;
        d.do_fancy_upsampling = TRUE;
        d.do_block_smoothing = TRUE;
        d.two_pass_quantize = TRUE;
        d.dither_mode = JDITHER_FS;
        break;
    default:
        break;
    }
}

// The DCT scaling (1, 2, 4 or 8) that still covers the target size of the upright picture (a
// picture stored on its side is reduced by its stored width against the target height); 1
// without a target.
int scaleDenominator(const jpeg_decompress_struct& d, bool sideways)
{
    int targetWidth = DecodeHints::GetTargetWidth(), targetHeight = DecodeHints::GetTargetHeight();
    if (sideways)
        std::swap(targetWidth, targetHeight);
    if (targetWidth <= 0 || targetHeight <= 0)
        return 1;
    const unsigned rw = d.image_width / static_cast<unsigned>(targetWidth);
    const unsigned rh = d.image_height / static_cast<unsigned>(targetHeight);
    if (rw >= 8 || rh >= 8)
        return 8;
    if (rw >= 4 || rh >= 4)
        return 4;
    if (rw >= 2 || rh >= 2)
        return 2;
    return 1;
}

// One row the library put out (grey, three colours, or four inks) into a picture row of 16, 24
// or 32 bits (blue, green, red order).
void convertRow(
    const JSAMPLE* in, std::uint8_t* out, int width, int depth, int components, bool grey, bool adobe)
{
    for (int x = 0; x < width; ++x) {
        int r, g, b;
        if (grey || components == 1) {
            r = g = b = in[x];
        } else if (components == 4) {
            // Four-component (CMYK) data: Adobe files store the inks inverted.
            int c = in[4 * x], m = in[4 * x + 1], yy = in[4 * x + 2], k = in[4 * x + 3];
            if (!adobe) {
                c = 255 - c;
                m = 255 - m;
                yy = 255 - yy;
                k = 255 - k;
            }
            r = c * k / 255;
            g = m * k / 255;
            b = yy * k / 255;
        } else {
            r = in[3 * x];
            g = in[3 * x + 1];
            b = in[3 * x + 2];
        }
        switch (depth) {
        case 16:
            storeLe16(out + 2 * x, static_cast<std::uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)));
            break;
        case 32:
            out[4 * x] = static_cast<std::uint8_t>(b);
            out[4 * x + 1] = static_cast<std::uint8_t>(g);
            out[4 * x + 2] = static_cast<std::uint8_t>(r);
            out[4 * x + 3] = 0;
            break;
        default:
            out[3 * x] = static_cast<std::uint8_t>(b);
            out[3 * x + 1] = static_cast<std::uint8_t>(g);
            out[3 * x + 2] = static_cast<std::uint8_t>(r);
            break;
        }
    }
}

} // namespace

long JpegImage::LibraryMemoryLimit()
{
    static const long limit = [] {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long pageSize = sysconf(_SC_PAGESIZE);
        if (pages <= 0 || pageSize <= 0)
            return kMinLibraryMemory;
        const long eighth = static_cast<long>(static_cast<long double>(pages) * pageSize / 8);
        return std::clamp(eighth, kMinLibraryMemory, kMaxLibraryMemory);
    }();
    return limit;
}

struct JpegImage::State {
    ErrorManager error {};
    jpeg_decompress_struct decompressor {};
    RoomArrays room {};
    jpeg_compress_struct compressor {};
    jpeg_progress_mgr progress {};
    bool decompressing = false;
    bool compressing = false;
    SourceManager source {};
    DestinationManager destination {};
    JSAMPARRAY row = nullptr;

    State()
    {
        jpeg_std_error(&error.pub);
        error.pub.error_exit = errorExit;
        error.pub.output_message = outputMessage;
        error.libraryEmit = error.pub.emit_message;
        error.pub.emit_message = emitMessage;
        error.dataRanOut = false;
    }
};

JpegImage::JpegImage()
    : state_(std::make_unique<State>())
{ }

JpegImage::JpegImage(DataStream* stream, int depth, std::string* comment)
    : state_(std::make_unique<State>())
{
    if (stream == nullptr || stream->size() < 1)
        return;
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32)
        depth = depth <= 8 ? 8 : 24;
    stream_ = stream;
    setValid(decode(depth, comment != nullptr));
    if (!isValid() && !failure().failed()) {
        const int code = state_->error.fatalCode;
        if (DecodeBudget::Exhausted())
            setFailure(PictureFailure::Of(PictureError::kStopped));
        else if (code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY)
            setFailure(PictureFailure::TooLarge(
                state_->decompressor.image_width, state_->decompressor.image_height, depth));
        else
            setFailure(PictureFailure::Of(PictureError::kUnreadable));
    }
    finishDecode(comment);
    // Turned once the library has let go of its memory, so the two buffers of the turn are the
    // only large ones.
    if (isValid() && turn_ != UprightTurn::kNone && !edits().turn(turn_))
        DebugPrintf(
            "JPEG6b: the picture could not be turned upright (orientation %d)\n", static_cast<int>(turn_));
}

JpegImage::~JpegImage()
{
    releaseLibrary();
}

void JpegImage::SetQuality(int quality)
{
    quality_ = quality;
}

bool JpegImage::decode(int depth, bool wantComment)
{
    State& s = *state_;
    jpeg_decompress_struct& d = s.decompressor;
    if (setjmp(s.error.jump))
        return false;
    stream_->open();
    seekToPictureType(MediaType::kJpeg, stream_);
    s.error.dataRanOut = false;
    d.err = &s.error.pub;
    jpeg_create_decompress(&d);
    s.decompressing = true;
    d.mem->max_memory_to_use = LibraryMemoryLimit();
    s.progress.progress_monitor = progressMonitor;
    d.progress = &s.progress;
    attachSource(d, s.source, stream_);
    keepMarkers(d, wantComment);
    jpeg_read_header(&d, TRUE);
    turn_ = savedOrientation(d);

    chooseColours(d, depth);
    const int quality = DecodeHints::GetQuality();
    applyQuality(d, quality);

    const int denominator = scaleDenominator(d, swapsSides(turn_));
    d.scale_num = 1;
    d.scale_denom = static_cast<unsigned>(denominator);
    setReduction(denominator);
    setFullSize(static_cast<int>(d.image_width), static_cast<int>(d.image_height));

    // Refuse before the library allocates anything for the output.
    jpeg_calc_output_dimensions(&d);
    std::int64_t bytes = dibImageBytes(d.output_width, d.output_height, depth);
    if (bytes > kMaxPixelBytes) {
        DebugPrintf("Cannot allocate memory, pixsize=%lld\n", static_cast<long long>(bytes));
        setFailure(PictureFailure::TooLarge(d.output_width, d.output_height, depth));
        return false;
    }

    // A thumbnail of a progressive picture decoded at 1/8 needs only the DC coefficient of each
    // block: a block without its other coefficients comes out of any of the library's reduced
    // transforms as its DC spread evenly, so luma gives one sample per block and subsampled
    // chroma its DC over the samples its block covers (one per 16 pixels at 4:2:0, still finer
    // than a thumbnail a picture of eight times its size gives). The first scans carry the DC,
    // the later ones (most of the file and the time) the other coefficients. Read in
    // buffered-image mode, the picture is put out as soon as every component's DC is in, and
    // the rest of the file is never decoded.
    const int claimedWidth = static_cast<int>(d.output_width);
    const int claimedHeight = static_cast<int>(d.output_height);
    // A picture in several scans is buffered whole (all its coefficients) and every block of
    // every scan is decoded, even after the data ended, before the first row comes out. Rows of
    // blocks past the reach of its data hold no coefficient of any scan: the library is told
    // of a picture that ends one row of blocks after that reach (3 KB claiming 65317 x 229 in
    // three scans is read as 65317 x 80), and the rows past it stay blank, as for a picture of
    // one scan whose data ended.
    if (jpeg_has_multiple_scans(&d)) {
        const std::int64_t reach = iMcuRowsDataCanReach(d, stream_->size());
        const std::int64_t rows = (reach + 1) * d.max_v_samp_factor * DCTSIZE;
        if (reach >= 0 && rows < d.image_height) {
            endPictureAt(d, static_cast<JDIMENSION>(rows));
            jpeg_calc_output_dimensions(&d);
            setCutShort(true);
        }
    }

    const bool dcOnly
        = d.progressive_mode && denominator == 8 && (quality == 0 || quality == 1) && !d.quantize_colors;
    // When the first scan brings every DC, each row of blocks is put out as that scan fills it,
    // from a ring of a few rows (RoomArrays); block smoothing, which looks at the rows around a
    // block, takes the whole buffer.
    const bool fromFirstScan = dcOnly && !d.do_block_smoothing && firstScanCarriesEveryDc(d);
    if (dcOnly)
        d.buffered_image = TRUE;
    if (fromFirstScan || DecodeRoomScope::Active()) {
        installRoomArrays(d, s.room);
        s.room.ring = fromFirstScan;
    }
    // A colour picture read at 24 bits comes out of the library in the picture's own byte order
    // (blue, green, red), straight into its rows: no copy of each row, no swap of each pixel.
    const bool direct = depth == 24 && !d.quantize_colors && d.num_components == 3
        && (d.jpeg_color_space == JCS_YCbCr || d.jpeg_color_space == JCS_RGB);
    if (direct)
        d.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&d);
    if (fromFirstScan) {
        // The output of the first scan draws its rows of blocks in as it goes.
        jpeg_start_output(&d, 1);
    } else if (dcOnly) {
        for (;;) {
            // The library reads a row of blocks a call here and does not ask its progress
            // monitor in between.
            if (DecodeBudget::ShouldStop())
                return false;
            const int read = jpeg_consume_input(&d);
            if (read == JPEG_REACHED_EOI || read == JPEG_SUSPENDED
                || (read == JPEG_SCAN_COMPLETED && hasDc(d)))
                break;
        }
        jpeg_start_output(&d, d.input_scan_number);
    }
    s.row = (*d.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d), JPOOL_IMAGE,
        d.output_width * static_cast<JDIMENSION>(d.output_components), 1);
    outputWidth_ = claimedWidth;
    outputHeight_ = claimedHeight;
    int natural = d.data_precision * d.out_color_components;
    if (outputWidth_ < 1 || outputHeight_ < 1 || natural < 1)
        return false;
    if (!setupPixels(outputWidth_, outputHeight_, depth))
        return false;

    const bool expandGrey = natural == 8 && depth > 8;
    const int components = d.output_components;
    const bool adobe = d.saw_Adobe_marker != 0;
    const int stride = this->stride();
    std::uint8_t* pixels = this->pixels();
    // A picture of one scan is put out as its data comes in. Once the data has ended (the file
    // ran out, or the scan stopped at an end marker or another segment), the rows still in the
    // library's buffers are put out and the rest stay blank: the library would make every
    // further row up from nothing (a 200-byte header can claim 16000 x 16000 pixels).
    const bool outputFollowsInput = jpeg_has_multiple_scans(&d) == FALSE;
    const int rowsInFlight = 2 * d.max_v_samp_factor * DCTSIZE;
    int rowsAfterEnd = 0;
    while (d.output_scanline < d.output_height) {
        if (DecodeBudget::ShouldStop())
            return false;
        if (outputFollowsInput && (s.source.ended || (s.error.dataRanOut && scanStoppedAtMarker(d)))) {
            // Rows from here on are not the file's: what is left of the picture is blank.
            setCutShort(true);
            if (++rowsAfterEnd > rowsInFlight)
                break;
        }
        if (direct) {
            JSAMPROW into
                = pixels + static_cast<std::int64_t>(stride) * (outputHeight_ - 1 - d.output_scanline);
            jpeg_read_scanlines(&d, &into, 1);
            scanLine_ = static_cast<int>(d.output_scanline);
            continue;
        }
        jpeg_read_scanlines(&d, s.row, 1);
        scanLine_ = static_cast<int>(d.output_scanline);
        std::uint8_t* out = pixels + static_cast<std::int64_t>(stride) * (outputHeight_ - scanLine_);
        const JSAMPLE* in = s.row[0];
        if (depth == 8) {
            std::memcpy(out, in, static_cast<size_t>(outputWidth_));
            continue;
        }
        convertRow(in, out, outputWidth_, depth, components, expandGrey, adobe);
    }
    if (depth == 8) {
        RgbQuad table[256] = {};
        setColourTable(table, quantizedColours(d, table), true);
    }
    return true;
}

void JpegImage::finishDecode(std::string* comment)
{
    State& s = *state_;
    jpeg_decompress_struct& d = s.decompressor;
    if (setjmp(s.error.jump)) {
        releaseLibrary();
        return;
    }
    if (s.decompressing && comment != nullptr) {
        comment->clear();
        for (jpeg_saved_marker_ptr m = d.marker_list; m != nullptr; m = m->next) {
            const unsigned length
                = m->marker == JPEG_COM ? m->data_length : std::min(m->data_length, kCommentMarkerBytes);
            unsigned n = 0;
            while (n < length && m->data[n] != 0 && isPrintable(m->data[n]))
                ++n;
            if (n == 0)
                continue;
            comment->append(reinterpret_cast<const char*>(m->data), n);
            char last = static_cast<char>(m->data[n - 1]);
            if (last != '\n' && last != '\r')
                comment->append("\r\n");
        }
    }
    if (s.decompressing) {
        // A picture put out early from its first scans is not read to its end.
        if (isValid() && d.output_scanline == d.output_height && d.global_state != 0 && !d.buffered_image)
            jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
        s.decompressing = false;
        returnRoom(s.room);
    }
    if (stream_ != nullptr) {
        stream_->close();
        stream_ = nullptr;
    }
}

bool JpegImage::Save(DataStream* stream, const DibImage* picture)
{
    const DibImage& source = picture != nullptr ? *picture : *this;
    if (stream == nullptr || source.pixels() == nullptr || source.width() < 1 || source.height() < 1)
        return false;
    stream_ = stream;
    rowBuffer_.assign(static_cast<size_t>(source.width()) * 3 + 3, 0);
    bool written = encode(source);
    if (!written)
        releaseLibrary();
    return written;
}

bool JpegImage::encode(const DibImage& picture)
{
    State& s = *state_;
    jpeg_compress_struct& c = s.compressor;
    if (setjmp(s.error.jump))
        return false;
    if (!stream_->open("wb"))
        return false;
    c.err = &s.error.pub;
    jpeg_create_compress(&c);
    s.destination.pub.init_destination = initDestination;
    s.destination.pub.empty_output_buffer = emptyOutputBuffer;
    s.destination.pub.term_destination = termDestination;
    s.destination.stream = stream_;
    c.dest = &s.destination.pub;
    s.compressing = true;

    c.image_width = static_cast<JDIMENSION>(picture.width());
    c.image_height = static_cast<JDIMENSION>(picture.height());
    // Every depth is written as colour; 1- and 4-bit pictures go through their colour table.
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    if (quality_ > 0)
        jpeg_set_quality(&c, quality_ > 100 ? 100 : quality_, TRUE);
    jpeg_start_compress(&c, TRUE);
    const int h = picture.height();
    JSAMPROW rows[1] = { rowBuffer_.data() };
    while (c.next_scanline < c.image_height) {
        int n = static_cast<int>(c.next_scanline);
        const std::uint8_t* in = picture.rowPointer(picture.orientation() < 0 ? n : h - n - 1);
        for (int x = 0; x < picture.width(); ++x)
            pixelRgb(picture, in, x, rowBuffer_.data() + 3 * x, true);
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    s.compressing = false;
    stream_->close();
    stream_ = nullptr;
    return true;
}

void JpegImage::releaseLibrary()
{
    State& s = *state_;
    if (s.decompressing) {
        jpeg_destroy_decompress(&s.decompressor);
        s.decompressing = false;
        returnRoom(s.room);
    }
    if (s.compressing) {
        jpeg_destroy_compress(&s.compressor);
        s.compressing = false;
    }
    if (stream_ != nullptr) {
        stream_->close();
        stream_ = nullptr;
    }
}

} // namespace quarn
