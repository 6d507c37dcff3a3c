// The command line of quon-world: parsing it by the rows of command.h, and the tool's help.
#pragma once

#include <string>
#include <vector>

#include "command.h"

// Parses the arguments after the program name. Returns "" or what is wrong with them.
std::string parse_args(const std::vector<std::string> &args, Args &out);

// The help of a command, or the tool's for nullptr.
std::string help_text(const Command *command);

// "quon-world 1.0.0\n"
std::string version_text();

// "Try 'quon-world map --help' for more information."
std::string usage_hint(const Command *command);
