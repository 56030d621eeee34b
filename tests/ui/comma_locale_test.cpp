/*
 * Checks that the window's texts keep a decimal point while the process prints numbers with a
 * comma. The helper only sets LC_ALL in the environment and puts the C library back to "C", so the
 * comma locale comes into force when the offscreen application starts. The snprintf check proves
 * that it did before the report, the time caption, the snapshot name and the tick labels are
 * compared.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "tests/support/process.h"
#include "tests/ui/offscreen_application.h"
#include "ui/form1.h"
#include "ui/snapshot_export.h"

namespace {

// Makes a German locale, whose decimal point is a comma, the one the
// application takes from the environment; builds it with localedef when the
// system has none.
bool UseCommaLocaleFromTheEnvironment(const TempFolder& folder) {
  // A null return means the system lacks the locale; localedef then builds it into the temporary
  // folder, success is judged only by the file appearing there, and LOCPATH points the C library
  // at that folder.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
    const ProcessResult made = RunProcess(
        {"/usr/bin/localedef", "-i", "de_DE", "-f", "UTF-8", folder.File("de_DE.UTF-8")});
    if (!FileExists(folder.File("de_DE.UTF-8"))) return false;
    setenv("LOCPATH", folder.path().c_str(), 1);
  }
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  std::setlocale(LC_ALL, "C");
  return true;
}

TEST(CommaLocaleTest, EveryTextKeepsTheDecimalPoint) {
  TempFolder folder;
  if (!UseCommaLocaleFromTheEnvironment(folder)) GTEST_SKIP() << "no German locale can be made";
  StartOffscreenApplication();  // Qt sets the process locale from LC_ALL here
  char printed[16];
  std::snprintf(printed, sizeof printed, "%.1f", 0.5);
  ASSERT_STREQ(printed, "0,5") << "the comma locale is not in force";

  ProgramProfile profile = Chainsim101Profile;
  profile.ModelParams.Max_t = 2;
  const auto form = std::make_unique<TForm1>(profile);
  const std::vector<std::string> report = {"w*w=0.00010  w'=0.00600  kappa=4.000", "eta=1.276",
                                           "delta=0.00000", "Nt  Max_t  h  =  200   2   0.0100000",
                                           "ETTA_ii : MO=0.00000  Sigma_real=0.00000"};
  EXPECT_EQ(form->Memo1->Lines(), report);
  EXPECT_EQ(form->Label2->Caption(), "t =     2");
  EXPECT_EQ(SnapshotFileName(1, 1.98), "DATA/Chart1_T_2.0.bmp");
  for (const QString& tick : form->Chart1->yAxis->tickVectorLabels()) {
    EXPECT_FALSE(tick.contains(',')) << tick.toStdString();
  }
  EXPECT_TRUE(form->Chart1->yAxis->tickVectorLabels().contains("0.02"));
}

}  // namespace
