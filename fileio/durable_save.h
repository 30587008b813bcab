// Saving a file so that it is whole or not there: the old file at the path
// stays untouched until the new one is complete and on disk.
#ifndef QUILLON_FILEIO_DURABLE_SAVE_H_
#define QUILLON_FILEIO_DURABLE_SAVE_H_

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace quillon {

// The path that stands for standard output. The file is written there as it
// is made, so nothing makes that save atomic: a failure leaves what was
// written so far.
inline constexpr std::string_view kStandardOutputPath = "-";

// Why a save was refused whose target exists and is neither a regular file
// nor a folder (a device, a FIFO, a socket): such a target is never
// replaced, and nothing is written.
inline constexpr int kNotARegularFile = ENOTSUP;

// Writes the whole file into the open stream; false on any failure.
using FileEncoder = std::function<bool(std::FILE* file)>;

// Saves the file that `encode` writes, say while the picture is still being
// made. In a folder that refuses new files, a file that we may write is
// written in place: it is first encoded whole into a scratch file ($TMPDIR, else the user's cache
// folder), so that an encode that gives up midway never touches the old
// file, and the old file is touched only once the new one's room is
// reserved, under an exclusive flock, with every signal that can be held
// waiting until the copy is done.
int SaveEncodedFile(const std::string& path, const FileEncoder& encode);
// The same, leaving in `*error` (when given) why a save failed: the errno
// value of the call that failed (ENOSPC for a full disk, EACCES, ENOENT for
// a missing folder, EISDIR ...), ENOMEM when memory ran out, or 0 when the
// encoder gave up for no reason of the system's. 0 after a success.
int SaveEncodedFile(const std::string& path, const FileEncoder& encode, int* error);

// After a failed save on this thread: the scratch folder that an in-place
// save could not write its copy in (missing, full, closed to us), so that
// the failure names that folder rather than the target; else empty.
std::string ScratchFolderAtFault();

// A new unnamed scratch file, open for reading and writing, in $TMPDIR (else
// /tmp), else the user's cache folder; `*folder` names the folder it is in,
// or the first one tried. -1, with errno, when no folder takes one.
int OpenScratchFile(std::string* folder);

// The program whose name a save's temporary files carry
// (".out.png.quillon-strip-k3x9q0ab.tmp"), so that the clean-up of files
// left by a killed save can tell them from anybody else's.
enum class SavingProgram { kDesktop, kStrip };
// Call once, early in main; the desktop program's name is the default.
void SetSavingProgram(SavingProgram program);

// Seams for the fault tests.
namespace save_testing {
// Called on the saving thread once the in-place copy has written its first
// piece over the old file; nullptr for none.
void SetInPlaceCopyHook(void (*hook)());
// Saves as on a file system without unnamed files (O_TMPFILE): the new file
// has a temporary name from the start.
void SetUnnamedFilesRefused(bool refused);
// Called on the saving thread once the new file has its temporary name,
// just before the rename gives it the target's; nullptr for none.
void SetBeforeRenameHook(void (*hook)());
}  // namespace save_testing

}  // namespace quillon

#endif  // QUILLON_FILEIO_DURABLE_SAVE_H_
