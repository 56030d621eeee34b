// A sweep on a real Slurm: a single-node cluster of this machine, started
// for the test (slurmctld and slurmd in the foreground, without munge), runs
// the job array that `chainsim sweep slurm --submit` writes and submits.
#include <H5Cpp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "tests/cli_data/data_reading.h"
#include "tests/support/missing_component.h"
#include "tests/support/process.h"
#include "tests/support/run_gate.h"
#include "tests/support/wait_until.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string Chainsim = CHAINSIM_BIN;

/// A port no one listens on now: the one the system gives a fresh socket.
int FreePort() {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
  close(socket);
  return ntohs(address.sin_port);
}

std::string HostName() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

std::string ProgramPath(const std::string& name) {
  for (const char* folder : {"/usr/sbin/", "/usr/bin/"}) {
    if (access((folder + name).c_str(), X_OK) == 0) return folder + name;
  }
  return "";
}

/// The cluster: its configuration in a folder of its own and its two daemons.
class SingleNodeSlurm {
 public:
  /// Starts the daemons and waits for the node to be idle; why not, if not.
  std::string Start() {
    if (ProgramPath("slurmctld").empty() || ProgramPath("slurmd").empty() ||
        ProgramPath("sbatch").empty()) {
      return "Slurm is not installed (slurmctld, slurmd, slurm-client)";
    }
    const std::string d = folder_.path();
    fs::create_directories(d + "/state");
    fs::create_directories(d + "/spool");
    std::ofstream(config_)
        << "ClusterName=chainsimtest\n"
        << "SlurmctldHost=" << HostName() << "\n"
        << "AuthType=auth/none\nCredType=cred/none\n"
        << "SlurmUser=root\nSlurmdUser=root\n"
        << "SlurmctldPort=" << FreePort() << "\n"
        << "SlurmdPort=" << FreePort() << "\n"
        << "StateSaveLocation=" << d << "/state\n"
        << "SlurmdSpoolDir=" << d << "/spool\n"
        << "SlurmctldPidFile=" << d << "/slurmctld.pid\n"
        << "SlurmdPidFile=" << d << "/slurmd.pid\n"
        << "SlurmctldLogFile=" << d << "/slurmctld.log\n"
        << "SlurmdLogFile=" << d << "/slurmd.log\n"
        << "ProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\n"
        << "JobAcctGatherType=jobacct_gather/none\nMpiDefault=none\n"
        << "SelectType=select/cons_tres\nSelectTypeParameters=CR_Core\n"
        << "SchedulerParameters=batch_sched_delay=0\nReturnToService=2\n"
        // A requeued task may start again after this long (120 s by default).
        << "AuthInfo=cred_expire=5\n"
        << "NodeName=" << HostName() << " CPUs=" << sysconf(_SC_NPROCESSORS_ONLN)
        << " State=UNKNOWN\n"
        << "PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP\n";
    controller_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{ProgramPath("slurmctld"), "-D", "-i", "-f", config_},
        Environment());
    node_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{ProgramPath("slurmd"), "-D", "-f", config_}, Environment());
    const bool idle = WaitUntil(
        [&] {
          if (controller_->Poll() || node_->Poll()) return true;
          const ProcessResult info =
              RunProcess({ProgramPath("sinfo"), "-h", "-o", "%t"}, Environment());
          return info.status == 0 && info.out.find("idle") != std::string::npos;
        },
        60s, 200ms);
    if (controller_->Poll() || node_->Poll() || !idle) {
      return "the Slurm daemons did not start: " + ReadFile(d + "/slurmctld.log") +
             ReadFile(d + "/slurmd.log") + controller_->Stderr() + node_->Stderr();
    }
    return "";
  }

  ~SingleNodeSlurm() {
    for (ChildProcess* daemon : {node_.get(), controller_.get()}) {
      if (daemon == nullptr) continue;
      daemon->Signal(SIGTERM);
      daemon->WaitFor(30s);
    }
  }

  std::vector<std::string> Environment() const { return {"SLURM_CONF=" + config_}; }

 private:
  TempFolder folder_;
  std::string config_ = folder_.File("slurm.conf");
  std::unique_ptr<ChildProcess> controller_;
  std::unique_ptr<ChildProcess> node_;
};

std::string PointFile(const std::string& folder, int point) {
  char name[32];
  std::snprintf(name, sizeof name, "/points/%06d.h5", point);
  return folder + name;
}

}  // namespace

/// How often the run in a point's file was continued; 0 if never.
int Resumptions(const std::string& path) {
  H5::Exception::dontPrint();
  try {
    return ReadIntAttribute(path, "resumptions");
  } catch (const H5::Exception&) {
    return 0;
  }
}

/// The job's tasks squeue shows running.
int RunningTasks(const SingleNodeSlurm& slurm, const std::string& job) {
  const ProcessResult queue = RunProcess(
      {ProgramPath("squeue"), "-h", "-j", job, "-t", "R", "-o", "%i"}, slurm.Environment());
  return static_cast<int>(std::count(queue.out.begin(), queue.out.end(), '\n'));
}

