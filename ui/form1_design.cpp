/*
 * Builds the plain-data design of the main window for one look: the form's size, place and font,
 * then every control in creation order, then the chart settings and the series settings. One flag,
 * whether the layout is TwoPanel, picks sizes, places, extra captions and series kinds, and every
 * other layout gets the large window. The helpers below fill the fields that labels, shown charts
 * and hidden charts share, so each entry states only what differs. The three lists are returned
 * together, and their names and parent names tie them to one another.
 */
#include "ui/form1_design.h"

namespace {

constexpr TColor ProfileBackground = 0xFFF4EA;

// The window's font, used by every control without a font of its own.
const TFont WindowFont{"Times New Roman", 13, true, clWindowText};

// Times fonts take an italic flag; Arial fonts are always upright.
TFont Times(int height, bool italic, TColor color) {
  return {"Times New Roman", height, italic, color};
}
TFont Arial(int height, TColor color) { return {"Arial", height, false, color}; }

const TFont DefaultTitleFont = Arial(13, clBlue);
const TFont DefaultLabelFont = Arial(11, clBlack);
const AxisDesign AutomaticAxis{true, 0.0, 1.0, DefaultLabelFont};

// Every label made here is visible, sits on the button-face background and never follows the
// client area; only the font and text differ.
ControlDesign Label(std::string name, std::string parent, int left, int top, int width, int height,
                    std::string text, TFont font) {
  return {std::move(name), ControlKind::Label, std::move(parent), left,      top,  width,
          height,          std::move(text),    std::move(font),   clBtnFace, true, false};
}

// Charts made here are always children of the form, carry no text and use the window font.
ControlDesign Chart(std::string name, int left, int top, int width, int height, bool visible,
                    TColor color = clBtnFace) {
  return {std::move(name),
          ControlKind::Chart,
          "Form1",
          left,
          top,
          width,
          height,
          "",
          WindowFont,
          color,
          visible,
          false};
}

// A hidden chart has no foot and no legend, and both axes are automatic, so the 0 to 1 range
// applies only while its series hold no points.
ChartDesign HiddenChart(std::string name, std::string title, TFont titleFont = DefaultTitleFont) {
  return {std::move(name), std::move(title), std::move(titleFont), "", {},
          false,           AutomaticAxis,    AutomaticAxis};
}

}  // namespace

