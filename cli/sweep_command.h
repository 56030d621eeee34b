#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "sweep/sweep_run.h"

/// The options of `chainsim sweep plan|run|collect|slurm|status`, as parsed.
struct SweepCommand {
  CLI::App* sweep = nullptr;
  CLI::App* plan = nullptr;
  CLI::App* run = nullptr;
  CLI::App* collect = nullptr;
  CLI::App* slurm = nullptr;
  CLI::App* status = nullptr;

  std::string profile;
  std::vector<std::string> vary;
  std::vector<std::string> settings;
  std::string initial;
  std::string precision = "double";
  std::string fields = "probability";
  int32_t every = 1;
  std::string compress = CompressionName(DefaultCompression);
  std::string folder;
  int32_t jobs = 0;  // 0: one per processor
  std::string shard;
  int64_t point = -1;
  std::string averageOver;  // collect: the varied parameter an ensemble averages over
  int32_t tasks = 0;
  std::string time;
  std::string partition;
  int32_t cpusPerTask = 0;
  std::string memory;
  std::string account;
  std::string qos;
  int32_t maxRunning = 0;
  std::vector<std::string> sbatchOptions;
  std::string setupFile;
  bool submit = false;
  std::string formats = "png";        // collect: the pictures' --format
  bool noCaptions = false;            // collect: pictures without title or foot line
  std::vector<std::string> contours;  // collect: NAME=LEVEL[,LEVEL...] each
};

/// Adds the sweep commands to the application.
void AddSweepCommands(CLI::App& app, SweepCommand& command);

/// Performs the sweep command that was parsed, until the token stops it;
/// returns the exit status.
int RunSweepCommand(const SweepCommand& command, const StopToken& stop);