TEST(SlurmSweep, AThrottledArrayWhoseTaskIsStoppedRequeuesItAndEndsInTheBitsOfTheLocalSweep) {
  SingleNodeSlurm slurm;
  if (const std::string why = slurm.Start(); !why.empty()) SKIP_OR_FAIL_FOR_MISSING(why);

  TempFolder folder;
  const std::vector<std::string> plan = {"sweep",         "plan",        "chainsim71",   "--vary",
                                         "eta=0.6:1.1:3", "--vary",      "wPrime=0.5,1", "--set",
                                         "Max_t=30",      "--precision", "exact"};
  const int points = 6;
  const std::string local = folder.File("local"), cluster = folder.File("cluster");
  for (const std::string& out : {local, cluster}) {
    std::vector<std::string> args = {Chainsim};
    args.insert(args.end(), plan.begin(), plan.end());
    args.insert(args.end(), {"--out", out});
    ASSERT_EQ(RunProcess(args).status, 0);
  }
  ASSERT_EQ(RunProcess({Chainsim, "sweep", "run", local, "-j", "2"}).status, 0);

  // Submitted from elsewhere with the folder given relative to here. The
  // tasks' points are held at their first refresh until the gate opens, so
  // that a task is stopped in the middle of one, which its next start
  // continues from the checkpoint.
  const RunGate gate(folder);
  std::vector<std::string> environment = slurm.Environment();
  environment.push_back(gate.Environment());
  const ProcessResult submit =
      RunProcess({"/bin/sh", "-c",
                  "cd " + folder.path() + " && " + Chainsim +
                      " sweep slurm cluster --tasks 2 --max-running 1 --submit"},
                 environment);
  ASSERT_EQ(submit.status, 0) << submit.err;
  const std::string job = submit.out.substr(0, submit.out.find('\n'));
  ASSERT_FALSE(job.empty());
  const std::string script = ReadFile(cluster + "/sweep.sbatch");
  ASSERT_NE(script.find("--array=0-1%1"), std::string::npos) << script;
  ASSERT_NE(script.find("--requeue"), std::string::npos) << script;

  // Task 0 runs the even points: stopped once one of them has written its
  // file, as the time limit's warning or a preemption stops it.
  int mostRunning = 0;
  const bool midRun = WaitUntil(
      [&] {
        mostRunning = std::max(mostRunning, RunningTasks(slurm, job));
        return FileExists(cluster + "/points/000000.running.h5") ||
               FileExists(cluster + "/points/000002.running.h5");
      },
      120s, 100ms);
  ASSERT_TRUE(midRun) << "task 0 did not start a point";
  ASSERT_EQ(RunProcess({ProgramPath("scancel"), "--batch", "--signal=TERM", job + "_0"},
                       slurm.Environment())
                .status,
            0);
  // Open once the held point has stopped (or its task is already requeued),
  // for the rest to run through.
  const auto stopped = [&] {
    const std::string output = cluster + "/slurm/" + job + "_0.out";
    if (FileExists(output) && ReadFile(output).find("requeued") != std::string::npos) return true;
    H5::Exception::dontPrint();
    for (const char* point : {"000000", "000002"}) {
      try {
        if (ReadTextAttribute(cluster + "/points/" + point + ".running.h5", "end") == "stopped") {
          return true;
        }
      } catch (const H5::Exception&) {
        // not there, or still being written
      }
    }
    return false;
  };
  ASSERT_TRUE(WaitUntil(stopped, 120s, 100ms)) << "the held point did not stop";
  gate.Open();

  // sbatch --wait polls too slowly; squeue shows the job until its last task ends.
  const bool ended = WaitUntil(
      [&] {
        mostRunning = std::max(mostRunning, RunningTasks(slurm, job));
        const ProcessResult queue =
            RunProcess({ProgramPath("squeue"), "-h", "-j", job}, slurm.Environment());
        return queue.status != 0 || queue.out.find_first_not_of(" \n") == std::string::npos;
      },
      300s, 250ms);
  ASSERT_TRUE(ended) << "job " << job << " still queued";
  EXPECT_EQ(mostRunning, 1) << "the throttle let more tasks run at once";
  const std::string firstTask = ReadFile(cluster + "/slurm/" + job + "_0.out");
  EXPECT_NE(firstTask.find("requeued"), std::string::npos) << firstTask;
  EXPECT_NE(firstTask.find("start 1"), std::string::npos) << "task 0 never started again:\n"
                                                          << firstTask;
  int continued = 0;
  for (int point = 0; point < points; ++point) {
    SCOPED_TRACE(point);
    ASSERT_TRUE(FileExists(PointFile(cluster, point)))
        << ReadFile(cluster + "/failed/" + std::to_string(point));
    continued += Resumptions(PointFile(cluster, point));
    for (const char* name : {"final_state", "probability", "E"}) {
      const std::vector<double> a = ReadDataColumn(PointFile(local, point), name).values;
      const std::vector<double> b = ReadDataColumn(PointFile(cluster, point), name).values;
      ASSERT_EQ(a.size(), b.size()) << name;
      EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0) << name;
    }
  }
  EXPECT_EQ(continued, 1) << "the stopped point went on from its checkpoint";
  size_t outputs = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(cluster + "/slurm")) ++outputs;
  EXPECT_EQ(outputs, 2u) << "one output file per task, a requeued one's continued";
}
