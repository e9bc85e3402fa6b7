/*
 * Runs the writer's poll against real files in a temporary directory and real shell processes,
 * with no fakes in between. The Poll fixture keeps the state that outlives a single poll (step,
 * done, total and the child process) and hands it to each call, so a test can check both the
 * returned status and what the poll did to that state. A test usually writes the progress file,
 * perhaps a log and a child, polls, then looks at the status, the members, the files left on disk
 * and what went to standard error. The last test stands apart and checks how exit codes are
 * worded.
 */
#include "polling.h"

#include <chrono>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support.h"

using installer::Done;
using installer::Failed;
using installer::Pending;
using installer::WriterStatus;

namespace {

// The lower-case message "stopped" in an error record turns into this sentence; "Stopped" with a
// capital is shown as it is.
const std::string stopped = "Stopped. The USB drive is incomplete. Make it again before you use it.";
const std::string unknown = "Something went wrong. Try again.";
const std::string not_started = "The USB Writer couldn't start. Try again.";
const std::string permission = "The USB Writer needs your permission. Try again, and allow it when asked.";

// Flattens the variant into one string, so that case tables can hold the expected outcome as text
// and a mismatch prints readably. A failure with an empty text still gives "Failed: ", distinct
// from the other two.
std::string describe(const WriterStatus& status)
{
    if (std::holds_alternative<Pending>(status))
        return "Pending";
    if (std::holds_alternative<Done>(status))
        return "Done";
    return "Failed: " + std::get<Failed>(status).text;
}

platform::Process start_shell(const std::string& script, const std::vector<std::string>& args = {})
{
    platform::ProcessSpec spec;
    spec.program = "/bin/sh";
    // The word after the script becomes $0, so the first of args is "$1" inside the script.
    spec.args = {"-c", script, "sh"};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    auto child = platform::start_process(spec);
    EXPECT_TRUE(child.has_value());
    return std::move(*child);
}

class Poll : public ::testing::Test {
protected:
    test::TempDir dir;
    std::filesystem::path progress = dir / "zovoviz-uderadevo-7.json";
    // The poll is never given this path. It works the log's name out from the progress path, so
    // the two must share their stem and differ only in extension.
    std::filesystem::path log = dir / "zovoviz-uderadevo-7.log";
    std::string step = "start";
    // Neither counter starts at zero, so a value that was left alone (11 or 22) can be told from
    // one that was set to 0.
    std::uint64_t done = 11;
    std::uint64_t total = 22;
    std::optional<platform::Process> child;

    WriterStatus poll() { return installer::poll_writer(progress, step, done, total, child); }

    // Polls until the outcome is final; the child is a real process that ends on its own.
    WriterStatus poll_to_end()
    {
        // The limit turns a poll that stays pending for ever into a test failure instead of a
        // hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            auto status = poll();
            if (!std::holds_alternative<Pending>(status))
                return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "no final outcome";
        return Pending{};
    }
};

} // namespace

