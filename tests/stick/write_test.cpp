/*
 * Runs the drive writer against generated images and checks what reaches the drive, which progress
 * records appear and which exit code comes back. In most tests a loopback server hands out the
 * image, run_writer downloads it to an ordinary file that plays the drive, and the fixture
 * collects the records through a process-wide sink. The drive file starts out filled with a mark,
 * which shows the central rule: the first block is held back until the checksum matches, so a run
 * that fails or is stopped before then leaves it untouched. Tests that start the executable as a
 * separate process read the progress file instead, since the sink can't see that process.
 */
#include "stick/write.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "raw_server.h"
#include "release_server.h"
#include "stick/progress.h"
#include "support.h"

using namespace stick;
using namespace std::chrono_literals;

namespace {

// The writer's own block size under a short name, so a size such as mib4 + 1 falls just past a
// block boundary and the expected record counts follow from it.
constexpr std::size_t mib4 = block_size;

// The same size and seed give the same bytes in every run, and the stream doesn't settle into a
// short repeat, so a block written at the wrong offset shows up in a comparison.
std::string pattern(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    // This generator stays at zero for good once its state is zero. The + 1 makes seed 0 start
    // from 1 instead.
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return bytes;
}

// Expected checksums throughout these tests come from the same Sha256 class that is under test, so
// only the literal digests in KnownDigests tie it to outside values.
std::string sha256_hex(const std::string& bytes)
{
    Sha256 state;
    state.update(std::as_bytes(std::span(bytes.data(), bytes.size())));
    return hex_digest(state.finish());
}

// The image on a loopback server: whole, without a length, cut short, or missing.
class ImageServer {
public:
    // Returns once the server is running, so a request made straight afterwards finds it
    // listening. The handler reads the public fields at each request, so a test can set them after
    // construction but must do so before it starts the run.
    ImageServer()
    {
        m_server.Get("/image", [this](const httplib::Request&, httplib::Response& res) {
            ++requests;
            // The provider lambdas are called after this handler has returned, so they take the
            // pointer and the cut by value. The pointer leads to the member itself, so image must
            // stay unchanged until the run is over.
            const auto* data = &image;
            const std::size_t cut = cut_after;
            // Each call sends at most 65536 bytes and never goes past the cut. With a cut at 6
            // MiB, 96 calls send everything up to it, and the next one has offset == cut and
            // returns false.
            auto provide = [data, cut](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                if (offset >= cut)
                    return false; // Drops the connection mid-body.
                sink.write(data->data() + offset, std::min({length, cut - offset, std::size_t{65536}}));
                return true;
            };
            // The cut works only together with a length: the last branch doesn't look at
            // cut_after.
            if (with_length && cut == SIZE_MAX) {
                res.set_content(image, "application/octet-stream");
            } else if (with_length) {
                res.set_content_provider(image.size(), "application/octet-stream", provide);
            } else {
                // Without a length or chunks, the end of the connection is the only thing that
                // marks the end of the body, so the header announces that the connection will
                // close.
                res.set_header("Connection", "close");
                res.set_content_provider("application/octet-stream",
                                         [data](std::size_t offset, httplib::DataSink& sink) {
                                             // Ends the body. Returning true without done() would
                                             // only make the server ask for more.
                                             if (offset >= data->size()) {
                                                 sink.done();
                                                 return true;
                                             }
                                             sink.write(data->data() + offset,
                                                        std::min(data->size() - offset, std::size_t{65536}));
                                             return true;
                                         });
            }
        });
        // One request per connection, so the server doesn't hold a connection open waiting for
        // another.
        m_server.set_keep_alive_max_count(1);
        // Binding comes before the thread starts, so the port is known by the time url() can be
        // called. Listening blocks, which is why it gets a thread of its own.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::yield();
    }
    // The thread has to be joined before its member is destroyed, as destroying a joinable
    // std::thread ends the process.
    ~ImageServer() { stop(); }

    // May be called more than once: a test stops the server early to get refused connections, and
    // the destructor then calls this again and finds nothing to join. The port number is kept, so
    // url() still gives the old address.
    void stop()
    {
        m_server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }

    [[nodiscard]] std::string url(const std::string& path = "/image") const
    {
        return fmt::format("http://127.0.0.1:{}{}", m_port, path);
    }

    std::string image;
    bool with_length = true;
    // SIZE_MAX means that the body isn't cut. Any other value is the number of body bytes sent
    // before the connection drops.
    std::size_t cut_after = SIZE_MAX;
    // Counted on the server's threads and read by the test, hence atomic.
    std::atomic<int> requests = 0;

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

// Calls run_writer inside the test process and keeps each progress record as a line of text, so a
// test can check the whole sequence and not just the last record left in the progress file.
class Writer : public ::testing::Test {
protected:
    void SetUp() override
    {
        detail::set_record_sink([this](const std::filesystem::path&, const ProgressRecord& record) {
            std::string text = progress_text(record);
            // progress_text ends its text with a newline. It is dropped here so that records
            // compare with plain JSON literals.
            text.pop_back();
            records.push_back(text);
            // Called after the record is stored, so the count includes it and starts at 1. A test
            // can use this to create the stop file at an exact point of the run.
            if (on_record)
                on_record(records.size(), record);
        });
    }
    // The sink outlives the fixture and its lambda holds this, so it has to be cleared before the
    // fixture is destroyed.
    void TearDown() override { detail::set_record_sink({}); }

