// --help, --version and an unknown option, for each of the three programs.

#include "data/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

// Handed on to the child, which thus runs with the test's own environment.
extern char** environ;

namespace {

struct Answer {
    // Stays -1 when the program could not be started or was ended by a signal, so no expected
    // status matches.
    int status = -1;
    std::string out;
    std::string err;
};

class ProgramOptionsTest : public ::testing::Test {
protected:
    // Sends both streams to files and reads them once the child has ended, so neither can fill a
    // pipe and block it. Each run truncates the files, which keeps the output of an earlier run
    // out of the answer.
    Answer run(const std::string& program, const std::string& option)
    {
        const std::string outFile = (m_folder.path() / "out").string(), errFile = (m_folder.path() / "err").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> arguments { program, option };
        std::vector<char*> argv;
        // argv points into the strings of arguments, which must stay unchanged until the spawn is
        // done.
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        Answer answer;
        pid_t child = 0;
        if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            ::waitpid(child, &status, 0);
            answer.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        answer.out = contents(outFile);
        answer.err = contents(errFile);
        return answer;
    }

    static std::string contents(const std::string& file)
    {
        std::ostringstream text;
        text << std::ifstream(file).rdbuf();
        return text.str();
    }

    TempFolder m_folder;
};

} // namespace

TEST_F(ProgramOptionsTest, HelpVersionAndUnknownOption)
{
    struct Program {
        std::string name;
        std::string path;
    };
    const Program programs[] = {
        { "pictapost", PICTAPOST_APP_PROGRAM },
        { "pictapost-send", PICTAPOST_SEND_PROGRAM },
        { "pictapost-relay", PICTAPOST_RELAY_PROGRAM },
    };
    for (const auto& program : programs) {
        SCOPED_TRACE(program.name);
        // The blank after the name keeps the usage of pictapost-send from passing for that of
        // pictapost.
        const std::string usage = "usage: " + program.name + " ";

        Answer help = run(program.path, "--help");
        EXPECT_EQ(help.status, 0) << help.err;
        // rfind from position 0 can match only at the very start, so nothing may be printed before
        // the usage.
        EXPECT_EQ(help.out.rfind(usage, 0), 0u) << "the usage on standard output:\n" << help.out;
        EXPECT_EQ(help.err, "");

        Answer version = run(program.path, "--version");
        EXPECT_EQ(version.status, 0) << version.err;
        EXPECT_EQ(version.out, program.name + " " + PICTAPOST_VERSION + "\n");
        EXPECT_EQ(version.err, "");

        Answer unknown = run(program.path, "--no-such-option");
        // A wrong option ends with 2 and speaks on standard error alone, so a script reading
        // standard output gets nothing.
        EXPECT_EQ(unknown.status, 2);
        EXPECT_EQ(unknown.out, "") << "nothing on standard output";
        EXPECT_NE(unknown.err.find(program.name + ": unknown option"), std::string::npos) << unknown.err;
        EXPECT_NE(unknown.err.find("--no-such-option"), std::string::npos) << unknown.err;
        // The line break in front demands that the usage starts a line of its own after the
        // complaint.
        EXPECT_NE(unknown.err.find("\n" + usage), std::string::npos) << "the usage follows the complaint:\n" << unknown.err;
    }
}
