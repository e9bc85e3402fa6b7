// The Windows program end to end under wine: the real zovoviz-uderadevo.exe as a child process
// of this Linux test, against the release server on 127.0.0.1. The Windows test stage runs it
// with ORVEL_WINE (the wine to run it with), ORVEL_WINDOWS_EXE and WINEPREFIX set.
#include <cstdint>
#include <cstdlib>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "release_server.h"
#include "support.h"

namespace {

// Wine's drive Z: is the Linux root.
std::string windows_path(const std::filesystem::path& path)
{
    std::string text = "Z:" + path.string();
    for (auto& c : text)
        if (c == '/')
            c = '\\';
    return text;
}

std::string setting(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Two blocks' worth and a bit, so the held first block and a short last one both occur.
std::string make_image()
{
    return test::pseudo_random_bytes(4 * 1024 * 1024 + 1000, 2024);
}

class Wine : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (setting("ORVEL_WINE").empty() || setting("ORVEL_WINDOWS_EXE").empty())
            GTEST_SKIP() << "run by the Windows test stage, which sets ORVEL_WINE and ORVEL_WINDOWS_EXE";
    }

    test::Run run(const std::vector<std::string>& args)
    {
        std::vector<std::string> line{setting("ORVEL_WINDOWS_EXE")};
        line.insert(line.end(), args.begin(), args.end());
        return test::run_program(setting("ORVEL_WINE"), line, env);
    }

    test::TempDir fixture;
    // The PowerShell stand-in sits where the system's own would be in the test stage's prefix.
    test::Env env{{"WINEDEBUG", "-all"},
                  {"FAKE_POWERSHELL_DIR", windows_path(fixture.path)},
                  {"ORVEL_STICK_BASE", "http://127.0.0.1:9"},
                  {"ORVEL_STICK_TEST_DISK", std::nullopt},
                  {"ORVEL_STICK_TEST_DISK_NAME", std::nullopt},
                  {"SSL_CERT_FILE", std::nullopt}};
};

class WineWithRelease : public Wine {
protected:
    void SetUp() override
    {
        Wine::SetUp();
        if (IsSkipped())
            return;
        test::write_text(fixture / "image.iso", image);
        server = std::make_unique<test::ReleaseServer>(
            std::vector<std::string>{"--image", (fixture / "image.iso").string()}, test::Scheme::Https);
        env["ORVEL_STICK_BASE"] = server->base;
        env["ORVEL_STICK_KEY"] = server->key;
        env["SSL_CERT_FILE"] = windows_path(server->ca);
    }

    std::filesystem::path drive_file(const std::string& content) const
    {
        const auto path = fixture / "drive.img";
        test::write_text(path, content);
        return path;
    }

    const std::string image = make_image();
    std::unique_ptr<test::ReleaseServer> server;
};

} // namespace

TEST_F(Wine, ListsPowerShellsDrivesAndTheTestDrive)
{
    test::write_text(fixture / "get-disk.stdout", "1\t8004304896\tSanDisk Cruzer\r\n2\t512\r\n");
    const auto drive = fixture / "drive.img";
    test::write_text(drive, std::string(12345, 'x'));
    env["ORVEL_STICK_TEST_DISK"] = windows_path(drive);
    env["ORVEL_STICK_TEST_DISK_NAME"] = "Stick \xE2\x80\x94 caf\xC3\xA9";
    const auto listed = run({"list"});
    EXPECT_EQ(listed.code, 0) << listed.err;
    EXPECT_EQ(listed.out, "\\\\.\\PhysicalDrive1\t8004304896\tSanDisk Cruzer\n\\\\.\\PhysicalDrive2\t512\t\n" +
                              windows_path(drive) + "\t12345\tStick \xE2\x80\x94 caf\xC3\xA9\n");
    EXPECT_EQ(listed.err, "");
    // The script reached PowerShell as one argument, its double quotes and backticks intact.
    const auto calls = test::powershell_calls(fixture.path);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{
                            "-NoProfile", "-NonInteractive", "-Command",
                            "Get-Disk | Where-Object { $_.BusType -eq 'USB' -and -not $_.IsBoot -and -not $_.IsSystem } "
                            "| ForEach-Object { \"$($_.Number)`t$($_.Size)`t$($_.FriendlyName)\" }"}));
}

TEST_F(Wine, KnowsItsUsageErrors)
{
    const auto make = run({"make"});
    EXPECT_EQ(make.code, 2);
    EXPECT_EQ(make.err, "zovoviz-uderadevo make: --disk <...>\n");
    const auto write = run({"write", "--url", "u", "--sha256", "s", "--disk", "d"});
    EXPECT_EQ(write.code, 2);
    EXPECT_EQ(write.err, "zovoviz-uderadevo write: --progress <...>\n");
}

