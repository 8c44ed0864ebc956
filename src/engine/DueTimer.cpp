/*
 * Builds the text of a systemd user service and timer, puts them on disk, enables them with a link
 * and drives them through `systemctl --user`. turnOn(), turnOff() and status() join two layers:
 * file work that needs no running user instance, and systemctl() calls that do. Whether
 * m_packagedUnits is set decides what is written here: both units, or just a drop-in for the
 * package's service. install() checks the words before it writes, and the text builders lean on
 * that check.
 */
#include "engine/DueTimer.h"

#include "platform/base/Files.h"
#include "platform/base/Paths.h"
#include "platform/shell/Spawn.h"

#include <cstdlib>
#include <optional>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The limit for one systemctl call, not for a whole operation: turnOff() can make three.
constexpr std::chrono::seconds kSystemctlTimeout { 30 };
constexpr char kNoUserManager[] = "no systemd user instance runs (systemctl --user reaches none)";

// One word of a unit file line: quoted, with the characters systemd reads specially
// escaped ("%" starts a specifier). Null when the text cannot be written on one line.
std::optional<std::string> unitWord(const std::string& text)
{
    // `/a b/50%` becomes `"/a b/50%%"`: the quotes keep the blank inside one word, and systemd
    // reads the doubled sign back as a single one.
    std::string word = "\"";
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == '\0')
            return std::nullopt;
        if (c == '"' || c == '\\')
            word += '\\';
        word += c == '%' ? std::string("%%") : std::string(1, c);
    }
    return word + "\"";
}

// The settings the service needs to find this process's data: the folders as resolved now,
// and the keyring choice when one was made.
std::vector<std::string> serviceEnvironment()
{
    std::vector<std::string> environment { "PICTAPOST_DATA_DIR=" + paths::dataFolder().string(),
        "PICTAPOST_CONFIG_DIR=" + paths::configFolder().string() };
    // Unset, the variable gets no entry at all; set but empty, it is passed on as empty.
    if (const char* keyring = std::getenv("PICTAPOST_KEYRING"))
        environment.push_back(std::string("PICTAPOST_KEYRING=") + keyring);
    return environment;
}

} // namespace

DueTimer::DueTimer(fs::path unitFolder, fs::path program, std::string relayHost, std::optional<fs::path> packagedUnits)
    : m_unitFolder(std::move(unitFolder))
    , m_program(std::move(program))
    , m_relayHost(std::move(relayHost))
    , m_packagedUnits(std::move(packagedUnits))
{
}

fs::path DueTimer::userUnitFolder()
{
    return paths::xdgConfigHome() / "systemd" / "user";
}

// With `oneshot` the service counts as starting until run-due exits, so the timer begins no second
// run beside a slow one. A word that unitWord() refuses would silently become nothing here, which
// is why install() tries the words first.
std::string DueTimer::serviceText() const
{
    std::string text = "[Unit]\nDescription=Pictapost: send the reservations that are due\n\n[Service]\n" + environmentLines();
    text += "Type=oneshot\nExecStart=" + unitWord(m_program.string()).value_or("") + " run-due --server "
        + unitWord(m_relayHost).value_or("") + "\n";
    return text;
}

// The whole assignment is quoted as one word, so the blank after `--server` stays inside the
// value: host `h` gives `Environment="PICTAPOST_DUE_ARGUMENTS=--server h"`.
std::string DueTimer::dropInText() const
{
    // The package's service passes these on to run-due.
    return "[Service]\n" + environmentLines() + "Environment=" + unitWord("PICTAPOST_DUE_ARGUMENTS=--server " + m_relayHost).value_or("")
        + "\n";
}

std::string DueTimer::environmentLines() const
{
    std::string text;
    for (const std::string& setting : serviceEnvironment())
        text += "Environment=" + unitWord(setting).value_or("") + "\n";
    return text;
}

// systemd merges the `.conf` files of a folder named after the unit plus `.d` into that unit, so
// the package's own file stays untouched.
fs::path DueTimer::dropInPath() const
{
    return m_unitFolder / (std::string(kServiceName) + ".d") / "pictapost.conf";
}

// AccuracySec is set because systemd's default of one minute could delay a run by as much as the
// interval itself. WantedBy matters only to `systemctl enable`; install() makes the same link by
// hand.
std::string DueTimer::timerText() const
{
    return "[Unit]\nDescription=Pictapost: look for due reservations every minute\n\n"
           "[Timer]\nOnCalendar=minutely\nAccuracySec=5s\nPersistent=true\nUnit="
        + std::string(kServiceName) + "\n\n[Install]\nWantedBy=timers.target\n";
}

// systemd starts what is linked in this folder along with timers.target, so the link alone makes
// the timer return at the next session.
fs::path DueTimer::wantsLink() const
{
    return m_unitFolder / "timers.target.wants" / kTimerName;
}

