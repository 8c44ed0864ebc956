#pragma once

// The upload groups a data folder keeps: the last one (upload.xml) and every group of the
// outbox, which holds each group until all its files have arrived or the user deletes it.
// The one place for what the detail screen and pictapost-send do with them:
// - a group is looked at with the relay's history asked by its own key (not the newest
//   group's) and the reasons kept for its failed files, so a file that failed before it
//   reached the relay reads failed, not waiting;
// - its state follows from its files (stateOf);
// - a retry sends its files that are not done and whose kept copies are still there,
//   checked and started under the data folder's lock so that no sweep takes a copy between;
// - a group that the relay holds whole leaves the outbox when it is looked at; one that is
//   not leaves only by discard, the user's word.

#include "data/UploadQueue.h"
#include "engine/UploadRunner.h"
#include "protocol/TransportFailure.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

class ServiceClient;

// The detail screen's states, the command line's too.
enum DetailState : int32_t {
    UDS_NONE = 0,
    UDS_FAILED = 1,
    UDS_PARTIALLY_FAILED = 2,
    UDS_UPLOADING = 3,
    UDS_UPLOADED = 4,
    UDS_STOPPED = 5, // some files not sent, none failed: stopped, or the run broke off
};

struct GroupLook {
    enum class Outcome {
        Shown,
        NoGroup,     // no such group on disk
        Unreachable, // the history request failed; the group was not touched
    };
    Outcome outcome = Outcome::NoGroup;
    TransportFailure transport = TransportFailure::None; // what the relay did, when Unreachable
    std::string certificateProblem; // why the relay's certificate was refused, when it was
    // The relay's history answered status "failure": its message and code are the group's.
    bool historyFailed = false;
    // The history answer was no readable document: the states are the stored ones.
    bool historyUnreadable = false;
    std::map<int64_t, WString> reasons; // why files failed, by number
};

struct RetryStart {
    enum class Outcome {
        Started,
        NothingLeft, // every file is done
        CopiesGone,  // no file left whose kept copy is there
        Busy,        // the runner is busy; nothing was changed
        FolderBusy,  // see problem; nothing was changed
        SaveFailed,  // the group could not be put in the outbox; nothing was sent
    };
    Outcome outcome = Outcome::NothingLeft;
    std::string problem;
    std::vector<int64_t> gone; // files left out, their kept copy gone (recorded as failed)
};

class KeptGroups {
public:
    static constexpr char16_t kCopyGone[] = u"the kept copy is gone";

    explicit KeptGroups(std::filesystem::path dataFolder);

    std::filesystem::path queueFile() const { return m_dataFolder / "upload.xml"; }
    std::filesystem::path failureFile() const;
    // The groups not wholly sent, oldest first.
    std::vector<WString> unsentKeys() const;
    // What a front can show: the last group, then the outbox's other groups oldest first.
    std::vector<WString> shownKeys() const;
    // The group is in the outbox: not wholly sent, as far as this folder knows.
    bool waits(const WString& key) const;
    // upload.xml's group key; empty when there is none.
    WString lastKey() const;

    // Reads the group of `key` (empty: the last group) from its file, without the history.
    bool readGroup(const WString& key, UploadQueue& group) const;
    // Asks the relay (through `client`, connected by the caller) for the history of the
    // group of `key` (empty: the last group); on an answer, reads the group afresh and
    // merges the history and the kept reasons into it.
    GroupLook look(const WString& key, UploadQueue& group, ServiceClient& client) const;
    static DetailState stateOf(const UploadQueue& group);

    // Sends the group's files that are not done again: jobs with `windows` on `server`.
    RetryStart startRetry(const UploadQueue& group, UploadRunner& runner, const JobWindows& windows, const WString& server) const;

    enum class Discarded { Deleted, NotKept, Sending, FolderBusy, Failed };
    // Takes the group out of the outbox with its reasons, and its prepared copies once nothing
    // else names them. Refused while `runner` (when given) sends it.
    Discarded discard(const WString& key, const UploadRunner* runner) const;

private:
    std::filesystem::path m_dataFolder;
};
