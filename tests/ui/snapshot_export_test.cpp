/*
 * Checks the chart export behind Button2: the file name built from the chart number and the
 * simulated time, and that a short chainsim101 run writes seven BMP files into a DATA folder of
 * the current directory. The fixture runs each case in a temporary current directory and collects
 * whatever reaches Application.OnException, so a failed save appears as an entry there rather than
 * as a crash.
 */
#include "ui/snapshot_export.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <QImageReader>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "core/chain.h"
#include "tests/support/process.h"
#include "tests/ui/offscreen_application.h"
#include "ui/form1.h"
#include "ui/platform/application.h"

namespace {

namespace fs = std::filesystem;

// The time is printed with one decimal, rounded: 123.45 gives 123.5 and 9999.98 gives 10000.0.
TEST(SnapshotFileNameTest, CarriesTheChartAndTheTimeWithOneDecimal) {
  struct Case {
    int chart;
    double t;
    const char* name;
  };
  const Case cases[] = {
      {1, 0.01, "DATA/Chart1_T_0.0.bmp"},         // the first refresh
      {7, 0.05, "DATA/Chart7_T_0.1.bmp"},         // 0.05 is a little above: rounds up
      {1, 9999.98, "DATA/Chart1_T_10000.0.bmp"},  // a complete chainsim101 run
      {3, 4999.9800000001, "DATA/Chart3_T_5000.0.bmp"},
      {4, 123.45, "DATA/Chart4_T_123.5.bmp"},
  };
  for (const Case& c : cases) EXPECT_EQ(SnapshotFileName(c.chart, c.t), c.name) << c.t;
}

// Runs a short chainsim101 in a fresh current folder.
class SnapshotExportTest : public testing::Test {
 protected:
  void SetUp() override {
    StartOffscreenApplication();
    previous_ = fs::current_path();
    fs::current_path(folder_.path());
    form_ = std::make_unique<TForm1>(WithMaxTime(Chainsim101Profile, 2));
    // The handler is set after StartOffscreenApplication, because that call clears it.
    Application.OnException = [this](const std::string& message) { errors_.push_back(message); };
  }
  // The form is destroyed first, then the old current directory is restored before the temporary
  // folder member is destroyed.
  void TearDown() override {
    form_.reset();
    fs::current_path(previous_);
  }

  std::set<std::string> FilesInData() const {
    std::set<std::string> names;
    if (!fs::exists("DATA")) return names;
    for (const auto& entry : fs::directory_iterator("DATA")) {
      // Names are built relative to the current directory, the same way the expected set builds
      // them; without a DATA folder the set is empty.
      names.insert("DATA/" + entry.path().filename().string());
    }
    return names;
  }

  TempFolder folder_;
  fs::path previous_;
  std::unique_ptr<TForm1> form_;
  std::vector<std::string> errors_;
};

TEST_F(SnapshotExportTest, WritesSevenBitmapsEachAtItsChartsSize) {
  fs::create_directory("DATA");
  form_->Button2->click();
  EXPECT_TRUE(errors_.empty());
  // The run stops at 1.98, just short of Max_t = 2, and that time rounds to 2.0 in every file
  // name.
  ASSERT_NEAR(form_->RunChain().T(), 1.98, 1e-9);
  std::set<std::string> expected;
  const TChart* charts[] = {form_->Chart1, form_->Chart2, form_->Chart3, form_->Chart4,
                            form_->Chart5, form_->Chart6, form_->Chart7};
  for (int k = 1; k <= 7; ++k) {
    const std::string name = "DATA/Chart" + std::to_string(k) + "_T_2.0.bmp";
    expected.insert(name);
    SCOPED_TRACE(name);
    QImageReader reader(QString::fromStdString(name));
    EXPECT_EQ(reader.format(), "bmp");
    const QImage picture = reader.read();
    // Each picture must have the pixel size of the chart it shows.
    EXPECT_EQ(picture.size(), charts[k - 1]->size());
  }
  // Comparing whole sets also rules out any extra file.
  EXPECT_EQ(FilesInData(), expected);

  // A second export at the same time replaces the same seven files.
  fs::remove("DATA/Chart5_T_2.0.bmp");
  form_->Button2->click();
  // The removed Chart5 file must be back, with no other name added.
  EXPECT_EQ(FilesInData(), expected);
}

TEST_F(SnapshotExportTest, WithoutTheFolderTheFirstSaveFailsAndNothingIsWritten) {
  form_->Button2->click();
  // There is a single message because the export stops at the first file it cannot write.
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("DATA/Chart1_T_2.0.bmp"), std::string::npos) << errors_[0];
  EXPECT_FALSE(fs::exists("DATA"));
  EXPECT_FALSE(form_->isHidden()) << "the program goes on";
}

}  // namespace