// The link is made last, once the files it leads to are in place. A repeated call replaces what an
// earlier one wrote, so it also moves the timer to other folders or another relay host.
Status DueTimer::install() const
{
    // These are the variable parts of the unit texts. Refusing a bad one here, before anything is
    // written, keeps the empty fallbacks of the text builders out of the files.
    std::vector<std::string> words { m_program.string(), m_relayHost };
    for (const std::string& setting : serviceEnvironment())
        words.push_back(setting);
    for (const std::string& word : words) {
        if (!unitWord(word))
            return Error { "cannot name " + word + " in a unit file" };
    }
    if (m_relayHost.empty() || m_relayHost.find_first_of(" \t") != std::string::npos)
        return Error { "the relay host \"" + m_relayHost + "\" cannot stand as one argument" };
    std::error_code error;
    if (m_packagedUnits && !(fs::is_regular_file(servicePath(), error) && fs::is_regular_file(timerPath(), error)))
        return Error { "the package's units are missing from " + m_packagedUnits->string() };
    // Creating the link's folder creates m_unitFolder above it too, so that one needs no entry of
    // its own.
    std::vector<fs::path> folders { wantsLink().parent_path() };
    if (m_packagedUnits)
        folders.push_back(dropInPath().parent_path());
    for (const fs::path& folder : folders) {
        fs::create_directories(folder, error);
        if (error)
            return Error { "cannot create " + folder.string() + ": " + error.message() };
    }
    if (m_packagedUnits) {
        if (Status written = writeFileAtomically(dropInPath(), dropInText()); !written)
            return written;
    } else {
        if (Status written = writeFileAtomically(servicePath(), serviceText()); !written)
            return written;
        if (Status written = writeFileAtomically(timerPath(), timerText()); !written)
            return written;
    }
    // A symlink cannot be created over an existing name, so an older link goes first. An error
    // from this removal is overwritten by the next call, which fails itself if the name is still
    // taken.
    fs::remove(wantsLink(), error);
    // The link a `systemctl --user enable` makes: to the package's timer, or beside the link.
    fs::create_symlink(m_packagedUnits ? timerPath() : fs::path("..") / kTimerName, wantsLink(), error);
    if (error)
        return Error { "cannot enable " + timerPath().string() + ": " + error.message() };
    return {};
}

Status DueTimer::uninstall() const
{
    // The link goes first, so that a failure further on leaves the timer disabled. The drop-in
    // precedes its folder because only an empty folder can be removed.
    std::vector<fs::path> written { wantsLink() };
    if (m_packagedUnits)
        written.insert(written.end(), { dropInPath(), dropInPath().parent_path() });
    else
        written.insert(written.end(), { timerPath(), servicePath() });
    for (const fs::path& file : written) {
        std::error_code error;
        fs::remove(file, error);
        // The drop-in folder stays when the user put drop-ins of their own in it.
        if (error && !(file == dropInPath().parent_path() && error == std::errc::directory_not_empty))
            return Error { "cannot remove " + file.string() + ": " + error.message() };
    }
    return {};
}

bool DueTimer::installed() const
{
    std::error_code error;
    return fs::is_regular_file(servicePath(), error) && fs::is_regular_file(timerPath(), error)
        && (!m_packagedUnits || fs::is_regular_file(dropInPath(), error));
}

// The first test looks at the link itself, the second follows it: a link whose timer file is gone
// counts as not enabled.
bool DueTimer::enabled() const
{
    std::error_code error;
    return fs::is_symlink(wantsLink(), error) && fs::exists(wantsLink(), error);
}

bool DueTimer::systemctl(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command { "systemctl", "--user", "--quiet" };
    command.insert(command.end(), arguments.begin(), arguments.end());
    auto status = runProgram(command, kSystemctlTimeout);
    return status && status.value() == 0;
}

// A reload is the cheapest request that every running user instance answers; after
// installing or removing units it is also the one that makes the instance see the change.
TimerReport DueTimer::turnOn() const
{
    if (Status installed = install(); !installed)
        return { TimerReport::Outcome::Failed, installed.error() };
    // Without a user instance the installed files are left in place, since the link takes effect
    // at the next session. This is reported apart from a failure for that reason.
    if (!systemctl({ "daemon-reload" }))
        return { TimerReport::Outcome::NoUserManager,
            std::string(kNoUserManager) + ": the timer is installed and enabled in " + m_unitFolder.string()
                + " and starts with the user's next systemd session; until then run 'pictapost-send run-due' yourself" };
    // The link acts only when timers.target starts, so in a session already running the timer has
    // to be started explicitly.
    if (!systemctl({ "start", kTimerName }))
        return { TimerReport::Outcome::Failed, std::string("systemctl --user could not start ") + kTimerName };
    return { TimerReport::Outcome::Done,
        std::string("due reservations are sent every minute by ") + kTimerName + ", also with the application closed" };
}

TimerReport DueTimer::turnOff() const
{
    // Stopping can fail just because the timer is not loaded; the reload then tells whether an
    // instance answers at all. The stop comes before uninstall(), while the unit file is still
    // there.
    bool managerRuns = systemctl({ "stop", kTimerName }) || systemctl({ "daemon-reload" });
    if (Status removed = uninstall(); !removed)
        return { TimerReport::Outcome::Failed, removed.error() };
    if (managerRuns)
        (void)systemctl({ "daemon-reload" }); // the units are gone; the manager forgets them at its next start
    return { TimerReport::Outcome::Done, "the reservation timer is off" };
}

TimerReport DueTimer::status() const
{
    std::string state = std::string("timer: ") + (!installed() ? "off" : enabled() ? "on" : "installed, not enabled") + " ("
        + timerPath().string() + ")";
    // The reload serves as the question whether an instance answers. Without it, a failing
    // `is-active` could mean either a stopped timer or no instance.
    if (!systemctl({ "daemon-reload" }))
        return { TimerReport::Outcome::NoUserManager, state + "\n" + kNoUserManager + ": nothing runs the timer now" };
    return { TimerReport::Outcome::Done, state + "\nrunning: " + (systemctl({ "is-active", kTimerName }) ? "yes" : "no") };
}