TEST_F(Poll, CopiesTheDisplayStateFromARecordThatIsNotFinal)
{
    struct Case {
        const char* content;
        std::string step;
        std::uint64_t done, total;
    };
    // The two counters fall back differently. A done that is missing, negative, fractional, a
    // string or too large becomes 0, while a total that is unusable or 0 leaves the old one:
    // {"step":"write","done":5,"total":0} gives 5 of 22. 18446744073709551615 is the largest value
    // that fits; one more counts as unusable. A step that is missing or not a string becomes
    // empty. Unicode white space around the object is accepted.
    const Case cases[] = {
        {"{\"step\":\"write\",\"done\":5,\"total\":10,\"written\":8}\n", "write", 5, 10},
        {"{\"step\":\"write\",\"done\":5,\"total\":0}\n", "write", 5, 22},
        {"{\"step\":\"check\"}\n", "check", 0, 22},
        {"{\"step\":\"write\",\"done\":-1,\"total\":-3}", "write", 0, 22},
        {"{\"step\":\"write\",\"done\":2.5,\"total\":1e3}", "write", 0, 22},
        {"{\"step\":\"write\",\"done\":\"5\",\"total\":\"9\"}", "write", 0, 22},
        {"{\"step\":\"write\",\"done\":18446744073709551615,\"total\":18446744073709551615}", "write",
         18446744073709551615u, 18446744073709551615u},
        {"{\"step\":\"write\",\"done\":18446744073709551616}", "write", 0, 22},
        {"{\"done\":3}", "", 3, 22},
        {"{\"step\":7,\"done\":3}", "", 3, 22},
        {" \u00a0\n{\"total\":9,\"step\":\"prepare\"}\r\n\u2003", "prepare", 0, 9},
    };
    for (const auto& c : cases) {
        // Each poll writes into these members, so without the reset a case would inherit the total
        // of the one before.
        step = "start";
        done = 11;
        total = 22;
        test::write_text(progress, c.content);
        EXPECT_EQ(describe(poll()), "Pending") << c.content;
        EXPECT_EQ(step, c.step) << c.content;
        EXPECT_EQ(done, c.done) << c.content;
        EXPECT_EQ(total, c.total) << c.content;
        EXPECT_TRUE(std::filesystem::exists(progress)) << c.content;
    }
}

TEST_F(Poll, LearnsNothingFromAFileThatIsNotOneObject)
{
    const char* cases[] = {
        "",
        "{\"step\":\"write\",\"done\":5",
        "{\"step\":\"start\"}\n{\"step\":\"done\"}\n",
        "{\"step\":\"done\"} x",
        "[{\"step\":\"done\"}]",
        "\"done\"",
        "{\"step\":\"write\",\"done\":5} // comment",
        "{\"step\":\"wr\xff\",\"done\":5}",
    };
    for (const char* content : cases) {
        // These differ from what the records hold, so a record taken by mistake would show. The
        // total is not reset, because no case here may change it from 22.
        step = "write";
        done = 11;
        test::write_text(progress, content);
        EXPECT_EQ(describe(poll()), "Pending") << content;
        EXPECT_EQ(step, "write") << content;
        EXPECT_EQ(done, 11u) << content;
        EXPECT_EQ(total, 22u) << content;
        EXPECT_FALSE(installer::read_progress(progress).has_value()) << content;
    }
    // A file that isn't there counts the same as one that can't be understood: still pending,
    // display state untouched.
    std::filesystem::remove(progress);
    EXPECT_EQ(describe(poll()), "Pending");
    EXPECT_EQ(done, 11u);
}

TEST_F(Poll, TakesOnlyTheTextOfOneObject)
{
    // What the parser would let through on its own: it skips a byte-order mark and stops at a NUL.
    const std::string done = "{\"step\":\"done\"}";
    // The explicit lengths keep the NUL bytes: built from a plain literal, a string would end at
    // the first one. "\0garbage" is 1 + 7 = 8 bytes.
    const std::string cases[] = {
        done + std::string("\0garbage", 8),
        done + std::string("\0", 1),
        std::string("\0", 1) + done,
        "{\"step\":\"do" + std::string("\0", 1) + "ne\"}",
        "\xEF\xBB\xBF" + done,
        " \xEF\xBB\xBF" + done + "\n",
    };
    for (const auto& content : cases) {
        test::write_text(progress, content);
        EXPECT_FALSE(installer::read_progress(progress).has_value()) << content;
        EXPECT_EQ(describe(poll()), "Pending") << content;
        EXPECT_TRUE(std::filesystem::exists(progress)) << content;
    }
}

