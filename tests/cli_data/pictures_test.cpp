// The pictures of a batch run: drawn offscreen at the end of a run and again
// from its data file, the same pixels both ways, with no display at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QColor>
#include <QImage>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

#include "pictures/colour_maps.h"
#include "pictures/run_pictures.h"
#include "profiles/program_profile.h"
#include "store/data_file_reader.h"
#include "tests/cli_data/data_reading.h"
#include "tests/support/process.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;

const std::string Chainsim = CHAINSIM_BIN;

// A display that does not exist and a platform that would need one: the
// pictures must not care.
const std::vector<std::string> NoDisplay = {"DISPLAY=:99", "QT_QPA_PLATFORM=xcb"};

const std::vector<std::string> AllPictures = {"profile.png", "displacement.png",  "spacetime.png",
                                              "centre.png",  "participation.png", "peak.png",
                                              "energy.png"};

ProcessResult RunWithoutDisplay(const std::vector<std::string>& args) {
  return RunProcess(args, NoDisplay);
}

/// The names in the folder, sorted.
std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

/// How many pixels of the picture have exactly this colour.
int PixelsOf(const QImage& image, QColor color) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == color;
  }
  return count;
}

int DistinctColours(const QImage& image) {
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
  }
  return static_cast<int>(colours.size());
}

}  // namespace

