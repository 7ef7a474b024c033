// External commands get their argument as one literal argument: nothing in it
// is read by a shell or becomes an option.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/calls/ExternalCommands.h"
#include "platform/ProgramLauncher.h"
#include "tests/support/TempFolder.h"

namespace {

class ProgramLauncherTest : public ::testing::Test {
protected:
    // Writes a small shell script that stands in for the external program and records what it was
    // given.
    void SetUp() override
    {
        // The helper writes its argument count and arguments, NUL-separated,
        // then renames the file into place so the test never reads half of it.
        helper_ = folder_ + "/record args.sh";
        std::ofstream script(helper_);
        script << "#!/bin/sh\n"
               << "printf '%s\\0' \"$#\" \"$@\" > \"$PARLEVOX_TEST_OUT.tmp\"\n"
               << "mv \"$PARLEVOX_TEST_OUT.tmp\" \"$PARLEVOX_TEST_OUT\"\n";
        // The script must be flushed and closed before it is started: a file still open for
        // writing can be refused for execution as busy.
        script.close();
        // A file created through ofstream has no execute permission, so without this the start
        // would fail.
        chmod(helper_.c_str(), 0700);
        out_ = folder_ + "/out";
        // The helper learns its output path from the environment it inherits, so this has to be
        // set before a test starts it.
        setenv("PARLEVOX_TEST_OUT", out_.c_str(), 1);
    }
    void TearDown() override
    {
        // The variable belongs to the whole test process and would otherwise leak into later
        // tests.
        unsetenv("PARLEVOX_TEST_OUT");
    }

    // What the helper received (count first), waiting up to 10 s for it.
    std::vector<std::string> Received()
    {
        for (int i = 0; i < 1000; ++i) {
            std::ifstream in(out_, std::ios::binary);
            if (in) {
                std::stringstream bytes;
                bytes << in.rdbuf();
                std::vector<std::string> parts;
                std::string part;
                // Each NUL ends a part, so an empty argument still yields an empty string instead
                // of vanishing.
                for (char c : bytes.str()) {
                    if (c == '\0') {
                        parts.push_back(part);
                        part.clear();
                    } else {
                        part += c;
                    }
                }
                return parts;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // An empty result means the file never appeared; a helper started without arguments would
        // give {"0"}.
        return {};
    }

    bool Exists(const std::string &name) { return access((folder_ + "/" + name).c_str(), F_OK) == 0; }

    // Members are initialised in declaration order, so temp_ has to stay above folder_, which
    // reads its path.
    TempFolder temp_;
    const std::string folder_ = temp_.path();
    std::string helper_;
    std::string out_;
};

} // namespace

TEST_F(ProgramLauncherTest, ArgumentsArriveLiterallyWhateverTheyHold)
{
    const std::vector<std::string> arguments = {
        "with space",
        "\"quoted\" and 'single'",
        "-rf",
        "--help",
        ";rm -rf x",
        "$(touch " + folder_ + "/pwned1)",
        "`touch " + folder_ + "/pwned2`",
        "a|b&c>" + folder_ + "/pwned3",
        "*",
        "",
    };
    ASSERT_TRUE(platform::StartProgram(helper_, arguments));
    // Ten arguments go in, so the record must begin with "10", followed by the same ten strings,
    // the empty last one included.
    std::vector<std::string> expected = {std::to_string(arguments.size())};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(Received(), expected);
    // Looked at only after Received() has returned, when the helper has already run.
    EXPECT_FALSE(Exists("pwned1"));
    EXPECT_FALSE(Exists("pwned2"));
    EXPECT_FALSE(Exists("pwned3"));
}

TEST_F(ProgramLauncherTest, CallCommandGetsThePeerAsItsOneArgumentWithoutQuotes)
{
    ASSERT_TRUE(RunCallCommand(std::u16string(helper_.begin(), helper_.end()),
                               u"-x \"bob\";touch pwned $(id)"));
    // The double quotes around bob are dropped, while blanks, semicolon and $(id) stay, all within
    // a count of 1.
    const std::vector<std::string> expected = {"1", "-x bob;touch pwned $(id)"};
    EXPECT_EQ(Received(), expected);
    EXPECT_FALSE(Exists("pwned"));
}

TEST_F(ProgramLauncherTest, NothingToStart)
{
    EXPECT_FALSE(platform::StartProgram("", {"x"}));
    EXPECT_FALSE(platform::StartProgram(folder_ + "/no such program", {}));
    EXPECT_FALSE(RunCallCommand(u"", u"bob"));
}
