#pragma once

#include "app/CommandLine.h"

namespace qs {

// quillset --run: the script engine without windows; returns the exit code.
int runUnattended(const CommandLine& options, int argc, char** argv);

}  // namespace qs