TEST(Pictures, AreTheSameFromTheRunAndFromItsDataFile) {
  TempFolder folder;
  const std::string data = folder.File("run.h5");
  const ProcessResult run = RunWithoutDisplay({Chainsim, "run", "chainsim101", "--steps", "3000",
                                               "--output", data, "--plot", folder.File("run")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(FolderNames(folder.File("run")), Sorted(AllPictures));

  const ProcessResult plot =
      RunWithoutDisplay({Chainsim, "plot", data, "--plot", folder.File("again")});
  ASSERT_EQ(plot.status, 0) << plot.err;
  for (const std::string& name : AllPictures) {
    SCOPED_TRACE(name);
    const std::string picture = ReadFile(folder.File("run/" + name));
    EXPECT_EQ(picture.substr(1, 3), "PNG");
    EXPECT_EQ(ReadFile(folder.File("again/" + name)), picture);
  }

  // The series in the colours their legends name, and a map in many colours.
  const QImage profile(QString::fromStdString(folder.File("run/profile.png")));
  EXPECT_GT(PixelsOf(profile, Qt::blue), 100);
  EXPECT_GT(PixelsOf(profile, Qt::magenta), 100);
  const QImage displacement(QString::fromStdString(folder.File("run/displacement.png")));
  EXPECT_GT(PixelsOf(displacement, Qt::red), 100);
  const QImage map(QString::fromStdString(folder.File("run/spacetime.png")));
  EXPECT_EQ(map.size(), QSize(900, 500));
  EXPECT_GT(DistinctColours(map), 100);
  for (const std::string name : {"centre.png", "participation.png", "peak.png", "energy.png"}) {
    const QImage overTime(QString::fromStdString(folder.File("run/" + name)));
    EXPECT_GT(PixelsOf(overTime, Qt::blue), 100) << name;
  }
}

TEST(Pictures, OfARunWithoutDataFileLeaveNoFileBehind) {
  // The run keeps its rows in a temporary data file until the pictures are drawn.
  TempFolder folder;
  std::filesystem::create_directory(folder.File("tmp"));
  std::vector<std::string> environment = NoDisplay;
  environment.push_back("TMPDIR=" + folder.File("tmp"));
  ChildProcess child(
      {Chainsim, "run", "chainsim71", "--steps", "1000", "--plot", folder.File("pictures")},
      environment);
  ASSERT_EQ(child.Wait(), 0) << child.Stderr();
  EXPECT_EQ(FolderNames(folder.File("pictures")), Sorted(AllPictures));
  for (const std::string& name : FolderNames(folder.File("tmp"))) {
    EXPECT_EQ(std::filesystem::path(name).extension(), "") << name;  // Qt's runtime folder only
  }
}

TEST(Pictures, OfTheRunnersOwnFileOfEveryFieldAreDrawnAndItsReadersCountEveryValue) {
  // N = 20000 with a refresh a step: 182 MiB of probabilities, within the
  // budget of a reader that holds them, and as many displacements beside
  // them.
  TempFolder folder;
  const std::string data = folder.File("all.h5");
  const ProcessResult run = RunProcess({Chainsim, "run", "chainsim71", "--set", "N=20000", "--set",
                                        "refreshEvery=1", "--set", "Max_t=12", "--precision",
                                        "double", "--fields", "all", "--output", data, "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  // No picture draws the displacements' rows: they are not read for them,
  // and the probabilities are read a block of rows at a time, so that the
  // picture program holds far less than they take.
  const ProcessResult plot =
      RunWithoutDisplay({Chainsim, "plot", data, "--plot", folder.File("p")});
  EXPECT_EQ(plot.status, 0) << plot.err;
  EXPECT_EQ(FolderNames(folder.File("p")), Sorted(AllPictures));
  rusage children = {};
  getrusage(RUSAGE_CHILDREN, &children);
  EXPECT_LT(children.ru_maxrss / 1024, 140) << "MiB at the peak of the run or its pictures";

  // The rows read block by block are the rows read whole.
  const RunRecord whole = ReadRunRecord(data, DataFields::Probability);
  size_t value = 0, rows = 0, differ = 0;
  ForEachProbabilityRow(data, [&](const double* row) {
    for (int32_t n = 0; n < 20000; ++n) differ += row[n] != whole.probability[value++];
    ++rows;
  });
  EXPECT_EQ(rows, whole.Rows());
  EXPECT_EQ(value, whole.probability.size());
  EXPECT_EQ(differ, 0u);
  // A reader of every field counts them before it reads a row.
  try {
    ReadRunRecord(data);
    ADD_FAILURE() << "read beyond the budget";
  } catch (const DataFileError& error) {
    EXPECT_NE(std::string(error.what()).find("more than the 256 MiB a reader may take"),
              std::string::npos)
        << error.what();
  }
}

TEST(Pictures, OfAKilledRunLackOnlyTheFinalDisplacements) {
  TempFolder folder;
  const std::string data = folder.File("run.h5");
  ChildProcess child({Chainsim, "run", "chainsim101", "--output", data});
  // Killed between flushes, once one has put rows in the file.
  ASSERT_TRUE(WaitUntil([&] { return ReadableRows(data) > 0; }, 120s))
      << "no rows flushed to the data file within 120 s: " << child.Stderr();
  child.Signal(SIGKILL);
  child.Wait();

  const ProcessResult plot =
      RunWithoutDisplay({Chainsim, "plot", data, "--plot", folder.File("p")});
  ASSERT_EQ(plot.status, 0) << plot.err;
  EXPECT_EQ(FolderNames(folder.File("p")), Sorted({"profile.png", "spacetime.png", "centre.png",
                                                   "participation.png", "peak.png", "energy.png"}));
}

TEST(Pictures, NameTheArithmeticOfTheRunUnderEachPicture) {
  RunRecord run;
  run.profile = "chainsim71";
  run.initialScheme = "FlatReal";
  run.initial = "FlatReal";
  run.end = "completed";
  run.ModelParams = ModelParamsOf(Chainsim71Profile);
  for (const std::string precision : {"exact", "double"}) {
    run.precision = precision;
    const std::string line = FootLine(run);
    EXPECT_EQ(line.rfind("chainsim71: N = 71, ", 0), 0u) << line;
    EXPECT_NE(line.find(", initial FlatReal, " + precision + " arithmetic; run completed"),
              std::string::npos)
        << line;
  }
  // Each value as the shortest text that reads back as the run's double:
  // neither rounded to another value nor shown with its binary tail.
  run.ModelParams.eta = 0.1234567891;
  run.ModelParams.kappa = 0.8;
  run.ModelParams.wSquared = 100;
  const std::string line = FootLine(run);
  EXPECT_NE(line.find("eta = 0.1234567891,"), std::string::npos) << line;
  EXPECT_NE(line.find("kappa = 0.8,"), std::string::npos) << line;
  EXPECT_NE(line.find("wSquared = 100,"), std::string::npos) << line;
}

TEST(Pictures, RefuseWhatCannotBeDrawn) {
  TempFolder folder;
  ASSERT_TRUE(std::ofstream(folder.File("file")).good());
  const std::vector<std::vector<std::string>> cases = {
      {Chainsim, "plot", folder.File("missing.h5"), "--plot", folder.File("p")},
      {Chainsim, "plot", folder.File("file"), "--plot", folder.File("p")},
      {Chainsim, "plot", folder.File("file")},
      {Chainsim, "run", "chainsim71", "--steps", "10", "--output", folder.File("run.h5"), "--plot",
       folder.File("file")},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args[2] + " " + args.back());
    const ProcessResult run = RunWithoutDisplay(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("chainsim: error: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  EXPECT_FALSE(FileExists(folder.File("run.h5")));
}

// The pictures draw the run's own start, whatever
// --initial chose, and name it as --initial spelled it.
TEST(Pictures, DrawTheRunsOwnInitialProfile) {
  TempFolder folder;
  const std::string data = folder.File("run.h5");
  const ProcessResult run = RunWithoutDisplay(
      {Chainsim, "run", "chainsim71", "--precision", "double", "--initial", "gaussian:20:3:0",
       "--set", "Max_t=5", "--output", data, "--plot", folder.File("p"), "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  const RunRecord record = ReadRunRecord(data);
  ASSERT_EQ(record.initialState.size(), 4u * 71);
  EXPECT_EQ(record.initial, "gaussian:20:3:0");
  const StartProfile start = StartOf(record);
  ASSERT_EQ(start.probability.size(), 71u);
  const auto peak = std::max_element(start.probability.begin(), start.probability.end());
  EXPECT_EQ(peak - start.probability.begin(), 20);
  EXPECT_GT(*peak, 0.1);  // a packet of width 3, not the flat 1/71
  EXPECT_LT(start.probability[60], 1e-10);
  EXPECT_LT(start.displacement[20], -0.1);
  EXPECT_NEAR(start.displacement[60], 0, 1e-10);
  const std::string foot = FootLine(record);
  EXPECT_NE(foot.find("initial gaussian:20:3:0"), std::string::npos) << foot;
  EXPECT_EQ(foot.find("FlatReal"), std::string::npos) << foot;
  // --no-captions reaches the picture program: no foot line, no title.
  const ProcessResult bare = RunWithoutDisplay(
      {Chainsim, "plot", data, "--plot", folder.File("bare"), "--format", "svg", "--no-captions"});
  ASSERT_EQ(bare.status, 0) << bare.err;
  const std::string svg = ReadFile(folder.File("bare/profile.svg"));
  EXPECT_EQ(svg.find("chainsim71:"), std::string::npos);
  EXPECT_EQ(svg.find("Probability |b_n|"), std::string::npos);

  // The picture: the fuchsia start reaches far above the flat 1/71 line, to
  // about the height of the blue end (the packet spreads little by t = 5).
  const QImage profile(QString::fromStdString(folder.File("p/profile.png")));
  int topFuchsia = profile.height();
  for (int y = 0; y < profile.height() && topFuchsia == profile.height(); ++y) {
    for (int x = 0; x < profile.width(); ++x) {
      if (profile.pixelColor(x, y) == QColor(Qt::magenta)) {
        topFuchsia = y;
        break;
      }
    }
  }
  EXPECT_LT(topFuchsia, profile.height() / 3);
}

TEST(Pictures, OfAContinuedRunKeepItsInitialState) {
  TempFolder folder;
  const std::string data = folder.File("run.h5");
  ProcessResult run = RunWithoutDisplay({Chainsim, "run", "chainsim71", "--initial", "site:35",
                                         "--steps", "300", "--output", data, "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<double> before = ReadRunRecord(data).initialState;
  ASSERT_EQ(before.size(), 4u * 71);
  EXPECT_EQ(before[4 * 35], 1.0);
  run = RunWithoutDisplay({Chainsim, "run", "--resume", data, "--steps", "600", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  const RunRecord after = ReadRunRecord(data);
  EXPECT_EQ(after.initialState, before);
  EXPECT_EQ(after.initial, "site:35");
  EXPECT_EQ(StartOf(after).probability[35], 1.0);
}

TEST(Pictures, ThatTheDiskCannotHoldAreEveryOneNamedAndNoneLeftCut) {
  TempFolder folder;
  const std::string data = folder.File("run.h5");
  ASSERT_EQ(RunProcess({Chainsim, "run", "chainsim71", "--steps", "3000", "--output", data}).status,
            0);
  // A disk on which no file grows beyond 4 KiB, as far as the pictures can
  // tell; every picture of this run is larger.
  ChildProcess plot({Chainsim, "plot", data, "--plot", folder.File("pictures")}, NoDisplay, [] {
    const rlimit limit = {4 << 10, 4 << 10};
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_IGN);
  });
  EXPECT_EQ(plot.Wait(2min), 1);
  const std::string error = plot.Stderr();
  for (const std::string& name : AllPictures) {
    EXPECT_NE(error.find(folder.File("pictures/" + name)), std::string::npos) << error;
  }
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
  if (FileExists(folder.File("pictures"))) {
    EXPECT_EQ(FolderNames(folder.File("pictures")), std::vector<std::string>{})
        << "neither a cut picture nor a temporary one is left";
  }
}

namespace {

/// A run of `sites` sites and `rows` rows `step` apart in time from t = 0,
/// with |b_n|^2 of each row and site from probability(row, n); the file
/// keeps the peak probability of each row, not P.
RunRecord MapRun(int32_t sites, int rows, double step,
                 const std::function<double(int, int)>& probability) {
  RunRecord run;
  run.profile = "chainsim71";
  run.initialScheme = run.initial = "FlatReal";
  run.precision = "double";
  run.end = "completed";
  run.ModelParams = ModelParamsOf(Chainsim71Profile);
  run.ModelParams.N = sites;
  for (int row = 0; row < rows; ++row) {
    run.t.push_back(step * row);
    run.X.push_back(sites / 2.0);
    run.E.push_back(-1);
    double peak = 0;
    for (int n = 0; n < sites; ++n) {
      run.probability.push_back(probability(row, n));
      peak = std::max(peak, run.probability.back());
    }
    run.peakProbability.push_back(peak);
  }
  return run;
}

/// A run of ten sites, a row every 10 up to t = 1000, spread evenly until
/// the charge gathers on site 4 at t = trapped.
RunRecord TrappingRun(double trapped) {
  return MapRun(10, 101, 10.0, [=](int row, int n) {
    return 10.0 * row < trapped ? 0.1 : n == 4 ? 1 : 0;
  });
}

}  // namespace

TEST(Pictures, ATimeAxisOnALogScaleShowsAnEarlyTrapping) {
  const struct {
    const char* what;
    double trapped;
    TimeAxis asked;
    bool log;
  } cases[] = {{"trapped early, automatic", 50, TimeAxis::Automatic, true},
               {"trapped late, automatic", 500, TimeAxis::Automatic, false},
               {"never trapped, automatic", 2000, TimeAxis::Automatic, false},
               {"trapped late, log asked", 500, TimeAxis::Log, true},
               {"trapped early, linear asked", 50, TimeAxis::Linear, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(TimeAxisIsLog(TrappingRun(c.trapped), c.asked), c.log) << c.what;
  }
  RunRecord single = TrappingRun(50);
  single.t.resize(2);  // t = 0 and t = 10: no span of log t
  EXPECT_FALSE(TimeAxisIsLog(single, TimeAxis::Log));

  // In the map the trapped site's column is bright from t = 50 on: 95 % of
  // a linear axis from 0 to 1000, but (3 - log10 50) / 2 = 65 % of a log
  // axis from 10 to 1000.
  QCPColorGradient gradient = SequentialGradient();
  const QColor spread = QColor::fromRgb(gradient.color(0.1, QCPRange(0, 1), false));
  const QColor bright = QColor::fromRgb(gradient.color(1, QCPRange(0, 1), false));
  for (const auto& [axis, share] : {std::pair{TimeAxis::Linear, 0.955}, {TimeAxis::Log, 0.65}}) {
    TempFolder folder;
    PictureOptions options;
    options.timeAxis = axis;
    DrawRunPictures(TrappingRun(50), folder.path(), options);
    const QImage map(QString::fromStdString(folder.File("spacetime.png")));
    int best = 0, brightest = 0, darkest = 0;
    for (int x = 0; x < map.width(); ++x) {
      int b = 0, d = 0;
      for (int y = 0; y < map.height(); ++y) {
        b += map.pixelColor(x, y) == bright;
        d += map.pixelColor(x, y) == spread;
      }
      if (b > best) {
        best = b;
        brightest = b;
        darkest = d;
      }
    }
    ASSERT_GT(brightest, 100);
    EXPECT_NEAR(static_cast<double>(brightest) / (brightest + darkest), share, 0.02)
        << (axis == TimeAxis::Log ? "log" : "linear");
  }
}

namespace {

/// The middles of the runs of lines (columns if `across`, else rows) of the
/// picture in which at least half as many pixels have the colour as in the
/// line that has the most.
std::vector<double> BrightLines(const QImage& image, QColor colour, bool across) {
  const int lines = across ? image.width() : image.height();
  const int along = across ? image.height() : image.width();
  std::vector<int> counts(lines);
  for (int i = 0; i < lines; ++i) {
    for (int j = 0; j < along; ++j) {
      counts[i] += (across ? image.pixelColor(i, j) : image.pixelColor(j, i)) == colour;
    }
  }
  const int most = *std::max_element(counts.begin(), counts.end());
  std::vector<double> middles;
  for (int i = 0; i < lines;) {
    if (most == 0 || 2 * counts[i] < most) {
      ++i;
      continue;
    }
    const int first = i;
    while (i < lines && 2 * counts[i] >= most) ++i;
    middles.push_back((first + i - 1) / 2.0);
  }
  return middles;
}

}  // namespace

TEST(Pictures, TheMapKeepsAPeakOfOneSiteOrOneRowWhereverItFalls) {
  // Many more sites, or rows, than the map has pixels: each pixel shows the
  // largest |b_n|^2 it covers, so every one-site and one-row peak is there,
  // where its site or its row is. A pixel that showed one of its sites (or
  // rows) would lose most of them.
  const std::vector<int> peaks = {137, 1001, 1723, 2222, 2950, 3333, 3891, 4100, 4567, 4998};
  const QColor bright = QColor::fromRgb(SequentialGradient().color(1, QCPRange(0, 1), false));
  PictureOptions options;
  options.timeAxis = TimeAxis::Linear;
  for (const bool sites : {true, false}) {
    SCOPED_TRACE(sites ? "one-site peaks over 5000 sites" : "one-row peaks over 5000 rows");
    const auto at = [&](int place) {
      return std::count(peaks.begin(), peaks.end(), place) > 0 ? 1.0 : 0.1;
    };
    const RunRecord run = sites ? MapRun(5000, 20, 1.0, [&](int, int n) { return at(n); })
                                : MapRun(40, 5000, 1.0, [&](int row, int) { return at(row); });
    TempFolder folder;
    DrawRunPictures(run, folder.path(), options);
    const QImage map(QString::fromStdString(folder.File("spacetime.png")));
    const std::vector<double> lines = BrightLines(map, bright, sites);
    ASSERT_EQ(lines.size(), peaks.size());
    // In their places: evenly along the axis as the first and the last
    // place them, within two pixels (rows are drawn upwards).
    for (size_t k = 0; k < peaks.size(); ++k) {
      const double share = static_cast<double>(peaks[k] - peaks[0]) / (peaks.back() - peaks[0]);
      const double expected = sites ? lines.front() + share * (lines.back() - lines.front())
                                    : lines.back() + share * (lines.front() - lines.back());
      EXPECT_NEAR(lines[sites ? k : peaks.size() - 1 - k], expected, 2.0) << peaks[k];
    }
  }
}

TEST(Pictures, TheMapOfARunStoppedAtItsFirstRefreshShowsThatRow) {
  // One row, all on site 4: a band of the brightest colour above it.
  const RunRecord run = MapRun(10, 1, 1.0, [](int, int n) { return n == 4 ? 1.0 : 0.0; });
  TempFolder folder;
  DrawRunPictures(run, folder.path());
  const QImage map(QString::fromStdString(folder.File("spacetime.png")));
  const QColor bright = QColor::fromRgb(SequentialGradient().color(1, QCPRange(0, 1), false));
  EXPECT_GT(PixelsOf(map, bright), 2000);
}

TEST(Pictures, AreWrittenInTheFormatsAsked) {
  TempFolder folder;
  const std::string data = folder.File("run.h5");
  ASSERT_EQ(
      RunProcess({Chainsim, "run", "chainsim71", "--steps", "2000", "--output", data, "--quiet"})
          .status,
      0);
  const ProcessResult plot = RunWithoutDisplay({Chainsim, "plot", data, "--plot", folder.File("p"),
                                                "--format", "svg,pdf", "--time-axis", "log"});
  ASSERT_EQ(plot.status, 0) << plot.err;
  std::vector<std::string> expected;
  for (const std::string& name : AllPictures) {
    const std::string stem = name.substr(0, name.size() - 4);
    expected.push_back(stem + ".svg");
    expected.push_back(stem + ".pdf");
    EXPECT_EQ(ReadFile(folder.File("p/" + stem + ".pdf")).substr(0, 5), "%PDF-") << stem;
    EXPECT_NE(ReadFile(folder.File("p/" + stem + ".svg")).find("<svg"), std::string::npos) << stem;
  }
  EXPECT_EQ(FolderNames(folder.File("p")), Sorted(expected));

  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--format", "gif"},
                                              {"--format", "png,png"},
                                              {"--time-axis", "cubic"}}) {
    std::vector<std::string> args = {Chainsim, "plot", data, "--plot", folder.File("q")};
    args.insert(args.end(), bad.begin(), bad.end());
    const ProcessResult refused = RunWithoutDisplay(args);
    EXPECT_EQ(refused.status, 2) << bad[1];
    EXPECT_FALSE(FileExists(folder.File("q"))) << bad[1];
  }
}

/// The (x, y) points of an SVG polyline's `points` text.
std::vector<QPointF> PointsOf(const std::string& text) {
  std::vector<QPointF> points;
  std::istringstream pairs(text);
  double x = 0;
  double y = 0;
  char comma = 0;
  while (pairs >> x >> comma >> y) points.emplace_back(x, y);
  return points;
}

TEST(Pictures, DrawAndNameSitesFromOne) {
  TempFolder folder;
  const std::string data = folder.File("run.h5");
  const ProcessResult run =
      RunWithoutDisplay({Chainsim, "run", "chainsim71", "--precision", "double", "--initial",
                         "site:0", "--set", "Max_t=2", "--output", data, "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  const ProcessResult svg =
      RunWithoutDisplay({Chainsim, "plot", data, "--plot", folder.File("s"), "--format", "svg"});
  ASSERT_EQ(svg.status, 0) << svg.err;
  EXPECT_NE(ReadFile(folder.File("s/spacetime.svg")).find("site n + 1"), std::string::npos);
  const std::string profile = ReadFile(folder.File("s/profile.svg"));
  EXPECT_NE(profile.find("site n + 1"), std::string::npos);

  // The start, all on site 0, is the fuchsia line; the site axis's ticks
  // are the short vertical lines, at 10, 20, ... as its labels say.
  const std::regex polyline(
      "stroke=\"(#[0-9a-f]+)\"[^<]*>\\s*<polyline[^>]*points=\"([^\"]*)\"|"
      "<polyline[^>]*points=\"([^\"]*)\"");
  std::vector<QPointF> start;
  std::vector<double> ticks;
  for (auto match = std::sregex_iterator(profile.begin(), profile.end(), polyline);
       match != std::sregex_iterator(); ++match) {
    const std::vector<QPointF> line = PointsOf((*match)[(*match)[2].matched ? 2 : 3]);
    if ((*match)[1] == "#ff00ff" && start.empty()) start = line;
    if (line.size() == 2 && line[0].x() == line[1].x() &&
        std::abs(line[0].y() - line[1].y()) <= 6) {
      ticks.push_back(line[0].x());
    }
  }
  ASSERT_EQ(start.size(), 71u);
  ASSERT_GE(ticks.size(), 2u);
  std::sort(ticks.begin(), ticks.end());
  ASSERT_LT(profile.find(">10</text>"), profile.find(">20</text>"));
  const auto peak = std::min_element(start.begin(), start.end(),
                                     [](QPointF a, QPointF b) { return a.y() < b.y(); });
  const double site = 10 + 10 * (peak->x() - ticks[0]) / (ticks[1] - ticks[0]);
  EXPECT_NEAR(site, 1, 0.01);
}

TEST(Pictures, AProfileOfMoreSitesThanPixelsKeepsAPeakOfOneSiteWhereverItFalls) {
  // 5000 sites over a picture 900 pixels wide: a point a pixel column,
  // each the largest |b_n|^2 of its block, so that the one-site peak of the
  // last row is drawn where its site is, and a profile of a million sites
  // is not a million points.
  const int32_t sites = 5000;
  PictureOptions options;
  options.formats = {"svg"};
  for (const int peak : {0, 1234, 3333, 4999}) {
    SCOPED_TRACE(peak);
    const RunRecord run =
        MapRun(sites, 2, 1.0, [&](int row, int n) { return row == 1 && n == peak ? 0.9 : 1e-4; });
    TempFolder folder;
    DrawRunPictures(run, folder.path(), options);
    const std::string profile = ReadFile(folder.File("profile.svg"));
    const std::regex blue("stroke=\"#0000ff\"[^<]*>\\s*<polyline[^>]*points=\"([^\"]*)\"");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(profile, match, blue));
    const std::vector<QPointF> line = PointsOf(match[1]);
    ASSERT_GE(line.size(), 2u);
    EXPECT_LE(line.size(), 900u);
    // One point high above the rest (SVG's y grows downwards).
    const auto top = std::min_element(line.begin(), line.end(),
                                      [](QPointF a, QPointF b) { return a.y() < b.y(); });
    EXPECT_EQ(
        std::count_if(line.begin(), line.end(), [&](QPointF p) { return p.y() < top->y() + 10; }),
        1);
    // At its site, from 1 at the first point to N at the last, within the
    // few sites a point gathers.
    const double site =
        1 + (top->x() - line.front().x()) / (line.back().x() - line.front().x()) * (sites - 1);
    EXPECT_NEAR(site, peak + 1, 8);
  }
}
