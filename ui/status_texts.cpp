/*
 * TForm1's status output: each method sets a label caption or writes the parameter memo on the
 * main window, then repeats the same call on the watcher when there is one. Captions go through
 * TLabel::SetCaption, so while the window holds its repaints they wait for the next picture.
 */
#include <string>

#include "ui/form1.h"
#include "ui/text_format.h"

namespace {

// The mean and spread of the on-site energies, which the report has a line
// for; nothing ever assigns them.
constexpr double etaIIMean = 0.0;
constexpr double etaIISigma = 0.0;

}  // namespace

void TForm1::ShowMaxTimeCaption() {
  Label11->SetCaption(look_.maxTimeCaption);
  if (watcher_ != nullptr) watcher_->ShowMaxTimeCaption();
}

void TForm1::ShowParameterCaption() {
  Label6->SetCaption(look_.parameterCaption);
  if (watcher_ != nullptr) watcher_->ShowParameterCaption();
}

void TForm1::WriteParameterReport() {
  const ModelParamsRecord& p = chain_->Params();
  // Clearing first makes a second report replace the first rather than add to it.
  Memo1->Clear();
  Memo1->AddLine("w*w=" + FormatFixed(p.wSquared, 5) + "  w'=" + FormatFixed(p.wPrime, 5) +
                 "  kappa=" + FormatFixed(p.kappa, 3));
  Memo1->AddLine("eta=" + FormatFixed(p.eta, 3));
  Memo1->AddLine("delta=" + FormatFixed(p.delta, 5));
  // The ratio, rounded to double: one more than the step count Nt.
  const double ratio = static_cast<double>(p.Max_t) / p.h;
  Memo1->AddLine("Nt  Max_t  h  =  " + FormatFixed(ratio, 0) + "   " + std::to_string(p.Max_t) +
                 "   " + FormatFixed(p.h, 7));
  Memo1->AddLine("ETTA_ii : MO=" + FormatFixed(etaIIMean, 5) +
                 "  Sigma_real=" + FormatFixed(etaIISigma, 5));
  if (watcher_ != nullptr) watcher_->WriteParameterReport();
}

void TForm1::ShowElapsedTime(ElapsedTime elapsed) {
  // The fields are not zero-padded: 1 h 5 min 3 s shows as 1:5:3.
  Label1->SetCaption("Время счёта = " + std::to_string(elapsed.hours) + ":" +
                     std::to_string(elapsed.minutes) + ":" + std::to_string(elapsed.seconds));
  if (watcher_ != nullptr) watcher_->ShowElapsedTime(elapsed);
}

void TForm1::ShowSimulatedTime(double t) {
  // The time is rounded to a whole number and right-aligned in six characters: 42.6 shows as "t =
  // 43".
  Label2->SetCaption("t =" + FormatFixed(t, 0, 6));
  if (watcher_ != nullptr) watcher_->ShowSimulatedTime(t);
}

void TForm1::MarkCutOff() {
  Label2->SetFontColor(clRed);
  if (watcher_ != nullptr) watcher_->MarkCutOff();
}
