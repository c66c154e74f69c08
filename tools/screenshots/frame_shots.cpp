// The frame pieces together: a main window with its menu bar, tool bar,
// outlook bar beside a pane, and status bar, with sample entries.
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTreeView>
#include <array>
#include <vector>

#include "monitor/shell/command_table.h"
#include "platform/ui/icons.h"
#include "platform/ui/kv_frame.h"
#include "platform/ui/kv_out_bar.h"
#include "platform/ui/kv_splitter.h"
#include "platform/ui/resources.h"
#include "tools/screenshots/shots.h"

namespace {

// Puts a whole main window together from sample menu and tool bar tables, the monitor's kinds of
// check and a small list. The tables are registered under the two numbers here, and the bars then
// load them by the same numbers, so registration has to come first. The menu bar is loaded before
// the tool bar's drop-down is set, because that borrows one of its submenus. The kinds of check
// appear twice, in the Add Host submenu and in the first folder of the outlook bar.
constexpr int kSampleMenu = 9500;
constexpr int kSampleToolBar = 9501;

// The sample menu; the "Add Host" submenu is filled from the kinds of check.
constexpr kv::MenuResEntry kMenuHead[] = {
    {0, "&File", 0},
    {1, "&New", kv::kIdFileNew},
    {1, "&Open...", kv::kIdFileOpen},
    {1, "&Save", kv::kIdFileSave},
    {1, nullptr, 0},
    {1, "E&xit", kv::kIdAppExit},
    {0, "&Edit", 0},
    {1, "Cu&t", kv::kIdEditCut},
    {1, "&Copy", kv::kIdEditCopy},
    {1, "&Paste", kv::kIdEditPaste},
    {1, nullptr, 0},
    {1, "Add Host", 0},
};
// Starts at level 1, which ends the level 2 entries of Add Host and carries on the Edit menu.
constexpr kv::MenuResEntry kMenuTail[] = {
    {1, "&Find...", kv::kIdEditFind},
    {0, "&View", 0},
    {1, "&Toolbar", 59392, 0, kv::kMfChecked},
    {1, "&Status Bar", 59393, 0, kv::kMfChecked},
    {0, "&Help", 0},
    {1, "&About Corvane...", kv::kIdAppAbout},
};

// The first number is the command and the second the picture. They are equal except for Add Host,
// where command 32777 uses picture 149. Entries of zeros without text separate the groups.
constexpr kv::ToolBarResEntry kToolBar[] = {
    {kv::kIdFileNew, kv::kIdFileNew, "New data file"},
    {kv::kIdFileOpen, kv::kIdFileOpen, "Open a data file"},
    {kv::kIdFileSave, kv::kIdFileSave, "Save the data file"},
    {0, 0, nullptr},
    {kv::kIdEditCut, kv::kIdEditCut, "Cut"},
    {kv::kIdEditCopy, kv::kIdEditCopy, "Copy"},
    {kv::kIdEditPaste, kv::kIdEditPaste, "Paste"},
    {0, 0, nullptr},
    {32777, 149, "Add a host"},
    {kv::kIdEditFind, kv::kIdEditFind, "Find checks"},
    {0, 0, nullptr},
    {kv::kIdAppAbout, kv::kIdAppAbout, "About"},
};

// The levels give the menu its shape, so the order matters: the kinds of check, at level 2, must
// directly follow Add Host, the last entry of the head.
std::vector<kv::MenuResEntry> SampleMenu() {
  std::vector<kv::MenuResEntry> menu(std::begin(kMenuHead), std::end(kMenuHead));
  for (const monitor::CheckType& type : monitor::CheckTypes()) menu.push_back({2, type.name, type.command});
  menu.insert(menu.end(), std::begin(kMenuTail), std::end(kMenuTail));
  return menu;
}

// The view has no parent yet and is returned for the splitter to place. The model is its child and
// goes with it.
QWidget* SampleChecks() {
  auto* view = new QTreeView;
  auto* model = new QStandardItemModel(0, 3, view);
  model->setHorizontalHeaderLabels({"Host", "Check Type", "Status"});
  const char* rows[][3] = {{"www.example.org", "HTTP", "OK"},
                           {"mail.example.org", "Port", "Error"},
                           {"db01.lab", "Database", "OK"},
                           {"files.lab", "Disk Space", "Not checked"}};
  for (const auto& r : rows) {
    model->appendRow({new QStandardItem(kv::Icon(149), r[0]), new QStandardItem(r[1]), new QStandardItem(r[2])});
  }
  view->setRootIsDecorated(false);
  view->setModel(model);
  view->header()->resizeSection(0, 180);
  return view;
}

}  // namespace

