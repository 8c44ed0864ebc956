#pragma once

// Saves a reservation made or edited on the reservation screen so that nothing is lost at
// any point: the group's prepared copies are kept for it first, the new file is written
// (temporary file, then rename), and only then does an edited reservation's old file go,
// when the new one has another name. A minute already taken by another reservation is
// never written over (the store moves on to the next free second). Group folders that
// nothing names any more are removed at the end. All of it happens under one hold of the
// lock of the data folder that holds `queueFile`; the records carry a key from
// issueGroupKey (GroupKeys).

#include "data/UploadRecord.h"
#include "platform/base/WString.h"

#include <cstdint>
#include <filesystem>
#include <vector>

class ReservationStore;

class ReservationWriter {
public:
    enum class Outcome {
        Saved,
        NotStorable,  // the time lies outside what a file name holds (1970 to 2038-01-19)
        KeepFailed,   // a prepared copy could not be kept; nothing was written
        WriteFailed,  // the file could not be written; an edited reservation stays as it was
        OldKept,      // saved, but the edited reservation's old file could not be deleted
        FolderBusy,   // another process kept the data folder locked; nothing was written
    };
    struct Result {
        Outcome outcome = Outcome::WriteFailed;
        WString path;    // the file written
        WString message; // why a copy could not be kept, or the folder was busy
    };

    ReservationWriter(ReservationStore& store, std::filesystem::path uploadFolder, std::filesystem::path queueFile);

    // `editedPath` names the reservation being edited, empty for a new one. The store lists
    // the new file afterwards.
    Result save(std::vector<UploadRecord> records, int64_t time, const WString& editedPath);

private:
    void removeUnnamedCopies();

    ReservationStore& m_store;
    std::filesystem::path m_uploadFolder;
    std::filesystem::path m_queueFile;
};
