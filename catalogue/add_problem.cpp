#include "catalogue/add_problem.h"

#include <cerrno>

namespace quarn {

const char* addProblemWords(AddProblem problem)
{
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
    }
    return "";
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
        return static_cast<AddProblem>(state);
    case AddProblem::kNone:
    case AddProblem::kVolumeFull: // reasons of a file not added, never kept with one
    case AddProblem::kDiskFull:
        break;
    }
    return AddProblem::kNone;
}

} // namespace quarn