    // A drive file bigger than the image, filled with a mark so that untouched bytes show.
    void make_drive(std::size_t size) { test::write_text(drive, std::string(size, '\xAA')); }

    // The progress file and the stop file share a directory and a stem and differ only in their
    // extension, so this path and the one in create_stop_file must change together.
    WriteRequest request(const std::string& sha256)
    {
        return {server.url(), sha256, drive.string(), (dir / "zovoviz-uderadevo-1.json").string()};
    }

    // A fresh drive, no records and no stop file, for the next case of a table.
    void start_over(std::size_t drive_size)
    {
        records.clear();
        std::error_code ignored;
        // The error code overload doesn't throw, and an absent file is fine. A stop file left from
        // the case before would end the next run right after its prepare record.
        std::filesystem::remove(dir / "zovoviz-uderadevo-1.stop", ignored);
        make_drive(drive_size);
    }

    // Gives an empty text when nothing was recorded, so it can also be streamed into the message
    // of a failed assertion.
    [[nodiscard]] std::string final_record() const { return records.empty() ? "" : records.back(); }
    void create_stop_file() { test::write_text(dir / "zovoviz-uderadevo-1.stop", ""); }

    // Runs the writer with a Stop a second after its start, which must end the run within the next second.
    int run_stopped_after_a_second(const WriteRequest& r)
    {
        const auto start = std::chrono::steady_clock::now();
        // The jthread joins when this function returns, after the return value is taken. The stop
        // file therefore exists by then even if the run ended early, and can't turn up in the
        // middle of the next case.
        std::jthread stop([this] {
            std::this_thread::sleep_for(1s);
            create_stop_file();
        });
        const int code = run_writer(r);
        // One second until the stop file appears plus less than one second for the writer to
        // notice it and end.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        return code;
    }

    test::TempDir dir;
    // Initialised from dir, so it must stay declared after it.
    std::filesystem::path drive = dir / "drive.img";
    ImageServer server;
    std::vector<std::string> records;
    std::function<void(std::size_t, const ProgressRecord&)> on_record;
};

// Builds the expected text with the writer's own progress_text, so quotes and other special
// characters are escaped the same way, and cuts the final newline just as the sink does.
std::string error_record(const std::string& message)
{
    return progress_text(record::Error{message}).substr(0, progress_text(record::Error{message}).size() - 1);
}

// Answers with a head and as much of the body as it is given, then holds the connection open without
// a word more until the writer lets it go.
test::RawServer::Handler answer_then_hold(std::string bytes)
{
    // The handler owns its copy of the bytes because it runs later, on the server's side, when the
    // caller's string may be gone.
    return [bytes = std::move(bytes)](int fd) {
        test::send_all(fd, bytes);
        test::wait_for_close(fd);
    };
}

} // namespace

TEST(Sha256, KnownDigests)
{
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(ChecksumMatches, TrimsAndIgnoresCaseOnly)
{
    const std::string actual = sha256_hex("abc");
    std::string upper = actual;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    // Covers white space around the digits, upper case, one digit too few (63), one too many (65)
    // and 64 characters of which the last isn't a hex digit.
    const std::pair<std::string, bool> cases[] = {
        {actual, true}, {upper, true}, {" \t" + upper + "\r\n", true}, {actual.substr(1), false},
        {actual + "0", false}, {"", false}, {actual.substr(0, 63) + "g", false},
    };
    for (const auto& [expected, match] : cases)
        EXPECT_EQ(checksum_matches(expected, actual), match) << expected;
}

TEST(PhysicalDriveNumber, OnlyThePrefixAndDecimalDigits)
{
    // The prefix matches in any case, and the digits come back as text, so 012 keeps its zero.
    // They end up inside a PowerShell script, as in prepare7, so anything but digits after the
    // prefix must give no number.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"\\\\.\\PhysicalDrive7", "7"}, {"\\\\.\\PhysicalDrive012", "012"}, {"\\\\.\\PhysicalDrive", std::nullopt},
        {"\\\\.\\PhysicalDrive7x", std::nullopt}, {"\\\\.\\physicaldrive7", "7"}, {"\\\\.\\PHYSICALdrive8", "8"},
        {"\\\\?\\PhysicalDrive7", std::nullopt}, {"\\\\.\\PhysicalDisk7", std::nullopt},
        {"/tmp/drive.img", std::nullopt}, {"\\\\.\\PhysicalDrive-1", std::nullopt},
    };
    for (const auto& [disk, number] : cases)
        EXPECT_EQ(physical_drive_number(disk), number) << disk;
}

TEST_F(Writer, WritesTheImageAtTheStartAndLeavesTheRestAlone)
{
    // An empty image, part of a block, exactly one block, one byte more than a block, and three
    // blocks with a partial fourth.
    const std::size_t sizes[] = {0, 1000, mib4, mib4 + 1, 3 * mib4 + 12345};
    unsigned seed = 1;
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        records.clear();
        server.image = pattern(size, seed++);
        // The 10000 extra bytes keep their mark only if the writer stops exactly at the end of the
        // image, without rounding its last block up.
        make_drive(size + 10000);
        ASSERT_EQ(run_writer(request(sha256_hex(server.image))), 0) << final_record();

        const std::string content = test::read_text(drive);
        ASSERT_EQ(content.size(), size + 10000);
        // Compared as a bool so that a mismatch doesn't print megabytes of binary data.
        EXPECT_TRUE(content.compare(0, size, server.image) == 0);
        EXPECT_EQ(content.substr(size), std::string(10000, '\xAA'));

        // prepare, one write per block, one check per chunk after the held block, done.
        const std::size_t blocks = (size + mib4 - 1) / mib4;
        // For 3 * mib4 + 12345 bytes there are 4 blocks, so 2 + 4 + 3 = 9 records. For 1000 bytes
        // there is one block and no check, so 3, and an empty image gives just prepare and done.
        ASSERT_EQ(records.size(), 2 + blocks + (blocks > 0 ? blocks - 1 : 0));
        EXPECT_EQ(records.front(), R"({"step":"prepare"})");
        for (std::size_t i = 0; i < blocks; ++i) {
            const auto record = nlohmann::json::parse(records[1 + i]);
            const std::uint64_t written = std::min(size, (i + 1) * mib4);
            EXPECT_EQ(record["step"], "write");
            EXPECT_EQ(record["written"], written);
            EXPECT_EQ(record["total"], size);
            // done counts downloaded bytes and written counts the bytes of flushed blocks. The
            // download may run ahead of the blocks, but by no more than one read buffer and never
            // past the image.
            EXPECT_GE(record["done"].get<std::uint64_t>(), written);
            EXPECT_LE(record["done"].get<std::uint64_t>(), std::min<std::uint64_t>(size, written + read_buffer_size));
        }
        // Writes fill indexes 1 to blocks, so check i sits at blocks + i. Counting starts at 1
        // because the held block has no record of its own: with mib4 + 1 bytes the single check
        // already reports mib4 + 1.
        for (std::size_t i = 1; i < blocks; ++i)
            EXPECT_EQ(records[blocks + i],
                      fmt::format(R"({{"step":"check","done":{},"total":{}}})", std::min(size, (i + 1) * mib4), size));
        EXPECT_EQ(records.back(), R"({"step":"done"})");
        // Each record replaces the one before it in the progress file, so only the last is left.
        EXPECT_EQ(test::read_text(dir / "zovoviz-uderadevo-1.json"), "{\"step\":\"done\"}\n");
    }
}

