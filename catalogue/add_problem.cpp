/*
 * Turns reason codes into texts for the user, and converts them to and from picture kinds, errno
 * values and stored integers. The foreign picture kinds are driven by a table: a kind's position
 * in kForeignKinds is its code's offset from AddProblem::kWebP, and both the conversions and the
 * texts rest on that offset. Their texts are built on first use and only read afterwards; the
 * other texts are literals, so the pointers handed out stay valid.
 */
#include "catalogue/add_problem.h"

#include <array>
#include <cerrno>
#include <string>

namespace quarn {

namespace {

// The order must be that of the codes from AddProblem::kWebP on, since position i stands for code
// kWebP + i. The assertion below compares only the number of entries, so keeping the order is up
// to whoever edits the list.
constexpr ForeignPicture kForeignKinds[]
    = { ForeignPicture::kWebP, ForeignPicture::kHeic, ForeignPicture::kAvif, ForeignPicture::kHeif };
constexpr int kForeignCount = static_cast<int>(std::size(kForeignKinds));
static_assert(static_cast<int>(AddProblem::kHeif) - static_cast<int>(AddProblem::kWebP) + 1 == kForeignCount);

// The index of a foreign kind's code, or -1.
int foreignIndex(AddProblem problem)
{
    // kAvif gives 14 - 12 = 2, while kDamaged gives 11 - 12 = -1 and so falls outside the range.
    const int i = static_cast<int>(problem) - static_cast<int>(AddProblem::kWebP);
    return i >= 0 && i < kForeignCount ? i : -1;
}

// Texts made once from the kinds' names (kept for the program's life: callers hold the pointers).
const char* foreignText(int index, bool label)
{
    // A function-local static is initialised once even when several threads arrive together, and
    // the strings do not change afterwards, so the c_str() pointers hold.
    static const auto texts = [] {
        std::array<std::array<std::string, 2>, kForeignCount> t;
        for (int i = 0; i < kForeignCount; ++i) {
            t[static_cast<size_t>(i)][0] = foreignPictureWords(kForeignKinds[i]);
            t[static_cast<size_t>(i)][1] = std::string(foreignPictureName(kForeignKinds[i])) + ": not read";
        }
        return t;
    }();
    return texts[static_cast<size_t>(index)][label ? 1 : 0].c_str();
}

} // namespace

const char* addProblemWords(AddProblem problem)
{
    // Without a default, a compiler can warn when a new code has no text here; a value outside the
    // enumeration gets the empty text after the switch.
    switch (problem) {
    case AddProblem::kNone:
        return "";
    case AddProblem::kNoRightToRead:
        return "no right to read it";
    case AddProblem::kTooLarge:
        return "too large";
    case AddProblem::kNotRegularFile:
        return "not a regular file";
    case AddProblem::kNotFound:
        return "not found";
    case AddProblem::kOther:
        return "could not be added";
    case AddProblem::kVolumeFull:
        return "the volume is full (a volume may be at most 2 GB)";
    case AddProblem::kDiskFull:
        return "the disk is full";
    case AddProblem::kEmpty:
        return "empty";
    case AddProblem::kNotAPicture:
        return "not a picture";
    case AddProblem::kKindNotRead:
        return "a kind not read";
    case AddProblem::kDamaged:
        return "damaged";
    case AddProblem::kWebP:
    case AddProblem::kHeic:
    case AddProblem::kAvif:
    case AddProblem::kHeif:
        // The index cannot be -1 here, because the labels above are exactly the codes foreignIndex
        // accepts.
        return foreignText(foreignIndex(problem), false);
    }
    return "";
}

const char* pictureProblemLabel(AddProblem problem)
{
    switch (problem) {
    case AddProblem::kEmpty:
        return "Empty";
    case AddProblem::kNotAPicture:
        return "Not a picture";
    case AddProblem::kKindNotRead:
        return "Kind not read";
    case AddProblem::kDamaged:
        return "Damaged";
    case AddProblem::kTooLarge:
        return "Too large";
    case AddProblem::kWebP:
    case AddProblem::kHeic:
    case AddProblem::kAvif:
    case AddProblem::kHeif:
        return foreignText(foreignIndex(problem), true);
    case AddProblem::kNoRightToRead:
        return "No right to read it";
    case AddProblem::kNotRegularFile:
        return "Not a regular file";
    case AddProblem::kNotFound:
        return "Not found";
    case AddProblem::kOther:
        return "Could not be added";
    case AddProblem::kNone:
    case AddProblem::kVolumeFull: // reasons of a file not added, never kept with one
    case AddProblem::kDiskFull:
        break;
    }
    return "";
}

AddProblem foreignPictureProblem(ForeignPicture kind)
{
    // ForeignPicture::kNone is not in the table, so it runs through the loop to AddProblem::kNone.
    for (int i = 0; i < kForeignCount; ++i)
        if (kForeignKinds[i] == kind)
            return static_cast<AddProblem>(static_cast<int>(AddProblem::kWebP) + i);
    return AddProblem::kNone;
}

ForeignPicture foreignPictureOfProblem(AddProblem problem)
{
    const int i = foreignIndex(problem);
    return i >= 0 ? kForeignKinds[i] : ForeignPicture::kNone;
}

AddProblem addProblemOfError(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return AddProblem::kNoRightToRead;
    case ELOOP:
        return AddProblem::kNotRegularFile;
    case ENOENT:
    case ENOTDIR:
        return AddProblem::kNotFound;
    case EFBIG:
    case EOVERFLOW:
        return AddProblem::kTooLarge;
    default:
        return AddProblem::kOther;
    }
}

AddProblem pictureStateProblem(int state)
{
    // The enumeration has int as its fixed underlying type, so casting a number without an
    // enumerator is well defined; it matches no case and comes out as kNone.
    switch (static_cast<AddProblem>(state)) {
    case AddProblem::kNoRightToRead:
    case AddProblem::kTooLarge:
    case AddProblem::kNotRegularFile:
    case AddProblem::kNotFound:
    case AddProblem::kOther:
    case AddProblem::kEmpty:
    case AddProblem::kNotAPicture:
    case AddProblem::kKindNotRead:
    case AddProblem::kDamaged:
    case AddProblem::kWebP:
    case AddProblem::kHeic:
    case AddProblem::kAvif:
    case AddProblem::kHeif:
        return static_cast<AddProblem>(state);
    case AddProblem::kNone:
    case AddProblem::kVolumeFull: // reasons of a file not added, never kept with one
    case AddProblem::kDiskFull:
        break;
    }
    return AddProblem::kNone;
}

} // namespace quarn
