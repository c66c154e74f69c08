// What the options distribution sends and how it goes: the settings pages
// a distribution can copy, the package made from the ticked ones, and one
// run per destination machine through ssh (tools/receive-options).
//
// The pages are made without windows on the source configurator, loaded,
// and saved into a scratch key of the user's hive; that key, exported as
// .reg text under the destination's key of the same kind, is the package's
// settings. Only the pages of the chosen kind exist here, so application
// pages never reach the service's key.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "core/model/options_transfer.h"

namespace cfg {
class Configurator;
}

namespace distribution {

// .reg text with the sections of key `from` and below it moved to `to`.
std::string MoveKey(const std::string& text, const std::string& from, const std::string& to);

// The user's key where settings wait before they travel or while another
// machine's are edited (relative to HKEY_CURRENT_USER, and in full); it is
// emptied before and after each use.
const char* ScratchKey();
std::string ScratchFullKey();
void DropScratchKey();

// The page nodes of a kind, in the order they are saved.
std::vector<QString> PageNames(transfer::Kind kind);

// The configurator rooted at the kind's key on this machine.
cfg::Configurator& SourceConfigurator(transfer::Kind kind);

// A file a distribution may copy: its label ("Data file", ...), its path
// and the step text that names it.
struct FileNode {
  QString label;
  std::string path;
  std::string stepText;
};
// The files the kind's settings name that exist on this machine.
std::vector<FileNode> SourceFiles(transfer::Kind kind);

// The settings of the ticked pages as .reg text under the kind's key (empty
// when no page is ticked).
std::string SettingsText(transfer::Kind kind, const std::vector<QString>& pages);

// Whether the monitor starts with the desktop session here, when the
// ticked pages carry it (the application's General page): an XDG autostart
// entry of this machine, so it travels beside the settings.
std::optional<bool> Autostart(transfer::Kind kind, const std::vector<QString>& pages);

// One destination's outcome: every step it reached, in order.
struct MachineReport {
  std::string machine;
  std::vector<transfer::StepResult> steps;
  bool Failed() const;
};

// Sends the package to the machine, its local files read as they go, and
// waits for its answer (while bytes move: a large package takes as long as
// it needs); never throws. A package past transfer::kPackageLimit, or a
// file that cannot be read, is refused before anything is sent. files maps
// the package's paths to their step texts.
MachineReport Distribute(const std::string& machine, const transfer::OptionsPackage& package,
                         const std::vector<FileNode>& files);

}  // namespace distribution
