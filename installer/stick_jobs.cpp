// The two background jobs the window runs for real; tests give the view jobs of their own instead.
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