TEST_F(Poll, AProgressFileOverSixtyFourKibibytesIsNoNews)
{
    // One object of the given length in all, white space included.
    auto record = [](std::size_t length, char pad) {
        const std::string head = "{\"step\":\"done\",\"x\":\"";
        // The 3 stands for the closing quote, brace and newline. For 65536 bytes, that is 20 of
        // head, 65513 of padding and 3 at the end.
        return head + std::string(length - head.size() - 3, pad) + "\"}\n";
    };
    test::write_text(progress, record(64 * 1024, 'x'));
    EXPECT_TRUE(installer::read_progress(progress).has_value());
    // The second object ends 10 bytes below the limit, and 11 spaces take the file to 65537 bytes:
    // trailing white space counts towards the size.
    const std::string too_big[] = {record(64 * 1024 + 1, 'x'), record(64 * 1024 - 10, 'x') + std::string(11, ' ')};
    for (const auto& content : too_big) {
        test::write_text(progress, content);
        EXPECT_FALSE(installer::read_progress(progress).has_value()) << content.size();
        EXPECT_EQ(describe(poll()), "Pending") << content.size();
        EXPECT_TRUE(std::filesystem::exists(progress)) << content.size();
    }
    // Nothing beyond the limit is read: a file without an end gives no news at once.
    EXPECT_FALSE(installer::read_progress("/dev/zero").has_value());
}

TEST_F(Poll, ReadsRecordsWithTheirKeysInFileOrder)
{
    test::write_text(progress, "{\"step\":\"write\",\"total\":1,\"done\":2}\n");
    const auto record = installer::read_progress(progress);
    ASSERT_TRUE(record.has_value());
    // "total" comes before "done" here, so a parser that sorted its keys would fail this.
    EXPECT_EQ(record->dump(), "{\"step\":\"write\",\"total\":1,\"done\":2}");
}

TEST_F(Poll, AFinalRecordEndsThePollAndRemovesTheFiles)
{
    // An empty message is kept as an empty text; a message that is missing, a number or null gives
    // the general sentence instead.
    const std::pair<const char*, std::string> cases[] = {
        {"{\"step\":\"done\"}\n", "Done"},
        {"{\"step\":\"error\",\"message\":\"stopped\"}\n", "Failed: " + stopped},
        {"{\"step\":\"error\",\"message\":\"Stopped\"}\n", "Failed: Stopped"},
        {"{\"step\":\"error\",\"message\":\"line one\\nline \\\"two\\\"\"}\n", "Failed: line one\nline \"two\""},
        {"{\"step\":\"error\",\"message\":\"\"}\n", "Failed: "},
        {"{\"step\":\"error\"}\n", "Failed: " + unknown},
        {"{\"step\":\"error\",\"message\":7}\n", "Failed: " + unknown},
        {"{\"step\":\"error\",\"message\":null}\n", "Failed: " + unknown},
        {"{\"message\":\"x\",\"step\":\"error\",\"done\":1}\n", "Failed: x"},
    };
    for (const auto& [content, expected] : cases) {
        // The process still runs: a final record is final without asking it.
        child = start_shell("sleep 5");
        const auto pid = child->id();
        test::write_text(progress, content);
        test::write_text(log, "something\n");
        step = "write";
        EXPECT_EQ(describe(poll()), expected) << content;
        // A final record leaves the display state alone, so the step doesn't become "done" or
        // "error".
        EXPECT_EQ(step, "write") << content;
        EXPECT_FALSE(std::filesystem::exists(progress)) << content;
        EXPECT_FALSE(std::filesystem::exists(log)) << content;
        // The poll leaves the running process with its caller, which still has to wait for it.
        ASSERT_TRUE(child.has_value()) << content;
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        EXPECT_TRUE(platform::wait_with_output(std::move(*child)).has_value());
        // Moving the process out leaves the optional engaged, so it has to be emptied by hand.
        child.reset();
    }
}