TEST_F(Writer, ChecksumIsTrimmedAndCaselessAndLengthIsOptional)
{
    server.image = pattern(mib4 + 5, 9);
    server.with_length = false;
    std::string upper = sha256_hex(server.image);
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    make_drive(2 * mib4);
    ASSERT_EQ(run_writer(request(" " + upper + "\n")), 0) << final_record();
    EXPECT_EQ(test::read_text(drive).substr(0, server.image.size()), server.image);
    // Prepare, two writes, one check and done. The two writes are at indexes 1 and 2, and their
    // total of 0 means that the size isn't known.
    ASSERT_EQ(records.size(), 5u);
    for (const std::size_t i : {1, 2})
        EXPECT_EQ(nlohmann::json::parse(records[i])["total"], 0) << records[i];
}

TEST_F(Writer, DamagedDownloadNeverWritesTheFirstBlock)
{
    server.image = pattern(2 * mib4 + 100, 3);
    make_drive(3 * mib4);
    ASSERT_EQ(run_writer(request(sha256_hex("something else"))), 1);
    EXPECT_EQ(final_record(), error_record("The download is damaged (its checksum doesn't match). Try again."));
    const std::string content = test::read_text(drive);
    EXPECT_EQ(content.substr(0, mib4), std::string(mib4, '\xAA'));
    // Later blocks go to the drive while the download is still running, so they are already there
    // when the checksum turns out wrong. Only the first block waits for the result.
    EXPECT_EQ(content.substr(mib4, server.image.size() - mib4), server.image.substr(mib4));
    // No read-back after a mismatch.
    EXPECT_EQ(std::count_if(records.begin(), records.end(),
                            [](const std::string& r) { return r.find("\"check\"") != std::string::npos; }),
              0);
}

TEST_F(Writer, DownloadAndDriveFailuresComeWithTheirCause)
{
    server.image = pattern(1000, 4);
    make_drive(4096);
    auto missing = request(sha256_hex(server.image));
    missing.url = server.url("/missing");
    EXPECT_EQ(run_writer(missing), 1);
    // No write record comes between the two: a bad status ends the run before any block is
    // flushed.
    EXPECT_EQ(records, (std::vector<std::string>{
                           R"({"step":"prepare"})",
                           error_record(fmt::format("Couldn't download veruzIR: {}: status code 404", missing.url))}));

    records.clear();
    auto no_drive = request(sha256_hex(server.image));
    no_drive.disk = (dir / "no-drive.img").string();
    EXPECT_EQ(run_writer(no_drive), 1);
    // The message ends with the system's error number, here and below as Linux numbers them: 2 for
    // a missing file and 111 for a refused connection.
    EXPECT_EQ(final_record(), error_record(fmt::format("Couldn't open the USB drive ({}): No such file or directory "
                                                       "(os error 2)",
                                                       no_drive.disk)));
    // Opening a drive must not create it, or a mistyped path would quietly become a file holding
    // the image.
    EXPECT_FALSE(std::filesystem::exists(no_drive.disk));
    EXPECT_EQ(test::read_text(drive), std::string(4096, '\xAA'));

    records.clear();
    const auto url = server.url();
    // With the server gone its port refuses connections, which gives a connect error and not an
    // HTTP status.
    server.stop();
    EXPECT_EQ(run_writer(request(sha256_hex(server.image))), 1);
    EXPECT_EQ(final_record(), error_record(fmt::format("Couldn't download veruzIR: {}: Connection Failed: Connect "
                                                       "error: Connection refused (os error 111)",
                                                       url)));
}

