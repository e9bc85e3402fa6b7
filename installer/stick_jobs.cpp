// The two background jobs, apart from the rest of the view so that code which injects its own
// jobs links without the release finder and the drive lister.
#include "stick.h"
#include "stick_view.h"

namespace installer {

Result<stick::Release> release_job()
{
    return stick::find_latest_release();
}

std::vector<stick::Disk> disks_job()
{
    return stick::list_usb_disks();
}

StickJobs default_jobs()
{
    StickJobs jobs;
    jobs.find_release = release_job;
    jobs.list_disks = disks_job;
    jobs.start_writer = installer::start_writer;
    return jobs;
}

} // namespace installer
