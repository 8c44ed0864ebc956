#pragma once

// Storing a new upload group, for the editor's Upload and for pictapost-send. Under the data
// folder's lock, so that no other process can take the group's key or remove its copies in
// between, the key is issued (GroupKeys), the records are built, the prepared copies are kept
// in the group's folder, and the group is written, as upload.xml with the runner started on
// it or as a reservation file. When a step fails, nothing names the group.

#include "engine/UploadGroupBuilder.h"
#include "engine/UploadRunner.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class ReservationStore;

struct NewGroup {
    enum class Outcome {
        Stored,
        FolderBusy, // another process kept the data folder locked; nothing was changed
        Failed,     // see problem
    };
    Outcome outcome = Outcome::Failed;
    std::string problem;
    std::vector<UploadRecord> records; // as written: the group's key, the kept copies
    WString reservationPath;           // for a reservation
};

// Writes upload.xml and starts the runner on the group (the runner must be idle).
NewGroup startNewGroup(const std::filesystem::path& dataFolder, const UploadGroupBuilder& builder, const GroupInput& input,
    UploadRunner& runner, const JobWindows& windows, const WString& server);
// Writes the reservation file for `time` in the store's folder (through ReservationWriter,
// which lists it in the store).
NewGroup reserveNewGroup(const std::filesystem::path& dataFolder, const UploadGroupBuilder& builder, const GroupInput& input,
    ReservationStore& store, int64_t time);
// A newly issued key for a group its caller writes itself (the reservation screen's Save of
// an edited reservation goes through ReservationWriter): the lock is held for the issue only.
Result<WString> issueNewGroupKey(const std::filesystem::path& dataFolder);