TEST_F(Writer, ConnectionDroppedMidBodyLeavesNoFirstBlock)
{
    server.image = pattern(3 * mib4, 5);
    // The cut falls in the middle of the second block. One full block arrives and is held, the
    // second is never completed, and so nothing at all reaches the drive.
    server.cut_after = mib4 + mib4 / 2;
    make_drive(3 * mib4);
    EXPECT_EQ(run_writer(request(sha256_hex(server.image))), 1);
    ASSERT_EQ(records.size(), 3u);
    const auto first = nlohmann::json::parse(records[1]);
    EXPECT_EQ(first["total"], 3 * mib4);
    // written already includes the held block, although the drive still shows the mark everywhere.
    EXPECT_EQ(first["written"], mib4);
    EXPECT_TRUE(records[2].starts_with(R"({"step":"error","message":"Couldn't write to the USB drive: )")) << records[2];
    EXPECT_EQ(test::read_text(drive), std::string(3 * mib4, '\xAA'));
}

TEST_F(Writer, StopsAtTheNextBlockOrChunk)
{
    server.image = pattern(3 * mib4 + 7, 6);
    const std::string sha = sha256_hex(server.image);
    struct Case {
        const char* name;
        std::size_t stop_at; // create the stop file when this record is seen; 0: before the start
        std::size_t records; // records seen in all
        const char* last;
    };
    // The image makes 4 blocks, so a full run gives record 1 for prepare, 2 to 5 for writes, 6 to
    // 8 for checks and 9 for done. A stop seen at record 2 or 6 makes the next record the error.
    // After record 8 there is no chunk left to stop at, so the run still succeeds.
    const Case cases[] = {
        {"before the start", 0, 2, nullptr},
        {"during the write", 2, 3, nullptr},
        {"during the read-back", 6, 7, nullptr},
        {"after the last chunk", 8, 9, R"({"step":"done"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_over(4 * mib4);
        if (c.stop_at == 0)
            create_stop_file();
        // The count starts at 1, so a stop_at of 0 never matches here and that case relies on the
        // file created above.
        on_record = [&](std::size_t count, const ProgressRecord&) {
            if (count == c.stop_at)
                create_stop_file();
        };
        EXPECT_EQ(run_writer(request(sha)), c.last ? 0 : 1);
        EXPECT_EQ(records.size(), c.records);
        EXPECT_EQ(final_record(), c.last ? c.last : R"({"step":"error","message":"stopped"})");
        // A stop during the write leaves the first block unwritten.
        if (c.stop_at < 6) {
            // From record 6 on the read-back is under way and the first block has already been
            // written, so this holds only for the earlier stops.
            EXPECT_EQ(test::read_text(drive).substr(0, mib4), std::string(mib4, '\xAA'));
        }
    }
}

// The writer's total is the Content-Length by the one plain-decimal rule, while the client frames the
// body by its own strict reading: a length it can't use ends the download before the drive is touched.
TEST_F(Writer, TotalIsTheContentLengthReadAsAPlainNumber)
{
    server.image = pattern(mib4 + 1000, 21);
    const std::string size = std::to_string(server.image.size());
    const std::string sha = sha256_hex(server.image);
    struct Case {
        std::optional<std::string> length;
        std::optional<std::uint64_t> total; // nothing: the download fails
    };
    // 18446744073709551616 is 2^64, one more than 64 bits can hold, and counts as no length.
    // 9223372036854775808 is 2^63, which fits an unsigned value but not a signed one, and must be
    // reported in full. That run still succeeds although the body is far shorter, since the
    // connection ends and the checksum matches.
    const Case cases[] = {
        {size, server.image.size()},
        {"+" + size, server.image.size()},
        {"00" + size, server.image.size()},
        {size + " x", 0}, // the client reads the digits before the space
        {"18446744073709551616", 0}, // the client reads on to the end of the connection
        {"9223372036854775808", 9223372036854775808ull},
        {std::nullopt, 0},
        {"-1", std::nullopt},
        {"-5", std::nullopt},
        {"abc", std::nullopt},
        {"+", std::nullopt},
        {"++1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string name = c.length ? '"' + *c.length + '"' : "(none)";
        SCOPED_TRACE(name);
        start_over(2 * mib4);
        // Closing the connection ends the body in the cases where the length is absent or too
        // large to frame it.
        std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
        if (c.length)
            head += "Content-Length: " + *c.length + "\r\n";
        // A raw server sends the header exactly as spelled here, which allows values that an HTTP
        // library wouldn't produce.
        test::RawServer raw(test::answer(head + "\r\n" + server.image));
        auto r = request(sha);
        r.url = raw.url("/image");
        const int code = run_writer(r);
        if (!c.total) {
            EXPECT_EQ(code, 1);
            EXPECT_EQ(records, (std::vector<std::string>{
                                   R"({"step":"prepare"})",
                                   error_record(fmt::format("Couldn't download veruzIR: {}: Network Error: Invalid "
                                                            "Content-Length: value",
                                                            r.url))}));
            EXPECT_EQ(test::read_text(drive), std::string(2 * mib4, '\xAA'));
            continue;
        }
        EXPECT_EQ(code, 0) << final_record();
        ASSERT_EQ(records.size(), 5u);
        for (const std::size_t i : {1, 2})
            EXPECT_EQ(nlohmann::json::parse(records[i])["total"], *c.total) << records[i];
    }
}

// A Stop is answered within a second while the writer waits on a network that has gone quiet: for
// the response head, or in the middle of the body.
TEST_F(Writer, StopsWhileTheNetworkIsSilent)
{
    server.image = pattern(3 * mib4, 22);
    const std::string head = fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n", server.image.size());
    struct Case {
        const char* name;
        std::string answer;
        std::size_t records;
    };
    // The first two cases end with prepare and the error. In the third, one full block gives a
    // write record before the silence, and the further 1000 bytes leave the writer waiting inside
    // the second block.
    const Case cases[] = {
        {"no head", "", 2},
        {"half a head", "HTTP/1.1 200 OK\r\n", 2},
        {"the first block and a little", head + server.image.substr(0, mib4 + 1000), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_over(4 * mib4);
        test::RawServer quiet(answer_then_hold(c.answer));
        auto r = request(sha256_hex(server.image));
        r.url = quiet.url("/image");
        EXPECT_EQ(run_stopped_after_a_second(r), 1);
        EXPECT_EQ(records.size(), c.records);
        EXPECT_EQ(final_record(), R"({"step":"error","message":"stopped"})");
        EXPECT_EQ(test::read_text(drive).substr(0, mib4), std::string(mib4, '\xAA'));
    }
}

TEST(VerifyDrive, ReadsBackTheHeldBlockAndTheDownloadsDigest)
{
    test::TempDir dir;
    // Two full blocks and a partial third, with the first passed separately as the held block, so
    // the read-back has both whole and short chunks to go through.
    const std::string image = pattern(2 * mib4 + 5000, 23);
    const std::string held = image.substr(0, mib4);
    const std::string progress = (dir / "p.json").string();
    Sha256 state;
    state.update(std::as_bytes(std::span(image.data(), image.size())));
    const Digest download = state.finish();
    struct Case {
        const char* name;
        std::optional<std::size_t> flip_drive; // a byte changed on the drive
        std::optional<std::size_t> flip_held; // a byte changed in the held block given to the read-back
        std::size_t drive_size;
        std::optional<std::string> failure;
    };
    const std::string faulty = "Verification failed. The USB drive may be faulty. Try a different USB drive.";
    const std::string short_drive = "Couldn't verify the USB drive: failed to fill whole buffer";
    // A result of nullopt means that the drive is good. The case with byte 100 changed in both
    // places shows why comparing the drive with the held block isn't enough: they agree, and only
    // the digest of the download reveals the change.
    const Case cases[] = {
        {"as written", {}, {}, image.size() + 100, std::nullopt},
        {"a byte beyond what was written", image.size() + 10, {}, image.size() + 100, std::nullopt},
        {"a byte after the held block", mib4 + 100, {}, image.size(), faulty},
        {"the last byte written", image.size() - 1, {}, image.size(), faulty},
        {"the held block unlike the drive", {}, 100, image.size(), faulty},
        {"the held block and the drive alike, unlike the download", 100, 100, image.size(), faulty},
        {"a drive shorter than written", {}, {}, image.size() - 1, short_drive},
        {"a drive shorter than the held block", {}, {}, 1000, short_drive},
    };
    for (const auto& c : cases) {
        std::string drive = image;
        // Lengthens the drive with marks or cuts it short, depending on the case. A flipped
        // position has to lie below this size.
        drive.resize(c.drive_size, '\xAA');
        if (c.flip_drive)
            drive[*c.flip_drive] ^= 1;
        std::string given = held;
        if (c.flip_held)
            given[*c.flip_held] ^= 1;
        test::write_text(dir / "drive", drive);
        const auto result = verify_drive(dir / "drive", std::as_bytes(std::span(given.data(), given.size())),
                                         image.size(), download, progress);
        EXPECT_EQ(result, c.failure) << c.name;
    }
    // Even with nothing to compare, the drive is opened, and a failure to open it is reported as a
    // failed verification.
    const auto missing = verify_drive(dir / "missing", {}, 0, Sha256{}.finish(), progress);
    EXPECT_EQ(missing, "Couldn't verify the USB drive: No such file or directory (os error 2)");
}

TEST(FlushBlock, PadsTheLastBlockOfADeviceToWholeSectors)
{
    test::TempDir dir;
    test::write_text(dir / "drive", std::string(3 * 4096, '\xAA'));
    WriteRequest request{"", "", (dir / "drive").string(), (dir / "p.json").string()};
    DriveWriter writer;
    // The writer keeps a pointer to the request, so the request has to outlive it.
    writer.request = &request;
    // The record takes done from this counter, which is why it reports the 5000 bytes downloaded
    // while written reports the padded 8192.
    writer.downloaded = std::make_shared<std::atomic<std::uint64_t>>(5000);
    writer.file = std::move(*platform::open_drive(request.disk, platform::DriveAccess::ReadWrite));
    // With padding on, the 5000 bytes are rounded up to two sectors of 4096, which makes 8192, and
    // the last 3192 bytes are zeros.
    writer.pad = true;
    const std::string bytes = pattern(5000, 7);
    ASSERT_TRUE(drive_write_all(writer, std::as_bytes(std::span(bytes.data(), bytes.size()))));
    // Fewer bytes than a block are only gathered, so nothing is held until the flush.
    EXPECT_FALSE(writer.first);
    ASSERT_TRUE(flush_block(writer, true));
    // The first block flushed is kept in first instead of going to the file. This is an assertion
    // because the next lines dereference it.
    ASSERT_TRUE(writer.first);
    EXPECT_EQ(writer.first->size(), 8192u);
    EXPECT_EQ(writer.written, 8192u);
    EXPECT_TRUE(std::all_of(writer.first->begin() + 5000, writer.first->end(), [](std::byte b) { return b == std::byte{0}; }));
    EXPECT_EQ(test::read_text(dir / "p.json"), "{\"step\":\"write\",\"done\":5000,\"total\":0,\"written\":8192}\n");
    ASSERT_TRUE(flush_block(writer, true)); // An empty block does nothing.
    EXPECT_EQ(writer.written, 8192u);
}

namespace {

// A drive path "\\.\PhysicalDrive7" is a relative file name here, so the writer runs in the
// fixture's directory, with the fake PowerShell on PATH.
class PhysicalDrive : public Writer {
protected:
    void SetUp() override
    {
        Writer::SetUp();
        // The working directory and PATH belong to the whole process, so both are saved here and
        // put back in TearDown. Otherwise later tests would run with the changed values.
        m_cwd = std::filesystem::current_path();
        m_path = std::getenv("PATH");
        std::filesystem::current_path(dir.path);
        ::setenv("PATH", test::path_with_fakes().c_str(), 1);
        ::setenv("FAKE_POWERSHELL_DIR", fake.path.c_str(), 1);
        test::write_text(fake / "disks.json",
                         R"([{"Number": 7, "BusType": "USB", "IsBoot": false, "IsSystem": false}])");
    }
    void TearDown() override
    {
        ::unsetenv("FAKE_POWERSHELL_DIR");
        ::setenv("PATH", m_path.c_str(), 1);
        std::filesystem::current_path(m_cwd);
        Writer::TearDown();
    }

    // Backslashes are ordinary characters in a file name here, so the relative name in the request
    // and the full path in drive lead to the same file. The checksum is taken from server.image at
    // this point, so the image has to be set first.
    WriteRequest device_request(const std::string& disk)
    {
        drive = dir / disk;
        make_drive(2 * mib4);
        auto r = request(sha256_hex(server.image));
        r.disk = disk;
        return r;
    }

    // Checks the three fixed switches of each call itself and returns just the scripts, in the
    // order they were run.
    [[nodiscard]] std::vector<std::string> scripts() const
    {
        std::vector<std::string> list;
        for (const auto& call : test::powershell_calls(fake.path)) {
            EXPECT_EQ(call.size(), 4u);
            EXPECT_EQ(std::vector(call.begin(), call.begin() + 3),
                      (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-Command"}));
            list.push_back(call.back());
        }
        return list;
    }

    test::TempDir fake;

private:
    std::filesystem::path m_cwd;
    std::string m_path;
};

// Compared to the letter, so any change to the script has to be made here too. The refusals for a
// boot, system or non-USB disk come before the first command that changes anything. If the disk
// can't be taken offline it is cleared instead, and the script fails only if a volume is still
// found on it. The Stop preference turns errors into exceptions, which is what lets the catch
// blocks work.
const std::string prepare7 =
    "$ErrorActionPreference = 'Stop'; $d = 7; $disk = Get-Disk -Number $d; if ($disk.IsBoot -or $disk.IsSystem) { "
    "throw 'Windows runs from disk 7, so nothing on it was changed' }; if ($disk.BusType -ne 'USB') { throw 'disk 7 "
    "is not a USB drive, so nothing on it was changed' }; try { Set-Disk -Number $d -IsReadOnly $false } catch { }; "
    "try { Set-Disk -Number $d -IsOffline $true } catch { try { Clear-Disk -Number $d -RemoveData -RemoveOEM "
    "-Confirm:$false } catch { }; if (@(Get-Partition -DiskNumber $d -ErrorAction SilentlyContinue | Get-Volume "
    "-ErrorAction SilentlyContinue).Count -gt 0) { throw 'something on it is still in use' } }";
// Rereads the disk before bringing it back online, undoing the offline state that prepare7 sets.
const std::string restore7 = "Update-Disk -Number 7; Set-Disk -Number 7 -IsOffline $false";

} // namespace

TEST_F(PhysicalDrive, PreparesWritesAndRestores)
{
    server.image = pattern(mib4 + 3, 11);
    ASSERT_EQ(run_writer(device_request("\\\\.\\PhysicalDrive7")), 0) << final_record();
    // Exactly two calls: one before the download and one after the writing.
    EXPECT_EQ(scripts(), (std::vector<std::string>{prepare7, restore7}));
    EXPECT_EQ(test::read_text(drive).substr(0, server.image.size()), server.image);
}

TEST_F(PhysicalDrive, RestoresAfterAFailure)
{
    server.image = pattern(1000, 12);
    auto r = device_request("\\\\.\\PhysicalDrive7");
    // Replaces the right checksum that device_request filled in, so the run fails after the disk
    // has been prepared and must still restore it.
    r.sha256 = sha256_hex("other");
    EXPECT_EQ(run_writer(r), 1);
    EXPECT_EQ(final_record(), error_record("The download is damaged (its checksum doesn't match). Try again."));
    EXPECT_EQ(scripts(), (std::vector<std::string>{prepare7, restore7}));
}

TEST_F(PhysicalDrive, PrepareFailureTouchesNothingElse)
{
    server.image = pattern(1000, 13);
    // White space at both ends has to go, while the line break and the spaces inside the message
    // stay. The quotes and the backslash show that the text is escaped for JSON.
    test::write_text(fake / "prepare.stderr", "\r\n  Set-Disk : Access denied\r\n  \"line\" two \\ end\r\n\n");
    test::write_text(fake / "prepare.exit", "1");
    EXPECT_EQ(run_writer(device_request("\\\\.\\PhysicalDrive7")), 1);
    EXPECT_EQ(records, (std::vector<std::string>{
                           R"({"step":"prepare"})",
                           R"({"step":"error","message":"Windows couldn't prepare the USB drive: Set-Disk : Access )"
                           R"(denied\r\n  \"line\" two \\ end"})"}));
    // A failed prepare isn't followed by a restore, and the request count below shows that the
    // download wasn't started either.
    EXPECT_EQ(scripts(), std::vector<std::string>{prepare7});
    EXPECT_EQ(server.requests, 0);
    EXPECT_EQ(test::read_text(drive), std::string(2 * mib4, '\xAA'));
}

TEST_F(PhysicalDrive, MissingPowerShellIsAPrepareFailure)
{
    server.image = pattern(1000, 14);
    ::setenv("PATH", test::path_without_fakes().c_str(), 1);
    EXPECT_EQ(run_writer(device_request("\\\\.\\PhysicalDrive7")), 1);
    // The message carries the system's error for a program that can't be found, in the same form
    // as when the script itself fails.
    EXPECT_EQ(final_record(),
              error_record("Windows couldn't prepare the USB drive: No such file or directory (os error 2)"));
    EXPECT_EQ(server.requests, 0);
}

TEST_F(PhysicalDrive, RestoresAfterAStopWhileTheServerIsSilent)
{
    server.image = pattern(1000, 24);
    test::RawServer silent(answer_then_hold(""));
    auto r = device_request("\\\\.\\PhysicalDrive7");
    r.url = silent.url("/image");
    EXPECT_EQ(run_stopped_after_a_second(r), 1);
    // The server never answers, so no write record appears, yet the disk was already prepared and
    // has to be restored after the stop.
    EXPECT_EQ(records, (std::vector<std::string>{R"({"step":"prepare"})", R"({"step":"error","message":"stopped"})"}));
    EXPECT_EQ(scripts(), (std::vector<std::string>{prepare7, restore7}));
}

TEST_F(PhysicalDrive, OtherNamesAreOpenedVerbatimWithoutPowerShell)
{
    server.image = pattern(1000, 15);
    ASSERT_EQ(run_writer(device_request("\\\\.\\PhysicalDrive7x")), 0) << final_record();
    // The trailing x means that the name yields no drive number, so neither script runs and the
    // path is opened like any other file.
    EXPECT_EQ(scripts(), std::vector<std::string>{});
    EXPECT_EQ(test::read_text(drive).substr(0, 1000), server.image);
}

// The write command as the launcher starts it: a process of its own.
class WriteCommand : public Writer {};

TEST_F(WriteCommand, NamesTheFirstMissingOption)
{
    // Options are looked for in a fixed order: url, sha256, disk, progress. The fourth case lacks
    // both sha256 and progress and names only sha256. An option given last without its value
    // counts as missing.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"write"}, "--url"},
        {{"write", "--url"}, "--url"},
        {{"write", "--sha256", "s", "--disk", "d", "--progress", "p"}, "--url"},
        {{"write", "--url", "u", "--disk", "d"}, "--sha256"},
        {{"write", "--url", "u", "--sha256", "s", "--progress", "p"}, "--disk"},
        {{"write", "--url", "u", "--sha256", "s", "--disk", "d"}, "--progress"},
        {{"write", "--url", "u", "--sha256", "s", "--disk", "d", "--progress"}, "--progress"},
    };
    for (const auto& [args, missing] : cases) {
        const auto run = test::run_exe(args);
        // Exit code 2 marks a wrong command line, as distinct from 1 for a run that failed.
        EXPECT_EQ(run.code, 2) << missing;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "zovoviz-uderadevo write: " + missing + " <...>\n");
    }
}

TEST_F(WriteCommand, TakesTheOptionsInAnyOrder)
{
    server.image = pattern(mib4 + 100, 16);
    make_drive(2 * mib4);
    const auto progress = dir / "zovoviz-uderadevo-1.json";
    const auto run = test::run_exe({"write", "--progress", progress.string(), "--disk", drive.string(), "--sha256",
                                    sha256_hex(server.image), "--url", server.url()});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(test::read_text(progress), "{\"step\":\"done\"}\n");
    EXPECT_EQ(test::read_text(drive).substr(0, server.image.size()), server.image);
}

TEST_F(WriteCommand, DriveSmallerThanTheImageFailsAtItsEnd)
{
    // The file size limit stands in for the end of a small drive: writes beyond 8 MiB fail.
    server.image = pattern(3 * mib4, 17);
    make_drive(mib4);
    const auto progress = dir / "zovoviz-uderadevo-1.json";
    // The limit counts units of 512 bytes, so 8 MiB is 16384. Going past it normally kills the
    // process with XFSZ. The ignored signal is inherited through exec, so the write fails with
    // error 27 and the writer can report it. The program path arrives as $0 and its arguments as
    // $@.
    const std::string command = fmt::format("trap '' XFSZ; ulimit -f {}; exec \"$0\" \"$@\"", 2 * mib4 / 512);
    const auto run =
        test::run_program("/bin/sh", {"-c", command, ORVEL_EXE, "write", "--url", server.url(), "--sha256",
                                      sha256_hex(server.image), "--disk", drive.string(), "--progress",
                                      progress.string()});
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_EQ(test::read_text(progress),
              "{\"step\":\"error\",\"message\":\"Couldn't write to the USB drive: File too large (os error 27)\"}\n");
    // The second block still fits under the limit and the third is the one that fails, with the
    // first block held all along.
    EXPECT_EQ(test::read_text(drive).substr(0, mib4), std::string(mib4, '\xAA'));
}

TEST(WriteOverHttps, TheReleaseWebsiteImageReachesTheDrive)
{
    struct Case {
        std::vector<std::string> switches;
        std::size_t size;
        std::string record;
    };
    const std::string damaged = R"({"step":"error","message":"The download is damaged (its checksum doesn't match). Try again."})";
    // An empty record means that the run must fail with a write error, of which only the start is
    // compared. Damage at byte 10 falls in the held block and damage at 2 * mib4 in a later one,
    // and both must be caught by the checksum. The drop comes 10 bytes into the second block.
    const Case cases[] = {
        {{}, 0, R"({"step":"done"})"},
        {{"--no-length"}, 0, R"({"step":"done"})"},
        {{}, 1000, R"({"step":"done"})"},
        {{}, mib4 + 1, R"({"step":"done"})"},
        {{"--no-length"}, 2 * mib4 + 4097, R"({"step":"done"})"},
        {{"--damage", "10"}, mib4 + 1, damaged},
        {{"--damage", std::to_string(2 * mib4)}, 3 * mib4, damaged},
        {{"--drop-after", std::to_string(mib4 + 10)}, 2 * mib4, ""},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        auto switches = c.switches;
        switches.insert(switches.end(), {"--https", (dir / "tls").string(), "--size", std::to_string(c.size)});
        test::ReleaseServer server(switches, test::Scheme::Https);
        SCOPED_TRACE(fmt::format("{} bytes {}", c.size, fmt::join(c.switches, " ")));
        const auto drive = dir / "drive.img";
        const auto progress = dir / "zovoviz-uderadevo-1.json";
        // The 5000 extra bytes must keep their mark whether the run succeeds or fails.
        test::write_text(drive, std::string(c.size + 5000, '\xAA'));
        const auto run = test::run_exe({"write", "--url", server.url, "--sha256", server.sha256, "--disk",
                                        drive.string(), "--progress", progress.string()},
                                       server.env());
        const std::string record = test::read_text(progress);
        const std::string content = test::read_text(drive);
        ASSERT_EQ(content.size(), c.size + 5000);
        EXPECT_EQ(content.substr(c.size), std::string(5000, '\xAA'));
        if (c.record == R"({"step":"done"})") {
            EXPECT_EQ(run.code, 0);
            EXPECT_EQ(record, c.record + "\n");
            // The test never has the image itself, so the drive's content is checked against the
            // digest that the server gives.
            EXPECT_EQ(sha256_hex(content.substr(0, c.size)), server.sha256);
            continue;
        }
        EXPECT_EQ(run.code, 1);
        if (c.record.empty())
            EXPECT_TRUE(record.starts_with(R"({"step":"error","message":"Couldn't write to the USB drive: )")) << record;
        else
            EXPECT_EQ(record, c.record + "\n");
        // A failed run leaves the first block as it was.
        EXPECT_EQ(content.substr(0, std::min(c.size, mib4)), std::string(std::min(c.size, mib4), '\xAA'));
    }
}