TEST_F(Poll, AWriterThatEndsWithoutAFinalRecordFailsByItsExitCode)
{
    // Exit code 0 without a final record means the writer never got going; the other codes tried
    // are put down to permission.
    const std::pair<int, std::string> cases[] = {{0, not_started}, {1, permission}, {3, permission}};
    for (const auto& [code, expected] : cases) {
        test::write_text(progress, "{\"step\":\"start\"}\n");
        test::write_text(log, "");
        child = start_shell("exit " + std::to_string(code));
        testing::internal::CaptureStderr();
        const auto status = poll_to_end();
        const auto err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(describe(status), "Failed: " + expected) << code;
        EXPECT_EQ(err, "") << code;
        // Taking the exit code empties the optional, which is how later polls know there is no
        // process left to ask.
        EXPECT_FALSE(child.has_value()) << code;
        EXPECT_FALSE(std::filesystem::exists(progress)) << code;
        EXPECT_FALSE(std::filesystem::exists(log)) << code;
        // The process has been taken: later polls only wait.
        test::write_text(progress, "{\"step\":\"write\",\"done\":1}\n");
        EXPECT_EQ(describe(poll()), "Pending") << code;
        std::filesystem::remove(progress);
    }
}

TEST_F(Poll, WritesTheLogOfAWriterThatStoppedOnStandardError)
{
    // A log that is blank or not valid UTF-8 prints nothing. Otherwise leading spaces and inner
    // line ends are kept, and the trailing ones shrink to a single newline.
    const std::pair<const char*, const char*> cases[] = {
        {"\n  \r\n\t\n", ""},
        {"\xff\xfe not text\n", ""},
        {"  Start-Process : canceled\r\n+ CategoryInfo\n\n", "zovoviz-uderadevo: the writer stopped (exit code: 1):\n"
                                                             "  Start-Process : canceled\r\n+ CategoryInfo\n"},
    };
    for (const auto& [content, expected] : cases) {
        test::write_text(progress, "{\"step\":\"start\"}\n");
        test::write_text(log, content);
        child = start_shell("exit 1");
        testing::internal::CaptureStderr();
        const auto status = poll_to_end();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), expected) << content;
        EXPECT_EQ(describe(status), "Failed: " + permission) << content;
    }
    // A missing log is an empty one.
    child = start_shell("exit 1");
    // The last poll of the loop removed both files, so the progress file is missing here too.
    testing::internal::CaptureStderr();
    EXPECT_EQ(describe(poll_to_end()), "Failed: " + permission);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Poll, FindsAFinalRecordWrittenJustBeforeTheProcessEnded)
{
    // The first read opens a FIFO and gets its end only after the process has ended; by then the
    // final record has taken the FIFO's place, so only the second read can see it.
    ASSERT_EQ(::mkfifo(progress.c_str(), 0600), 0);
    // It lies in the same directory, so the script's mv is a plain rename that replaces the FIFO
    // in one step.
    const auto final_record = dir / "final.json";
    test::write_text(final_record, "{\"step\":\"error\",\"message\":\"disk full\"}\n");
    // Opening the FIFO blocks the shell until the poll opens it for reading. The background sleep
    // inherits descriptor 3 and holds the write end open for 0.3 seconds after the shell has
    // exited, which is what delays the end of the first read.
    child = start_shell("exec 3>\"$1\"; printf '{\"step\":\"write\",\"done\":4}' >&3; mv \"$2\" \"$1\"; "
                        "sleep 0.3 & exit 0",
                        {progress.string(), final_record.string()});
    testing::internal::CaptureStderr();
    // One call has to do both reads, so this must not be poll_to_end, which would hide a first
    // answer of Pending.
    const auto status = poll();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(describe(status), "Failed: disk full");
    // The display state comes from the first read only.
    EXPECT_EQ(step, "write");
    EXPECT_EQ(done, 4u);
    EXPECT_FALSE(child.has_value());
    EXPECT_FALSE(std::filesystem::exists(progress));
}

TEST(ExitStatusText, WritesHighCodesInHexadecimal)
{
    // Codes are decimal up to 0x7fffffff. From 0x80000000, where the top bit is set, they are
    // written as eight lower-case hexadecimal digits.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "exit code: 0"},
        {1, "exit code: 1"},
        {0x7fffffff, "exit code: 2147483647"},
        {0x80000000, "exit code: 0x80000000"},
        {0xc000013a, "exit code: 0xc000013a"},
        {0xffffffff, "exit code: 0xffffffff"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(installer::detail::exit_status_text(code), text) << code;
}