CORVANE_SHOT(main_frame) {
  const std::vector<kv::MenuResEntry> menu = SampleMenu();
  kv::RegisterMenu(kSampleMenu, menu);
  kv::RegisterToolBar(kSampleToolBar, kToolBar);

  auto frame = std::make_unique<kv::CKvFrameWnd>();
  frame->setWindowTitle("data - Corvane");
  auto* menuBar = new kv::CKvMenuBar(frame.get());
  menuBar->LoadMenu(kSampleMenu);
  menuBar->SetIconSize(16, 16);
  menuBar->AddToolbar(kSampleToolBar);
  frame->setMenuBar(menuBar);

  auto* toolBar = new kv::CKvToolBar(frame.get());
  toolBar->LoadToolBar(kSampleToolBar);
  toolBar->SetExtendedStyle(kv::kTbStyleExDrawDdArrows);
  // Looked up by command, so that buttons added before it do not matter.
  const int addHost = toolBar->CommandToIndex(32777);
  // The drop-down bit is added to the button's present style, which would be lost if the bit were
  // set alone.
  toolBar->SetButtonStyle(addHost, toolBar->GetButtonStyle(addHost) | kv::kTbbsDropDown);
  // Positions count from 0 and separators count too: Edit is 1 after File, and in it Cut, Copy,
  // Paste and the separator take 0 to 3, which leaves 4 for Add Host. An entry put before it moves
  // this number.
  toolBar->SetButtonMenu(addHost, menuBar->GetMenu()->GetSubMenu(1)->GetSubMenu(4));
  frame->addToolBar(toolBar);

  auto* splitter = new kv::CGfxSplitterWnd(frame.get());
  splitter->CreateStatic(1, 2);
  auto* outBar = new kv::CGfxOutBarCtrl();
  outBar->SetOwner(frame.get());
  outBar->AddFolder("Checks");
  outBar->AddFolder("COM Checks");
  outBar->AddFolder("Wizards");
  // Folders are addressed by the order they were added in: 0 is Checks, 1 COM Checks and 2
  // Wizards.
  for (const monitor::CheckType& type : monitor::CheckTypes()) {
    outBar->InsertItem(0, -1, type.name, kv::Icon(type.picture), static_cast<std::uint32_t>(type.command));
  }
  outBar->InsertItem(1, -1, "File Check", kv::ThemeIcon("text-x-generic"));
  outBar->InsertItem(2, -1, "Add New Checks", kv::ThemeIcon("tools-wizard"));
  splitter->CreateView(0, 0, outBar);
  splitter->CreateView(0, 1, SampleChecks());
  // Gives the outlook bar about a fifth of the width, 110 of 540.
  splitter->setSizes({110, 430});
  frame->setCentralWidget(splitter);

  auto* statusBar = new kv::CKvStatusBar(frame.get());
  constexpr std::array kIndicators{kv::CKvStatusBar::kIdSeparator, 128};
  statusBar->SetIndicators(kIndicators);
  // Pane 0 is the separator entry, first in the array above.
  statusBar->SetPaneText(0, "Ready");
  frame->setStatusBar(statusBar);

  frame->resize(660, 500);
  return frame;
}
