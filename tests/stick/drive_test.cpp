// The writer end to end onto a real block device: a loop device on a file of the test's own, so
// that the zero fill of a device and its unbuffered read-back run as they do on a USB drive.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <unistd.h>

#include "release_server.h"
#include "support.h"

namespace {

constexpr std::size_t mib4 = 4 * 1024 * 1024;
constexpr std::size_t fill_granule = 4096;
// Marks the drive's old bytes, so that any byte the writer wasn't meant to touch shows.
constexpr char old_byte = '\xAA';
constexpr std::size_t old_tail = 65536;

std::optional<std::string> find_losetup()
{
    for (const char* dir : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
        const auto path = std::filesystem::path(dir) / "losetup";
        if (::access(path.c_str(), X_OK) == 0)
            return path.string();
    }
    return std::nullopt;
}

// A loop device on a backing file, detached when the value goes, whatever the test did.
class LoopDevice {
public:
    LoopDevice(std::string losetup, const std::filesystem::path& file) : m_losetup(std::move(losetup))
    {
        const auto run = test::run_program(m_losetup, {"--find", "--show", file.string()});
        if (run.code != 0) {
            error = run.err;
            return;
        }
        path = run.out.substr(0, run.out.find('\n'));
    }
    ~LoopDevice() { detach(); }
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    // Detaching flushes the device into its file; safe to call again.
    void detach()
    {
        if (path.empty())
            return;
        const auto run = test::run_program(m_losetup, {"--detach", path});
        EXPECT_EQ(run.code, 0) << run.err;
        path.clear();
    }

    std::string path; // "/dev/loopN"; empty when it couldn't be set up
    std::string error;

private:
    std::string m_losetup;
};

} // namespace

TEST(Drive, WritesTheImageThenZerosUpTo4096AndLeavesTheRest)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "setting up a loop device needs root";
    if (!std::filesystem::exists("/dev/loop-control"))
        GTEST_SKIP() << "this machine has no loop devices";
    const auto losetup = find_losetup();
    ASSERT_TRUE(losetup) << "losetup isn't installed";

    // A single held block with a fill, held block and later blocks with a fill, and a length that
    // needs none.
    const std::size_t sizes[] = {5000, 2 * mib4 + 4097, mib4 + 8192};
    std::uint32_t seed = 1;
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        test::TempDir dir;
        const std::string image = test::pseudo_random_bytes(size, seed++);
        test::write_text(dir / "image.iso", image);
        test::ReleaseServer server({"--image", (dir / "image.iso").string()}, test::Scheme::Https);

        const std::size_t filled = (size + fill_granule - 1) / fill_granule * fill_granule;
        const auto backing = dir / "drive.img";
        test::write_text(backing, std::string(filled + old_tail, old_byte));
        LoopDevice drive(*losetup, backing);
        ASSERT_FALSE(drive.path.empty()) << drive.error;

        const auto progress = dir / "zovoviz-uderadevo-1.json";
        const auto run = test::run_exe({"write", "--url", server.url, "--sha256", server.sha256, "--disk",
                                        drive.path, "--progress", progress.string()},
                                       server.env());
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(test::read_text(progress), "{\"step\":\"done\"}\n");
        drive.detach();

        // Each check gives the offset of the first byte that is out of place.
        const std::string bytes = test::read_text(backing);
        ASSERT_EQ(bytes.size(), filled + old_tail);
        const auto differs = std::mismatch(image.begin(), image.end(), bytes.begin()).first;
        EXPECT_EQ(static_cast<std::size_t>(differs - image.begin()), size);
        EXPECT_EQ(bytes.find_first_not_of('\0', size), filled);
        EXPECT_EQ(bytes.find_first_not_of(old_byte, filled), std::string::npos);
    }
}
