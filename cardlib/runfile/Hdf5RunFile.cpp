// A run file's life: made ready before the first acquisition (nothing in place
// yet), put at its name with the first, watched for its name while the run
// goes, and finished with the run's end, or kept under a name of its own.

#include "Hdf5RunFile.h"

#include <cerrno>

#include "FileTarget.h"
#include "Hdf5RunFileState.h"

namespace adccard {

using namespace runfile;

void Hdf5RunFile::State::CloseAll()
{
    memory.Reset();
    single.Reset();
    line.Reset();
    data.Reset();
    for (Id& d : series) d.Reset();
    runs.Reset();
    file.Reset();
}

bool Hdf5RunFile::Available() { return true; }

Hdf5RunFile::Hdf5RunFile() : state_(std::make_unique<State>())
{
    // The file's own errors are told as this program's, once, with their cause.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

Hdf5RunFile::~Hdf5RunFile()
{
    if (state_->stage == State::Stage::kReady || state_->stage == State::Stage::kPlaced) {
        std::string why;
        Finish("failed", "the program ended without finishing the run", why);
    }
}

Hdf5RunFile::Failure Hdf5RunFile::LastFailure() const { return state_->failure; }
int Hdf5RunFile::Level() const { return state_->level; }
std::uint64_t Hdf5RunFile::Count() const { return state_->count; }
std::uint64_t Hdf5RunFile::CountBefore() const { return state_->before; }
std::uint64_t Hdf5RunFile::RunNumber() const { return state_->runNumber; }

namespace {

void Remember(State& s, const std::string& path, const RunFileSettings& settings, const RunFileRun& run,
              const Hdf5RunFile::Opening& opening)
{
    s.path = path;
    s.settings = settings;
    s.run = run;
    s.opening = opening;
    s.existing = opening.existing;
    s.level = opening.level;
    s.filtered = opening.level > 0;
    s.points = static_cast<std::size_t>(settings.points);
    s.failure = Failure::kNone;
    s.rowType = RowType();
    Put(s.row.end, "running");
    Put(s.row.source, settings.cardSource);
    Put(s.row.host, HostName());
    Put(s.row.version, run.libraryVersion);
    Put(s.row.command, run.commandLine);
}

// An existing regular file to replace: written by no other run, and writable;
// the new file takes its mode.
bool ReadyToReplace(State& s, std::string& why)
{
    if (WrittenByARun(s.target)) return Fail(s, Failure::kInUse, why, "another run is writing " + s.path);
    if (!WritableFileMode(s.target, s.mode))
        return Fail(s, Failure::kCannotWrite, why, CannotWrite(s.path, errno));
    return true;
}

// The folder must take the new file beside the name; the trial leaves nothing.
bool FolderTakesIt(State& s, std::string& why)
{
    std::string trial;
    const int fd = CreateBeside(s.target, "partial", true, trial);
    if (fd < 0) return Fail(s, Failure::kCannotWrite, why, CannotWrite(s.path, errno));
    CloseHeld(fd);
    Remove(trial);
    return true;
}

// The new file takes its name, holding its first acquisition.
bool Place(State& s, std::string& why)
{
    const bool replace = s.existing == Hdf5RunFile::Existing::kReplace;
    if (replace && IsOtherThanRegular(s.target)) {
        s.lostName = true;
        return Fail(s, Failure::kNotAFile, why, s.path + " is no longer a regular file: it is not replaced");
    }
    if (const int error = PutInPlace(s.temporary, s.target, replace)) {
        s.lostName = true;
        if (error == EEXIST)
            return Fail(s, Failure::kExists, why,
                        s.path + " was made by another program while this run started");
        return Fail(s, Failure::kCannotWrite, why, CannotWrite(s.path, error));
    }
    s.temporary.clear();
    IdentityOf(s.fd, s.identity);
    HoldAsWritten(s.fd);
    s.stage = State::Stage::kPlaced;
    return true;
}

// At the first acquisition: the file made (or opened to append to), nothing in place yet.
bool Begin(State& s, std::string& why)
{
    if (s.appending) {
        if (!OpenToAppend(s, why)) {
            s.file.Reset();
            return false;
        }
        s.stage = State::Stage::kPlaced;
        return true;
    }
    if (Create(s, why) && AddRun(s) && StartWriting(s, why)) return true;
    if (s.failure == Failure::kNone) Fail(s, Failure::kCannotWrite, why, CannotWrite(s.path, errno));
    s.CloseAll();
    return false;
}

// This run's end in its row and in the root's copy, flushed; false where it could not be.
bool WriteEnd(State& s, const std::string& end, const std::string& reason)
{
    Put(s.row.end, end);
    Put(s.row.reason, reason);
    const hsize_t at = s.runNumber - 1, single = 1;
    Id space(H5Dget_space(*s.runs), H5Sclose);
    Id memory = Space({1}, {1});
    const bool ok = H5Sselect_hyperslab(*space, H5S_SELECT_SET, &at, nullptr, &single, nullptr) >= 0 &&
                    H5Dwrite(*s.runs, *s.rowType, *memory, *space, H5P_DEFAULT, &s.row) >= 0 &&
                    SetText(*s.file, "run_end", end, kEndSize, false) &&
                    SetText(*s.file, "run_end_reason", reason, kReasonSize, false);
    return H5Fflush(*s.file, H5F_SCOPE_LOCAL) >= 0 && ok;
}

// The run's acquisitions are where no name leads: kept under one of their own,
// which `why` names.
void KeepElsewhere(State& s, std::string& why)
{
    const std::string done = std::to_string(s.count - s.before) + " acquisitions";
    if (!s.temporary.empty()) {
        std::string name;
        const int fd = CreateBeside(s.target, "kept", false, name);
        CloseHeld(fd);
        s.keptAs = fd >= 0 && Rename(s.temporary, name) ? name : s.temporary;
    } else if (Unlinked(s.fd)) {
        s.keptAs = CopyBeside(s.fd, s.target, s.mode);
    }
    if (!s.keptAs.empty())
        why = "this run's " + done + " are kept in " + s.keptAs;
    else if (StillNamed(s.fd))
        why = "this run's " + done + " are in the file that had the name " + s.path;
    else
        why = "this run's " + done + " could not be kept: " + SystemText(errno ? errno : EIO);
}

}  // namespace

bool Hdf5RunFile::Open(const std::string& path, const RunFileSettings& settings, const RunFileRun& run,
                       const Opening& opening, std::string& why)
{
    State& s = *state_;
    Remember(s, path, settings, run, opening);
    const FileTarget target = ResolveFileTarget(path);
    s.target = target.path;
    if (!target.Replaceable())
        return Fail(
            s, Failure::kNotAFile, why,
            path + " is " + target.what + ": a run file is a regular file, and nothing else is replaced");
    if (target.kind == FileTarget::Kind::kRegular) {
        if (opening.existing == Existing::kRefuse) return Fail(s, Failure::kExists, why, path + " exists");
        s.appending = opening.existing == Existing::kAppend;
        if (s.appending ? !CheckToAppend(s, why) : !ReadyToReplace(s, why)) return false;
    } else {
        s.mode = NewFileMode();
        // Made at once, even if asked to replace: there is nothing to replace yet.
        s.existing = Existing::kRefuse;
    }
    if (!s.appending && !FolderTakesIt(s, why)) return false;
    s.stage = State::Stage::kReady;
    return true;
}

bool Hdf5RunFile::Take(const Acquisition& a, std::string& why)
{
    State& s = *state_;
    if (s.stage != State::Stage::kReady && s.stage != State::Stage::kPlaced)
        return Fail(s, Failure::kCannotWrite, why, "the run file " + s.path + " is not open");
    if (!a.ok || a.points < 0 || std::size_t(a.points) != s.points)
        return Fail(s, Failure::kCannotWrite, why,
                    a.ok ? "an acquisition of " + std::to_string(a.points) + " points does not fit " + s.path
                         : "acquisition " + std::to_string(a.number) + " failed and holds no data: " + a.why);
    const bool first = s.stage == State::Stage::kReady;
    if (first && !s.file.Valid() && !Begin(s, why)) return false;
    if (s.stage == State::Stage::kPlaced && !NameLeadsTo(s.target, s.identity)) {
        s.lostName = true;
        return Fail(s, Failure::kReplaced, why,
                    s.path + " was replaced, renamed or removed by another program during the run");
    }
    if (!WriteAcquisition(s, a, why)) return false;
    return s.stage == State::Stage::kPlaced || Place(s, why);
}

bool Hdf5RunFile::Finish(const std::string& end, const std::string& reason, std::string& why)
{
    State& s = *state_;
    if (s.stage == State::Stage::kIdle || s.stage == State::Stage::kFinished) return true;
    const bool placed = s.stage == State::Stage::kPlaced;
    s.stage = State::Stage::kFinished;
    // Whether this run wrote acquisitions into its file: else it leaves no trace.
    const bool wrote = s.count > s.before;
    errno = 0;
    bool ok = !wrote || !s.file.Valid() || WriteEnd(s, end, reason);
    const int error = errno ? errno : EIO;
    const hid_t file = s.file.Release();
    s.CloseAll();
    if (file >= 0) ok = H5Fclose(file) >= 0 && ok;
    if (!wrote) {
        if (!s.temporary.empty()) Remove(s.temporary);
    } else if (placed && !s.lostName && NameLeadsTo(s.target, s.identity)) {
        if (!ok) why = "cannot finish " + s.path + ": " + SystemText(error);
    } else {
        KeepElsewhere(s, why);
        ok = false;
    }
    s.temporary.clear();
    CloseHeld(s.fd);
    s.fd = -1;
    return ok;
}

}  // namespace adccard