TEST_F(Wine, WithoutTheWindowLibraryTheWindowCantOpen)
{
    // This build has no window: Qt for Windows isn't to be had here.
    const auto window = run({});
    EXPECT_EQ(window.code, 1);
    EXPECT_TRUE(window.err.starts_with("zovoviz-uderadevo's window: ")) << window.err;
    EXPECT_TRUE(window.err.ends_with(" (os error 126)\n")) << window.err;
}

TEST_F(WineWithRelease, PrintsTheLatestReleaseOverHttps)
{
    const auto latest = run({"latest"});
    EXPECT_EQ(latest.code, 0) << latest.err;
    EXPECT_EQ(latest.out, server->name + "\t" + server->url + "\t" + std::to_string(image.size()) + "\t" +
                              server->sha256 + "\n");
    EXPECT_EQ(latest.err, "");
}

TEST_F(WineWithRelease, TrustsNoCertificateBeyondTheSystemsStoreAndSslCertFile)
{
    // Without SSL_CERT_FILE the system's certificate store is asked, which doesn't know the test CA.
    env["SSL_CERT_FILE"] = std::nullopt;
    const auto untrusted = run({"latest"});
    EXPECT_EQ(untrusted.code, 1);
    EXPECT_EQ(untrusted.out, "");
    EXPECT_TRUE(untrusted.err.starts_with("zovoviz-uderadevo: ")) << untrusted.err;
    EXPECT_NE(untrusted.err.find("tls connection init failed"), std::string::npos) << untrusted.err;
}

TEST_F(WineWithRelease, WritesAndVerifiesATestDriveFile)
{
    const std::string tail(8192, 'T');
    const auto drive = drive_file(std::string(image.size(), '\0') + tail);
    const auto progress = fixture / "progress.json";
    const auto write = run({"write", "--url", server->url, "--sha256", server->sha256, "--disk", windows_path(drive),
                            "--progress", windows_path(progress)});
    EXPECT_EQ(write.code, 0) << write.err;
    EXPECT_EQ(write.out, "");
    EXPECT_EQ(write.err, "");
    // Byte for byte, and nothing beyond the image's end touched: a file is not padded or truncated.
    EXPECT_TRUE(test::read_text(drive) == image + tail);
    EXPECT_EQ(test::read_text(progress), "{\"step\":\"done\"}\n");
}

TEST_F(WineWithRelease, ADamagedDownloadLeavesTheFirstBlockUntouched)
{
    const auto drive = drive_file(std::string(image.size(), 'o'));
    const auto progress = fixture / "progress.json";
    const std::string wrong(64, '0');
    const auto write = run({"write", "--url", server->url, "--sha256", wrong, "--disk", windows_path(drive),
                            "--progress", windows_path(progress)});
    EXPECT_EQ(write.code, 1);
    EXPECT_EQ(test::read_text(progress),
              "{\"step\":\"error\",\"message\":\"The download is damaged (its checksum doesn't match). Try again.\"}\n");
    const std::string written = test::read_text(drive);
    const std::size_t block = 4 * 1024 * 1024;
    ASSERT_EQ(written.size(), image.size());
    EXPECT_TRUE(written.compare(0, block, std::string(block, 'o')) == 0);
    EXPECT_TRUE(written.compare(block, std::string::npos, image, block) == 0);
}

TEST_F(WineWithRelease, MakesATestDriveWithTheWriterAsItsOwnChild)
{
    const auto drive = drive_file(std::string(image.size(), '\0'));
    const auto make = run({"make", "--disk", windows_path(drive)});
    EXPECT_EQ(make.code, 0) << make.err;
    EXPECT_EQ(make.out, "Your USB drive is ready\n");
    EXPECT_EQ(make.err, "");
    EXPECT_TRUE(test::read_text(drive) == image);
}

TEST_F(WineWithRelease, StartsTheWriterThroughStartProcessForADevicePath)
{
    // A path that is no regular file takes the elevated road: the stand-in carries out
    // Start-Process, and the writer gets as far as opening the drive, which Windows refuses: no
    // file name holds a double quote.
    const std::string disk = windows_path(fixture / "it's a \"drive\" \\");
    const auto make = run({"make", "--disk", disk});
    EXPECT_EQ(make.code, 1);
    const std::string head = "Couldn't open the USB drive (" + disk + "): ";
    EXPECT_TRUE(make.out.starts_with(head) && make.out.ends_with(" (os error 123)\n")) << make.out;

    const auto started = nlohmann::json::parse(test::read_text(fixture / "started.jsonl"), nullptr, false);
    ASSERT_TRUE(started.is_array() && started.size() == 10u) << test::read_text(fixture / "started.jsonl");
    EXPECT_TRUE(started[0].get<std::string>().ends_with("\\zovoviz-uderadevo.exe")) << started[0];
    const std::vector<std::string> arguments(started.begin() + 1, started.begin() + 9);
    EXPECT_EQ(arguments, (std::vector<std::string>{"write", "--disk", disk, "--url", server->url, "--sha256",
                                                   server->sha256, "--progress"}));
    EXPECT_TRUE(started[9].get<std::string>().ends_with(".json")) << started[9];
}
