#include "EngineUpload.h"

#include "engine/UploadJob.h"

#include <chrono>

namespace {

WString relayAt(int port)
{
    return WString::fromUtf8("127.0.0.1:" + std::to_string(port));
}

} // namespace

bool engineLogin(int relayPort, const std::string& site, const std::string& user, const std::string& password)
{
    ServiceClient client;
    client.connect(kNoWindow, kNoWindow, relayAt(relayPort), 80);
    // A completed exchange is not enough: the answer must also contain status="ok".
    return client.authLogin(WString::fromUtf8(site), WString::fromUtf8(user), WString::fromUtf8(password)) == HTTPERROR_NONE
        && client.answer().toUtf8().find("status=\"ok\"") != std::string::npos;
}

double engineUpload(int relayPort, const std::string& site, const std::filesystem::path& file, const std::string& groupKey,
    std::string& failure)
{
    UploadRecord record;
    record.site = WString::fromUtf8(site);
    record.video = WString::fromUtf8(file.string());
    record.title = u"Clip";
    record.groupKey = WString::fromUtf8(groupKey);
    record.groupCnt = u"1";
    record.groupItemNum = u"1";
    record.type = u"V";
    record.isDraft = u"false";
    record.privacy = u"Public";
    UploadJob job;
    job.init(kNoWindow, kNoWindow, relayAt(relayPort), 80);
    job.setFields(record);
    // The clock starts once the job is set up, so the time covers run() alone.
    const auto start = std::chrono::steady_clock::now();
    const FileStatus status = job.run();
    const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (status == UFS_DONE)
        return elapsed;
    // Written only on this path; after a success the caller's string is unchanged.
    failure = job.failureReason().toUtf8() + " " + job.answer().toUtf8();
    return -1;
}