FormDesign DesignFor(const WindowLook& look) {
  const bool twoPanel = look.layout == WindowLayout::TwoPanel;
  FormDesign design;
  design.clientWidth = twoPanel ? 472 : 805;
  design.clientHeight = twoPanel ? 320 : 606;
  design.left = 253;
  design.top = 191;
  design.color = clBlack;
  design.font = WindowFont;

  std::vector<ControlDesign>& c = design.controls;
  c.push_back(Label("Label1", "Form1", 16, 64, 77, 15, "Label1", WindowFont));
  c.push_back({"Memo1", ControlKind::Memo, "Form1", 0, 80, 281, 137, "Memo1", WindowFont, clWhite,
               true, false});
  // Button1 and Button2 are created hidden.
  c.push_back({"Button1", ControlKind::Button, "Form1", 520, 0, 105, 41, "END", WindowFont,
               clBtnFace, false, false});
  ControlDesign chart1 = Chart("Chart1", 0, 0, 472, 169, true, ProfileBackground);
  // Outside TwoPanel, Chart1 takes the whole 805 x 606 client area and follows it. In TwoPanel it
  // stays 472 x 169, and Chart3 below it, at top 168 and 152 high, reaches the client height of
  // 320.
  if (!twoPanel) {
    chart1.width = design.clientWidth;
    chart1.height = design.clientHeight;
    chart1.fillsClient = true;
  }
  c.push_back(chart1);
  c.push_back(Label("Label2", "Chart1", twoPanel ? 400 : 495, twoPanel ? 140 : 40, 47, 19, "Label2",
                    Times(17, false, clBlue)));
  c.push_back(Label("Label3", "Chart1", 6, 16, 42, 19, "|b  (t)|", Times(17, true, clBlue)));
  c.push_back(Label("Label4", "Chart1", 19, 23, 9, 19, "n", Times(17, true, clBlue)));
  c.push_back(Label("Label5", "Chart1", 48, 8, 8, 17, "2", Times(15, true, clBlue)));
  c.push_back(
      Label("Label6", "Chart1", 144, 0, 99, 21, "w=  w  h =  k =", {"Symbol", 17, true, clNavy}));
  c.push_back(Label("Label7", "Chart1", 314, 0, 4, 20, "'", Times(18, true, clNavy)));
  c.push_back(Label("Label8", "Chart1", 8, 128, 46, 19, "|b  (0)|", Times(17, true, clFuchsia)));
  c.push_back(Label("Label9", "Chart1", 21, 136, 9, 19, "n", Times(17, true, clFuchsia)));
  c.push_back(Label("Label10", "Chart1", 54, 120, 8, 17, "2", Times(15, true, clFuchsia)));
  c.push_back(Label("Label11", "Chart1", twoPanel ? 120 : 264, twoPanel ? 144 : 176, 47, 17,
                    "Label11", Times(15, false, clBlue)));
  // The name Label12 exists in both layouts: here it is the "smooth" caption on Chart1, shown as
  // the look says; in TwoPanel it is a caption on Chart3 next to Label13.
  if (!twoPanel) {
    ControlDesign smooth =
        Label("Label12", "Chart1", 8, 152, 39, 15, "smooth", Times(13, true, clFuchsia));
    smooth.visible = look.showSmoothCaption;
    c.push_back(smooth);
  }
  c.push_back({"Panel1", ControlKind::Panel, "Chart1", 632, 32, 89, 41, "END",
               Times(27, false, clWindowText), clCream, true, false});
  c.push_back(Chart("Chart2", 8, 549, 329, 76, false));
  // Chart3 is shown only in TwoPanel, where it sits under Chart1 at full width.
  c.push_back(twoPanel ? Chart("Chart3", 0, 168, 472, 152, true)
                       : Chart("Chart3", 344, 549, 329, 132, false));
  if (twoPanel) {
    c.push_back(Label("Label12", "Chart3", 10, 1, 10, 22, "u", Times(20, true, clRed)));
    c.push_back(Label("Label13", "Chart3", 21, 8, 9, 19, "n", Times(17, true, clRed)));
  }
  c.push_back({"Button2", ControlKind::Button, "Form1", 784, 168, 105, 41, "COPY", WindowFont,
               clBtnFace, false, false});
  c.push_back(Chart("Chart4", 688, 635, 313, 46, false));
  c.push_back(Chart("Chart5", 688, 515, 313, 118, false));
  c.push_back(Chart("Chart6", 8, 629, 329, 52, false));
  c.push_back(Chart("Chart7", 800, 0, 201, 105, false));

  // Chart1 has a green foot and a shown legend, a left axis fixed from 0 to 0.24 and an automatic
  // bottom axis. In TwoPanel, Chart3 gets a shown design with both axes automatic, red left labels
  // and green bottom labels; otherwise it is hidden like the rest.
  design.charts = {
      {"Chart1",
       " ",
       DefaultTitleFont,
       "n",
       Times(17, true, clGreen),
       true,
       {false, 0.0, 0.24, Arial(13, clBlue)},
       {true, 0.0, 1.0, Arial(13, clGreen)}},
      HiddenChart("Chart2", "x  y"),
      twoPanel ? ChartDesign{"Chart3",
                             " ",
                             DefaultTitleFont,
                             "",
                             {},
                             false,
                             {true, 0.0, 1.0, Arial(13, clRed)},
                             {true, 0.0, 1.0, Arial(13, clGreen)}}
               : HiddenChart("Chart3", "Un"),
      HiddenChart("Chart4", "Vn"),
      HiddenChart("Chart5", "Vn*Vn", Arial(13, clGreen)),
      HiddenChart("Chart6", "E   Eq   Ecl"),
      HiddenChart("Chart7", "X(t)", Arial(13, clRed)),
  };

  // Series1 and Series2 share Chart1, and Series5, Series14 and Series15 share Chart3. Series5 is
  // a straight line series in TwoPanel and a stairs series otherwise, and either of those colours
  // each segment by its point, while fast lines use the series colour.
  const SeriesKind fast = SeriesKind::FastLine;
  design.series = {
      {"Series1", "Chart1", fast, clBlue},
      {"Series2", "Chart1", fast, clFuchsia},
      {"Series3", "Chart2", fast, clRed},
      {"Series4", "Chart2", fast, 0xFF0080},
      {"Series5", "Chart3", twoPanel ? SeriesKind::Line : SeriesKind::LineStairs, clRed},
      {"Series6", "Chart4", fast, clRed},
      {"Series7", "Chart4", fast, clGreen},
      {"Series8", "Chart5", fast, clPurple},
      {"Series9", "Chart5", fast, clRed},
      {"Series10", "Chart6", fast, clRed},
      {"Series11", "Chart6", fast, clBlue},
      {"Series12", "Chart6", fast, clGreen},
      {"Series13", "Chart6", fast, clMaroon},
      {"Series14", "Chart3", fast, 0xFF8000},
      {"Series15", "Chart3", SeriesKind::LineStairs, 0xFF8000},
      {"Series16", "Chart7", fast, clRed},
      {"Series17", "Chart7", fast, clBlue},
  };
  return design;
}
